// Reading resources from bytes: the .res stream and the ELF section that carries it,
// good and damaged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <variant>

#include "bytes.h"
#include "elf64.h"
#include "resource_file.h"

namespace {

using testing::HasSubstr;

// Appends zero bytes until the size is a multiple of 4, so that each .res header and entry starts
// on a 4-byte boundary; a size of 13 gets three zeros and ends at 16, and an aligned size gets
// none.
void pad4(std::vector<uint8_t>& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// A type or name field: an ordinal (0xFFFF, id) or a zero-terminated UTF-16 string.
using Name = std::variant<uint16_t, std::u16string>;

// An ordinal takes two 16-bit words, the 0xFFFF marker then the id; a string takes one word per
// UTF-16 unit plus a zero word, so u"PNG" takes 8 bytes.
void put_name(std::vector<uint8_t>& out, const Name& name)
{
    if (const auto* ordinal = std::get_if<uint16_t>(&name)) {
        put16(out, 0xffff);
        put16(out, *ordinal);
        return;
    }
    for (char16_t unit : std::get<std::u16string>(name))
        put16(out, unit);
    put16(out, 0);
}

// One .res entry, appended to `out`, which is 4-byte aligned. Gives where its data
// ends, before the padding.
size_t put_entry(std::vector<uint8_t>& out, const Name& type, const Name& name, const std::vector<uint8_t>& data,
               uint16_t language = 0x0409)
{
    // The header is built apart from `out` so that its final size is known before it is written
    // into the HeaderSize field.
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(data.size())); // DataSize
    put32(header, 0);                                  // HeaderSize, set below
    put_name(header, type);                            // TYPE
    put_name(header, name);                            // NAME
    pad4(header);
    put32(header, 0);                                  // DataVersion
    put16(header, 0x1030);                             // MemoryFlags: moveable, pure, discardable
    put16(header, language);                           // LanguageId
    put32(header, 0);                                  // Version
    put32(header, 0);                                  // Characteristics
    // For an entry whose type and name are both ordinals this is 8 + 4 + 4 + 16 = 32 bytes, which
    // is why the tests below place the first real entry at offset 32.
    const auto header_size = static_cast<uint32_t>(header.size());
    // Writes HeaderSize into bytes 4 to 7, low byte first, over the zero put there earlier.
    for (int byte = 0; byte < 4; ++byte)
        header[4 + byte] = static_cast<uint8_t>(header_size >> (8 * byte));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    // Taken before the padding, so callers can count a stream as whole both with and without the
    // closing padding.
    const size_t data_end = out.size();
    pad4(out);
    return data_end;
}

// The empty entry every 32-bit .res stream opens with.
std::vector<uint8_t> res_start()
{
    std::vector<uint8_t> out;
    // Ordinal type 0, ordinal name 0, no data and language 0 give a 32-byte entry.
    put_entry(out, uint16_t{0}, uint16_t{0}, {}, 0);
    return out;
}

constexpr uint16_t rt_bitmap = 2;
constexpr uint16_t rt_version = 16;

// Four entries: bitmap 7 with odd-sized data, a string-named type and name, bitmap 3
// in two languages, a version resource. The lengths at which the stream is whole go
// to `whole_lengths`: the end of each entry, with or without its closing padding.
std::vector<uint8_t> sample_res(std::set<size_t>* whole_lengths = nullptr)
{
    std::vector<uint8_t> res = res_start();
    // Inserts every length from the data end up to the padded end. For bitmap 7, the header runs
    // from 32 to 64, the data ends at 69 and the padding at 72, so 69, 70, 71 and 72 are whole.
    auto mark = [&](size_t data_end) {
        if (whole_lengths != nullptr)
            for (size_t length = data_end; length <= res.size(); ++length)
                whole_lengths->insert(length);
    };
    // Marks only 32, the end of the empty entry; length 0 stays out of the set because an empty
    // stream is an error.
    mark(res.size());
    mark(put_entry(res, rt_bitmap, uint16_t{7}, {1, 2, 3, 4, 5}));
    mark(put_entry(res, u"PNG", u"LOGO", {9, 9}));
    mark(put_entry(res, rt_bitmap, uint16_t{3}, {6, 6, 6, 6}, 0x0409));
    mark(put_entry(res, rt_bitmap, uint16_t{3}, {8}, 0x0407));
    mark(put_entry(res, rt_version, uint16_t{1}, {0xaa}));
    return res;
}

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::span<const uint8_t> span)
{
    return Bytes(span.begin(), span.end());
}

