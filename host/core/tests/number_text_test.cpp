// Whole numbers and numbers as panel files, scenarios and the command line read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "number_text.h"

namespace {

// Each case holds the text, the inclusive bounds low and high, and the value parse_whole_number
// must give, or nullopt where it must refuse. The accepted cases show that both bounds are inside
// the range and that leading zeros are allowed, so "007" gives 7.
TEST(WholeNumber, IsDecimalDigitsWithAnOptionalMinusWithinTheBounds)
{
    struct Case {
        std::string text;
        int64_t low;
        int64_t high;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {"0", 0, 10, 0},
        {"10", 0, 10, 10},
        {"-7", -10, 10, -7},
        {"007", 0, 10, 7},
        {"4294967295", 0, UINT32_MAX, 4294967295},
        {"9223372036854775807", 0, INT64_MAX, INT64_MAX},
        // Out of the bounds, or of 64 bits.
        {"11", 0, 10, std::nullopt},
        {"-1", 0, 10, std::nullopt},
        {"4294967296", 0, UINT32_MAX, std::nullopt},
        {"9223372036854775808", 0, INT64_MAX, std::nullopt},
        {"99999999999999999999999", 0, INT64_MAX, std::nullopt},
        // Not the whole text a whole number.
        {"", 0, 10, std::nullopt},
        {"-", -10, 10, std::nullopt},
        {"+3", 0, 10, std::nullopt},
        {" 3", 0, 10, std::nullopt},
        {"3 ", 0, 10, std::nullopt},
        {"3.0", 0, 10, std::nullopt},
        {"1e1", 0, 100, std::nullopt},
        {"0x1", 0, 10, std::nullopt},
        {"--1", -10, 10, std::nullopt},
        {"nan", 0, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        // -99 is a value no case produces, so the check below can tell whether a refused text
        // wrote into the output anyway.
        int64_t value = -99;
        EXPECT_EQ(parse_whole_number(c.text, c.low, c.high, value), c.value.has_value());
        EXPECT_EQ(value, c.value.value_or(-99)) << "a refused text leaves the value alone";
    }
}

TEST(Number, IsTheWholeTextOrNothing)
{
    double value = 0.0;
    // Unlike parse_whole_number, parse_number accepts exponent notation and "inf". A trailing
    // letter or space, or a comma used as the decimal separator, makes it return false.
    EXPECT_TRUE(parse_number("-2.5e1", value));
    EXPECT_EQ(value, -25.0);
    EXPECT_TRUE(parse_number("inf", value));
    EXPECT_EQ(value, std::numeric_limits<double>::infinity());
    for (const char* text : {"", "1x", "1 ", "1,5"})
        EXPECT_FALSE(parse_number(text, value)) << "'" << text << "'";
}

} // namespace
