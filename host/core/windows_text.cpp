/*
 * Converts text in the Windows 1252 code page into UTF-8. Bytes below 0x80 are copied unchanged, a
 * run at a time. Each higher byte becomes a UTF-16 code unit, taken from the table for 0x80 to
 * 0x9F and equal to the byte itself from 0xA0 on, and is written as two or three UTF-8 bytes. The
 * overload that returns a string reserves space first and forwards to the one that fills a
 * caller's string.
 */
#include "windows_text.h"

#include <cstdint>

namespace {

// The characters of the bytes 0x80 to 0x9F; from 0xA0 on a byte is its own character.
constexpr char16_t from_0x80[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
    0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

} // namespace

void utf8_from_windows_1252(std::string_view text, std::string& utf8)
{
    utf8.clear();
    // Start of the pending run of bytes below 0x80, which is appended in one call when a higher
    // byte or the end is reached.
    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte < 0x80)
            continue;
        utf8.append(text.data() + plain_from, i - plain_from);
        plain_from = i + 1;
        const char16_t character = byte < 0xa0 ? from_0x80[byte - 0x80] : byte;
        // Example: byte 0xB0 is below 0x800, so it becomes 0xC0|0x02 = 0xC2, then 0x80|0x30 =
        // 0xB0.
        if (character < 0x800) {
            utf8 += static_cast<char>(0xc0 | character >> 6);
        } else {
            utf8 += static_cast<char>(0xe0 | character >> 12);
            utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3f));
        }
        utf8 += static_cast<char>(0x80 | (character & 0x3f));
    }
    utf8.append(text.data() + plain_from, text.size() - plain_from);
}

std::string utf8_from_windows_1252(std::string_view text)
{
    std::string utf8;
    utf8.reserve(text.size());
    utf8_from_windows_1252(text, utf8);
    return utf8;
}