TEST(ParseRes, ReadsOrdinalAndStringEntriesInOrder)
{
    const Bytes res = sample_res();
    auto entries = parse_res(res, "m.gau");
    ASSERT_TRUE(entries) << entries.error().message;
    // parse_res leaves out the empty opening entry, so the five entries put after it come back at
    // indices 0 to 4.
    ASSERT_EQ(entries->size(), 5u);
    const ResourceEntry& bitmap_7 = (*entries)[0];
    EXPECT_EQ(bitmap_7.type.ordinal, rt_bitmap);
    EXPECT_EQ(bitmap_7.name.ordinal, 7);
    EXPECT_EQ(bitmap_7.language, 0x0409);
    EXPECT_EQ(bytes_of(bitmap_7.data), (Bytes{1, 2, 3, 4, 5}));
    const ResourceEntry& logo = (*entries)[1];
    EXPECT_FALSE(logo.type.ordinal);
    EXPECT_EQ(logo.type.text, u"PNG");
    EXPECT_EQ(logo.name.text, u"LOGO");
    EXPECT_EQ(bytes_of(logo.data), (Bytes{9, 9}));
    EXPECT_EQ((*entries)[3].language, 0x0407);
    EXPECT_EQ((*entries)[4].type.ordinal, rt_version);
}

TEST(ParseRes, BitmapsByIdKeepTheFirstLanguage)
{
    const Bytes res = sample_res();
    auto entries = parse_res(res, "m.gau");
    ASSERT_TRUE(entries) << entries.error().message;
    const auto bitmaps = bitmap_resources(*entries);
    // Only ids 3 and 7 are bitmaps, because the PNG type and the version resource are left out. Id
    // 3 appears twice, and the 0x0409 entry wins because it comes first.
    ASSERT_EQ(bitmaps.size(), 2u);
    EXPECT_EQ(bytes_of(bitmaps.at(3)), (Bytes{6, 6, 6, 6}));
    EXPECT_EQ(bytes_of(bitmaps.at(7)), (Bytes{1, 2, 3, 4, 5}));
}

TEST(ParseRes, EveryTruncationInsideAnEntryIsAnError)
{
    std::set<size_t> whole_lengths;
    const Bytes res = sample_res(&whole_lengths);
    // Tries every length short of the full stream; a length inside an entry's padding must still
    // parse.
    for (size_t length = 0; length < res.size(); ++length) {
        SCOPED_TRACE(length);
        // A copy of its own size, so that a read past the end is a read past the heap block.
        const Bytes truncated(res.begin(), res.begin() + static_cast<std::ptrdiff_t>(length));
        auto entries = parse_res(truncated, "m.gau");
        EXPECT_EQ(entries.ok(), whole_lengths.contains(length)) << (entries ? "" : entries.error().message);
    }
}

// A stream with one entry after the empty one whose bytes from `at` on are replaced.
Bytes patched(size_t at, const Bytes& replacement)
{
    // The empty entry ends at 32, the bitmap header at 64 and its four data bytes at 68, which is
    // the 68-byte stream in the messages below. The replacement must end by then, because
    // std::copy does not grow the vector.
    Bytes res = res_start();
    put_entry(res, rt_bitmap, uint16_t{7}, {1, 2, 3, 4});
    std::copy(replacement.begin(), replacement.end(), res.begin() + static_cast<std::ptrdiff_t>(at));
    return res;
}

