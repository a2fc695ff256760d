/*
 * Checks truncate_low32 against a table of inputs. Fractions are truncated toward zero, magnitudes
 * below 2^63 keep only the low 32 bits of the whole number, and NaN, the infinities and values of
 * 2^63 or more give 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "whole_number.h"

namespace {

TEST(WholeNumber, TruncatesTowardZeroKeepingTheLow32Bits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int32_t expected;
    } cases[] = {
        {359.9, 359},
        {-0.5, 0},
        {1.9, 1},
        {-1.0, -1},
        {-1.9, -1},
        {2147483647.0, 2147483647},
        {2147483648.0, static_cast<int32_t>(0x80000000u)}, // 2^31 wraps
        {4294967296.0 + 5.0, 5},                           // 2^32 + 5
        {-2147483649.0, 2147483647},                       // -2^31 - 1
        {9223372036854774784.0, static_cast<int32_t>(0xfffffc00u)}, // largest double below 2^63
        {9223372036854775808.0, 0},                        // 2^63: indefinite
        {1e300, 0},
        {-1e300, 0},
        {std::nan(""), 0},
        {inf, 0},
        {-inf, 0},
    };
    // Each failure reports the input that caused it.
    for (const auto& c : cases)
        EXPECT_EQ(truncate_low32(c.value), c.expected) << "value " << c.value;
}

// Checked at compile time, so the function must stay constexpr. -359.9 gives -359, not -360.
static_assert(truncate_low32(-359.9) == -359, "usable in constant expressions");

} // namespace
