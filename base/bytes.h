// Little-endian byte access: reads from untrusted bytes, and writes appended to a
// byte vector. Callers check a range with `fits` before they read inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Whether `count` bytes from `offset` lie inside `bytes`, without overflowing.
inline bool fits(std::span<const uint8_t> bytes, uint64_t offset, uint64_t count)
{
    return offset <= bytes.size() && count <= bytes.size() - offset;
}

inline uint16_t read_le16(std::span<const uint8_t> bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline uint32_t read_le32(std::span<const uint8_t> bytes, size_t offset)
{
    return static_cast<uint32_t>(read_le16(bytes, offset)) | static_cast<uint32_t>(read_le16(bytes, offset + 2)) << 16;
}

inline uint64_t read_le64(std::span<const uint8_t> bytes, size_t offset)
{
    return static_cast<uint64_t>(read_le32(bytes, offset)) | static_cast<uint64_t>(read_le32(bytes, offset + 4)) << 32;
}

inline void put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value));
    put16(out, static_cast<uint16_t>(value >> 16));
}

inline void put24(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 16));
}

// The low `count` bytes of `value` over the bytes at `at`.
inline void store_le(uint8_t* at, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