TEST(ParseRes, RefusesDamagedStreamsWithTheirFault)
{
    // The empty entry is 32 bytes long, so the entry after it starts here.
    constexpr size_t entry = 32; // the entry after the empty one
    struct Case {
        const char* name;
        Bytes res;
        std::string message;
    };
    Bytes no_empty_entry;
    put_entry(no_empty_entry, rt_bitmap, uint16_t{7}, {1, 2, 3, 4});
    // 0, 0xff, 0xff, 0xff read low byte first is 0xFFFFFF00, which is 4294967040. A HeaderSize of
    // 16 covers only the two size fields and two ordinals, leaving none of the 16 bytes of fixed
    // fields. The 24 'A's fill offsets 40 to 63 with no zero unit.
    const Case cases[] = {
        {"no empty entry first", no_empty_entry, "m.gau: resources do not start with the empty entry of a .res stream"},
        {"empty", {}, "m.gau: resources do not start with the empty entry of a .res stream"},
        {"header size 0", patched(entry + 4, {0, 0, 0, 0}),
         "m.gau: resource entry at offset 32: type and name run past the entry header"},
        {"header size past the end", patched(entry + 4, {0, 0xff, 0xff, 0xff}),
         "m.gau: resource entry at offset 32: header of 4294967040 bytes runs past the end of the 68-byte stream"},
        {"header without room for its fields", patched(entry + 4, {16, 0, 0, 0}),
         "m.gau: resource entry at offset 32: header size 16 leaves no room for its fields"},
        {"data size past the end", patched(entry, {0xff, 0xff, 0xff, 0xff}),
         "m.gau: resource entry at offset 32: data of 4294967295 bytes runs past the end of the 68-byte stream"},
        // The type becomes a string of 'A's that runs to the end of the 32-byte header.
        {"unterminated string", patched(entry + 8, Bytes(24, 'A')),
         "m.gau: resource entry at offset 32: unterminated name in the entry header"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto entries = parse_res(test.res, "m.gau");
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.error().message, test.message);
    }
}

Bytes read_file(const std::string& path)
{
    // A file that cannot be opened yields no bytes, which the size check in SetUp then refuses.
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), {});
}

template <class T>
void poke(Bytes& bytes, size_t at, T value)
{
    // Writes exactly sizeof value bytes at `at`, so a uint16_t poke changes two bytes and leaves
    // the bytes after them alone.
    store_le(bytes.data() + at, static_cast<uint64_t>(value), sizeof value);
}

class ElfSection : public testing::Test {
protected:
    // Finds the resource section as the loader does, then finds which section header describes it,
    // so that tests can damage that header's fields directly.
    void SetUp() override
    {
        module = read_file(NATIVE_TEST_MODULE);
        ASSERT_GT(module.size(), 64u);
        auto section = find_elf_section(module, gauge_resource_section, "testpair.gau");
        ASSERT_TRUE(section) << section.error().message;
        ASSERT_TRUE(*section);
        // The section's offset in the file, taken from where its span starts inside `module`.
        resources_at = static_cast<size_t>(section->value().data() - module.data());
        resources_size = section->value().size();
        // The .gauge_res header is the one whose sh_offset and sh_size match.
        const auto table = read_le64(module, elf64::section_offset);
        for (uint16_t index = 0; index < read_le16(module, elf64::section_count); ++index) {
            // Steps through the table in elf64::section::size strides, not the stride the file
            // declares.
            const size_t at = table + index * elf64::section::size;
            if (read_le64(module, at + elf64::section::offset) == resources_at &&
                read_le64(module, at + elf64::section::contents_size) == resources_size)
                resources_header = at;
        }
        // Offset 0 holds the ELF header, so 0 can only mean that no section header matched.
        ASSERT_NE(resources_header, 0u);
    }

    Bytes module;
    size_t resources_at = 0;
    size_t resources_size = 0;
    size_t resources_header = 0;
};

