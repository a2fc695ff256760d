// Taking a whole number from a 64-bit float: truncated toward zero, keeping the
// low 32 bits. Defined for every input.
#pragma once

#include <cstdint>

// NaN, infinities and values outside the 64-bit integer range give the low 32 bits
// of the 64-bit conversion's "indefinite" result 0x8000000000000000, which is 0.
constexpr int32_t truncate_low32(double value)
{
    constexpr double two_to_63 = 9223372036854775808.0;
    if (!(value > -two_to_63 && value < two_to_63))
        return 0;
    const auto whole = static_cast<int64_t>(value);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}
