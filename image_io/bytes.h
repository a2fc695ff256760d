// Little-endian reads from untrusted bytes. Callers check a range with `fits` before
// they read inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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