TEST_F(ElfSection, FindsTheResourceStreamOfTheTestModule)
{
    auto section = find_elf_section(module, gauge_resource_section, "testpair.gau");
    // Presence of the section is already asserted in SetUp, so value() is not checked again here.
    auto entries = parse_res(section->value(), "testpair.gau");
    ASSERT_TRUE(entries) << entries.error().message;
    const auto bitmaps = bitmap_resources(*entries);
    ASSERT_EQ(bitmaps.size(), 2u);
    EXPECT_EQ(bitmaps.begin()->first, 100);
    // Bitmap 100 without its 14-byte file header: 40-byte header and 6 rows of 24 bytes.
    EXPECT_EQ(bitmaps.at(100).size(), 40u + 6 * 24);
}

TEST_F(ElfSection, AMissingSectionIsNoError)
{
    // A missing section is a success that holds an empty result, unlike a damaged file.
    auto section = find_elf_section(module, ".no_such_section", "testpair.gau");
    ASSERT_TRUE(section) << section.error().message;
    EXPECT_FALSE(*section);
}

TEST_F(ElfSection, RefusesDamagedFilesWithTheirFault)
{
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string message;
    };
    // 40 bytes is shorter than the 64-byte ELF header, and class 1 is ELFCLASS32. Near ~0, the
    // offset makes any end computed by adding sizes wrap. Cutting 10 bytes expects the section
    // header table to reach into the file's last ten bytes. 0xfff0 is 65520.
    const Case cases[] = {
        {"too short", [](Bytes& file) { file.resize(40); }, "testpair.gau: not an ELF file"},
        {"no magic", [](Bytes& file) { file[1] = 'X'; }, "testpair.gau: not an ELF file"},
        {"32-bit", [](Bytes& file) { file[elf64::ident_class] = 1; }, "testpair.gau: not a little-endian 64-bit ELF file"},
        {"no section headers", [](Bytes& file) { poke<uint16_t>(file, elf64::section_count, 0); },
         "testpair.gau: no section headers"},
        {"short section headers", [](Bytes& file) { poke<uint16_t>(file, elf64::section_entry_size, 40); },
         "testpair.gau: section header size 40 is below 64"},
        {"section headers past the end", [](Bytes& file) { poke<uint64_t>(file, elf64::section_offset, ~uint64_t{0} - 8); },
         "run past the end of the"},
        {"file cut inside the section headers", [](Bytes& file) { file.resize(file.size() - 10); },
         "run past the end of the"},
        {"name table index out of range", [](Bytes& file) { poke<uint16_t>(file, elf64::section_names, 0xfff0); },
         "testpair.gau: section name table index 65520 is beyond the"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case damages its own copy, so no damage carries over into the next case.
        Bytes damaged = module;
        test.damage(damaged);
        auto section = find_elf_section(damaged, gauge_resource_section, "testpair.gau");
        ASSERT_FALSE(section);
        EXPECT_THAT(section.error().message, HasSubstr(test.message));
    }
}

TEST_F(ElfSection, RefusesAResourceSectionOutsideTheFile)
{
    struct Case {
        const char* name;
        size_t field;
        uint64_t value;
    };
    // One case puts the offset one byte past the file; another makes offset plus size end one byte
    // past it; the ~0 cases make that sum wrap.
    const Case cases[] = {
        {"offset past the end", elf64::section::offset, module.size() + 1},
        {"offset that wraps", elf64::section::offset, ~uint64_t{0}},
        {"size past the end", elf64::section::contents_size, module.size() - resources_at + 1},
        {"size that wraps", elf64::section::contents_size, ~uint64_t{0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Bytes damaged = module;
        poke<uint64_t>(damaged, resources_header + test.field, test.value);
        auto section = find_elf_section(damaged, gauge_resource_section, "testpair.gau");
        ASSERT_FALSE(section);
        EXPECT_THAT(section.error().message, HasSubstr("testpair.gau: section .gauge_res ("));
        // The message must give the whole file's size, not the section's or the damaged field's.
        EXPECT_THAT(section.error().message, HasSubstr("runs past the end of the " + std::to_string(module.size()) + "-byte file"));
    }
}

} // namespace
