// Little-endian reads and writes, and the bounds of the checked reader: reads at the
// end, one past it, offsets and counts whose sums wrap, sub-ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bytes.h"

namespace {

// As an offset or a count, max64 makes any sum with another value wrap past zero.
constexpr uint64_t max64 = std::numeric_limits<uint64_t>::max();
// The 32-bit maximum held in 64 bits, so max32 + 1 below is 2^32 and not zero.
constexpr uint64_t max32 = std::numeric_limits<uint32_t>::max();

// Eight distinct bytes, so a byte read from the wrong place shows in the value; the last has its
// top bit set.
const std::vector<uint8_t> eight = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};

TEST(ByteReader, ReadsInsideAndRefusesEverythingElse)
{
    struct Case {
        const char* name;
        // Every read widens to uint64_t, so reads of each width and of byte spans share one table.
        std::function<uint64_t(ByteReader&)> read;
        uint64_t value; // what the read gives: zero when it fails
        bool ok;
    };
    // For example, "u32 whose end wraps 64 bits" asks for 4 bytes at max64 - 1; the offset already
    // exceeds the size 8, so fits refuses before any sum is formed. The span cases add 100 to the
    // size, so an empty span that succeeds and one that fails both give 100, and only ok() tells
    // them apart.
    const Case cases[] = {
        {"u8 first", [](ByteReader& r) { return r.u8(0); }, 0x01, true},
        {"u8 last", [](ByteReader& r) { return r.u8(7); }, 0x88, true},
        {"u8 one past the end", [](ByteReader& r) { return r.u8(8); }, 0, false},
        {"u16 ending at the end", [](ByteReader& r) { return r.u16le(6); }, 0x8807, true},
        {"u16 one byte past the end", [](ByteReader& r) { return r.u16le(7); }, 0, false},
        {"u32 ending at the end", [](ByteReader& r) { return r.u32le(4); }, 0x88070605, true},
        {"u32 one byte past the end", [](ByteReader& r) { return r.u32le(5); }, 0, false},
        {"u64 of all the bytes", [](ByteReader& r) { return r.u64le(0); }, 0x8807060504030201, true},
        {"u64 one byte past the end", [](ByteReader& r) { return r.u64le(1); }, 0, false},
        {"u16 at the largest offset", [](ByteReader& r) { return r.u16le(max64); }, 0, false},
        {"u32 whose end wraps 64 bits", [](ByteReader& r) { return r.u32le(max64 - 1); }, 0, false},
        {"u32 whose end wraps 32 bits", [](ByteReader& r) { return r.u32le(max32 - 1); }, 0, false},
        {"u32 past 32 bits", [](ByteReader& r) { return r.u32le(max32 + 1); }, 0, false},
        {"no bytes at the end", [](ByteReader& r) { return r.bytes(8, 0).size() + 100; }, 100, true},
        {"no bytes one past the end", [](ByteReader& r) { return r.bytes(9, 0).size() + 100; }, 100, false},
        {"bytes to the end", [](ByteReader& r) { return r.bytes(5, 3).back(); }, 0x88, true},
        {"bytes one past the end", [](ByteReader& r) { return r.bytes(5, 4).size(); }, 0, false},
        {"bytes whose count wraps", [](ByteReader& r) { return r.bytes(2, max64).size(); }, 0, false},
        {"bytes whose count wraps 32 bits", [](ByteReader& r) { return r.bytes(2, max32).size(); }, 0, false},
        {"bytes whose offset wraps", [](ByteReader& r) { return r.bytes(max64, 2).size(); }, 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh reader for each case, because a failure sticks and would mark every later case
        // failed.
        ByteReader reader(eight);
        EXPECT_EQ(test.read(reader), test.value);
        EXPECT_EQ(reader.ok(), test.ok);
    }
}

TEST(ByteReader, StaysFailedAfterAReadThatDidNotFit)
{
    ByteReader reader(eight);
    // Offset 7 with 2 bytes runs one past the end: 2 exceeds the 1 byte left.
    EXPECT_EQ(reader.u16le(7), 0u);
    EXPECT_EQ(reader.u16le(0), 0x0201u); // later reads that fit still read
    EXPECT_FALSE(reader.ok());
    EXPECT_TRUE(reader.failed());
}

TEST(ByteReader, ASubRangeReadsFromItsStartAndEndsAtItsEnd)
{
    const ByteReader whole(eight);
    // Bytes 2 to 5 of the eight: 03 04 05 06.
    ByteReader middle = whole.sub(2, 4);
    ASSERT_TRUE(middle.ok());
    EXPECT_EQ(middle.size(), 4u);
    EXPECT_EQ(middle.u32le(0), 0x06050403u);
    EXPECT_TRUE(middle.ok());
    EXPECT_EQ(middle.u8(4), 0u); // the whole has a byte there; the sub-range does not
    EXPECT_FALSE(middle.ok());
    // The sub-range keeps its own flag; its failure leaves the whole it came from good.
    EXPECT_TRUE(whole.ok());

    struct Case {
        const char* name;
        uint64_t offset;
        uint64_t count;
        bool ok;
        size_t size;
    };
    // "one byte too many" asks for 5 bytes at 4 when 4 remain; "empty past the end" fails on its
    // offset alone, as 9 exceeds the size 8.
    const Case cases[] = {
        {"all", 0, 8, true, 8},
        {"empty at the end", 8, 0, true, 0},
        {"empty past the end", 9, 0, false, 0},
        {"one byte too many", 4, 5, false, 0},
        {"count that wraps", 1, max64, false, 0},
        {"offset that wraps", max64, 2, false, 0},
        {"count that wraps 32 bits", 1, max32, false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const ByteReader sub = whole.sub(test.offset, test.count);
        EXPECT_EQ(sub.ok(), test.ok);
        EXPECT_EQ(sub.size(), test.size);
        EXPECT_TRUE(whole.ok());
    }
    // Offsets inside a sub-range that would wrap once added to its start.
    ByteReader tail = whole.sub(6, 2);
    // Offset max64 - 5 plus the tail's start 6 wraps to 0, a byte the whole has; the tail checks
    // the offset against its own size 2 and refuses it.
    EXPECT_EQ(tail.u16le(max64 - 5), 0u);
    EXPECT_FALSE(tail.ok());
}

TEST(LittleEndian, WritesReadBackInBothKindsOfByteString)
{
    std::vector<uint8_t> vector;
    put16(vector, 0x0102);
    put24(vector, 0x030405);
    put32(vector, 0x06070809);
    // Each value lands low byte first: 0x0102 as 02 01, 0x030405 as 05 04 03.
    EXPECT_EQ(vector, (std::vector<uint8_t>{0x02, 0x01, 0x05, 0x04, 0x03, 0x09, 0x08, 0x07, 0x06}));
    EXPECT_EQ(read_le16(vector, 0), 0x0102u);
    // Offset 5 is where put32's four bytes began, after 2 + 3.
    EXPECT_EQ(read_le32(vector, 5), 0x06070809u);

    std::string text;
    // A std::string takes the same bytes as chars through put_le; the 0x00 in the middle stays a
    // byte of the string.
    put32(text, 0xfffe0041);
    // The explicit length keeps the embedded zero byte from ending the literal early.
    EXPECT_EQ(text, std::string("\x41\x00\xfe\xff", 4));

    std::vector<uint8_t> stored(10, 0xaa);
    // Eight bytes written over indices 1 to 8 of the ten; indices 0 and 9 stay 0xaa, as store_le
    // writes exactly count bytes.
    store_le(stored.data() + 1, 0x0102030405060708, 8);
    EXPECT_EQ(read_le64(stored, 1), 0x0102030405060708u);
    EXPECT_EQ(stored.front(), 0xaa);
    EXPECT_EQ(stored.back(), 0xaa);
}

} // namespace
