// Text as Windows gauges write it: bytes in the Windows code page (1252), where 0xB0
// is the degree sign.
#pragma once

#include <string>
#include <string_view>

// The text in UTF-8. The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the control characters of the same numbers, as Windows reads them.
std::string utf8_from_windows_1252(std::string_view text);
// The same into `utf8`, which keeps its storage.
void utf8_from_windows_1252(std::string_view text, std::string& utf8);
