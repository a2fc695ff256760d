// Gauges' text in the Windows code page reads as the same characters in UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "windows_text.h"

namespace {

TEST(WindowsText, CodePageBytesBecomeTheirCharactersInUtf8)
{
    const struct {
        std::string code_page;
        std::string utf8;
    } cases[] = {
        {"", ""},
        {"ALT 1013 hPa", "ALT 1013 hPa"},
        {"12\xb0", "12\u00b0"},                    // the degree sign, as Windows gauges write it
        {"\x80 \x99 \x9f", "\u20ac \u2122 \u0178"}, // the code page's own characters from 0x80
        {"\x81\x8d\x8f\x90\x9d", "\u0081\u008d\u008f\u0090\u009d"}, // unassigned: the controls
        {"\xa0\xff", "\u00a0\u00ff"},
        {"\xc2\xb0", "\u00c2\u00b0"}, // bytes that happen to look like UTF-8 are still the code page's
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_from_windows_1252(c.code_page), c.utf8) << c.code_page;
}

} // namespace
