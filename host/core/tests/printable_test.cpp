#include <gtest/gtest.h>

#include <string>

#include "printable.h"

namespace {

TEST(Printable, KeepsWellFormedTextAndEscapesEveryOtherByte)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"panels/default.ini", "panels/default.ini"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xa9", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xa9"}, // 2, 3, 4 bytes
        {"\xef\xbf\xbf \xf4\x8f\xbf\xbf", "\xef\xbf\xbf \xf4\x8f\xbf\xbf"},                   // U+FFFF, U+10FFFF
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {std::string("\0\x7f", 2), "\\x00\\x7f"},
        {"\xc2\x9b" "1m", "\\xc2\\x9b1m"},            // C1 CSI
        {"\xc0\x9b" "1m", "\\xc0\\x9b1m"},            // overlong ESC
        {"\xc1\xbf", "\\xc1\\xbf"},                   // overlong DEL
        {"\xe0\x82\x9b", "\\xe0\\x82\\x9b"},          // overlong CSI, three bytes
        {"\xf0\x80\x80\x9b", "\\xf0\\x80\\x80\\x9b"}, // overlong CSI, four bytes
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a high surrogate
        {"\xed\xbf\xbf", "\\xed\\xbf\\xbf"},          // a low surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // U+110000
        {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"\x80" "x", "\\x80x"},                       // a stray continuation byte
        {"\xe2\x82", "\\xe2\\x82"},                   // cut at the end
        {"\xe2\x82" "x", "\\xe2\\x82x"},              // cut by the next character
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

} // namespace
