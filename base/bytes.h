// Little-endian byte access: a bounds-checked reader of untrusted bytes, reads of
// bytes already checked, and writes appended to a byte string or stored in place.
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

// Appends the low `count` bytes of `value` to `out` (a byte vector or a std::string).
template <class Bytes>
void put_le(Bytes& out, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out.push_back(static_cast<typename Bytes::value_type>(static_cast<uint8_t>(value >> (8 * i))));
}

template <class Bytes>
void put16(Bytes& out, uint16_t value)
{
    put_le(out, value, 2);
}

template <class Bytes>
void put24(Bytes& out, uint32_t value)
{
    put_le(out, value, 3);
}

template <class Bytes>
void put32(Bytes& out, uint32_t value)
{
    put_le(out, value, 4);
}

// The low `count` bytes of `value` over the bytes at `at`.
inline void store_le(uint8_t* at, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads of untrusted bytes where every read is checked against their end. A read that
// does not fit gives zero (or no bytes) and marks the reader failed, and it stays
// failed, so a run of reads can be checked once after it. Offsets count from the
// reader's first byte; no offset or count, however large, reads outside.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    size_t size() const { return m_bytes.size(); }
    std::span<const uint8_t> span() const { return m_bytes; }
    bool ok() const { return !m_failed; }
    bool failed() const { return m_failed; }

    // Whether `count` bytes from `offset` lie inside; reads nothing.
    bool has(uint64_t offset, uint64_t count) const { return fits(m_bytes, offset, count); }

    uint8_t u8(uint64_t offset) { return static_cast<uint8_t>(little_endian(offset, 1)); }
    uint16_t u16le(uint64_t offset) { return static_cast<uint16_t>(little_endian(offset, 2)); }
    uint32_t u32le(uint64_t offset) { return static_cast<uint32_t>(little_endian(offset, 4)); }
    uint64_t u64le(uint64_t offset) { return little_endian(offset, 8); }

    // `count` bytes from `offset`; none when they do not fit.
    std::span<const uint8_t> bytes(uint64_t offset, uint64_t count)
    {
        if (!has(offset, count)) {
            m_failed = true;
            return {};
        }
        return m_bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(count));
    }

    // A reader of `count` bytes from `offset`, failed and empty when they do not fit.
    // Its reads are checked against its own end; this reader is left as it was.
    ByteReader sub(uint64_t offset, uint64_t count) const
    {
        if (!has(offset, count)) {
            ByteReader none;
            none.m_failed = true;
            return none;
        }
        return ByteReader(m_bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(count)));
    }

private:
    uint64_t little_endian(uint64_t offset, size_t count)
    {
        if (!has(offset, count)) {
            m_failed = true;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value |= uint64_t{m_bytes[static_cast<size_t>(offset) + i]} << (8 * i);
        return value;
    }

    std::span<const uint8_t> m_bytes;
    bool m_failed = false;
};
