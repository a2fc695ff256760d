// Finding the resource section of an ELF64 module and reading its .res stream.
#include "resource_file.h"

#include <algorithm>

#include "elf64.h"

namespace {

using std::to_string;

// Only the four fields of an ELF64 section header that the section search below uses.
struct SectionHeader {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
};

// The contents of a section, checked against the file.
Result<std::span<const uint8_t>> section_contents(
    const ByteReader& file, const SectionHeader& header, const std::string& what, const std::string& which)
{
    // A section of this type takes no bytes in the file, so its offset and size point at nothing
    // there that could be read.
    if (header.type == elf64::section::type_nobits)
        return Error{what + ": section " + which + " has no contents in the file"};
    const ByteReader contents = file.sub(header.offset, header.size);
    if (!contents.ok())
        return Error{what + ": section " + which + " (" + to_string(header.size) + " bytes at offset " +
                     to_string(header.offset) + ") runs past the end of the " + to_string(file.size()) +
                     "-byte file"};
    return contents.span();
}

// Reads a .res name or type field at `offset` inside the entry header `header`; moves
// `offset` past it.
Result<ResourceName> read_resource_name(ByteReader& header, size_t& offset, const std::string& where)
{
    // A name or type field is either 0xFFFF followed by a 16-bit ordinal, 4 bytes in all, or a
    // UTF-16LE string ending in a zero unit. The single ok() check after both reads covers either
    // of them running past the header.
    const uint16_t first = header.u16le(offset);
    const bool ordinal = first == 0xffff;
    const uint16_t id = ordinal ? header.u16le(offset + 2) : 0;
    if (!header.ok())
        return Error{where + "type and name run past the entry header"};
    if (ordinal) {
        offset += 4;
        return ResourceName{.ordinal = id};
    }
    ResourceName name;
    // The loop walks a string field unit by unit. For "AB": it pushes 0x41 and 0x42, stops at the
    // zero unit, and then the line after the loop steps over that zero, so offset ends 6 bytes
    // later.
    for (uint16_t unit = first; unit != 0;) {
        name.text.push_back(static_cast<char16_t>(unit));
        offset += 2;
        unit = header.u16le(offset);
        if (!header.ok())
            return Error{where + "unterminated name in the entry header"};
    }
    offset += 2;
    return name;
}

size_t align4(size_t offset)
{
    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
    return (offset + 3) & ~size_t{3};
}

} // namespace

Result<std::optional<std::span<const uint8_t>>> find_elf_section(
    std::span<const uint8_t> file, std::string_view section, const std::string& what)
{
    ByteReader file_header = TRY(elf64::file_header(file, what));
    const ByteReader bytes(file);

    const uint64_t table_offset = file_header.u64le(elf64::section_offset);
    const uint16_t entry_size = file_header.u16le(elf64::section_entry_size);
    const uint16_t count = file_header.u16le(elf64::section_count);
    const uint16_t names_index = file_header.u16le(elf64::section_names);
    if (count == 0)
        return Error{what + ": no section headers"};
    // Entries wider than the standard size are accepted, since each field is read at its fixed
    // offset within its entry; narrower ones would put fields past their entry.
    if (entry_size < elf64::section::size)
        return Error{what + ": section header size " + to_string(entry_size) + " is below " +
                     to_string(elf64::section::size)};
    // The product is taken in 64 bits. It is at most 65535 × 65535, so it cannot wrap before the
    // range check.
    const ByteReader table = bytes.sub(table_offset, uint64_t{count} * entry_size);
    if (!table.ok())
        return Error{what + ": section headers (" + to_string(count) + " at offset " + to_string(table_offset) +
                     ") run past the end of the " + to_string(file.size()) + "-byte file"};
    if (names_index >= count)
        return Error{what + ": section name table index " + to_string(names_index) + " is beyond the " +
                     to_string(count) + " sections"};

    // Every index passed here is below count, so each entry lies inside the table already checked
    // against the file.
    auto header_at = [&](uint16_t index) {
        ByteReader entry = table.sub(size_t{index} * entry_size, entry_size);
        return SectionHeader{
            .name = entry.u32le(elf64::section::name),
            .type = entry.u32le(elf64::section::type),
            .offset = entry.u64le(elf64::section::offset),
            .size = entry.u64le(elf64::section::contents_size),
        };
    };

    // Section names are byte offsets into this table, which is read once and then shared by the
    // loop.
    auto names = TRY(section_contents(bytes, header_at(names_index), what, "name table"));
    for (uint16_t index = 0; index < count; ++index) {
        const SectionHeader header = header_at(index);
        // A name must start inside the table and reach its zero byte before the table ends.
        if (header.name >= names.size())
            return Error{what + ": section " + to_string(index) + " has its name beyond the name table"};
        const auto rest = names.subspan(header.name);
        const auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
        if (end == rest.end())
            return Error{what + ": section " + to_string(index) + " has an unterminated name"};
        // Names must match exactly. The first matching section is returned, and any later one of
        // the same name is never looked at.
        if (std::string_view(reinterpret_cast<const char*>(rest.data()), static_cast<size_t>(end - rest.begin())) !=
            section)
            continue;
        return std::optional(TRY(section_contents(bytes, header, what, std::string(section))));
    }
    // An empty optional means the file has no such section, which is not an error.
    return std::optional<std::span<const uint8_t>>();
}

Result<std::vector<ResourceEntry>> parse_res(std::span<const uint8_t> res, const std::string& what)
{
    // A .res entry: DataSize, HeaderSize, TYPE, NAME (each an ordinal or a string),
    // padding to a 4-byte boundary, then DataVersion (4), MemoryFlags (2),
    // LanguageId (2), Version (4) and Characteristics (4). The data follows the
    // header; the next entry starts at the next 4-byte boundary.
    constexpr size_t fixed_tail_size = 16;
    // Language follows DataVersion (4 bytes) and MemoryFlags (2 bytes) in the fixed tail.
    constexpr size_t tail_language = 6;
    // The opening entry that marks a 32-bit .res file: 32 bytes, no data, type and
    // name the ordinal 0; its fixed fields do not matter.
    constexpr size_t empty_entry_size = 32;
    // Only these first 16 of the opening entry's 32 bytes are compared.
    constexpr uint8_t empty_entry_start[16] = {0, 0, 0, 0, 32, 0, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0xff, 0, 0};

    const ByteReader stream(res);
    ByteReader opening = stream.sub(0, empty_entry_size);
    if (!opening.ok() || !std::ranges::equal(opening.bytes(0, sizeof empty_entry_start), empty_entry_start))
        return Error{what + ": resources do not start with the empty entry of a .res stream"};

    std::vector<ResourceEntry> entries;
    // Entries run until the offset reaches the stream's end. An offset that aligns past the end
    // also ends the loop.
    for (size_t at = empty_entry_size; at < stream.size();) {
        const std::string where = what + ": resource entry at offset " + to_string(at) + ": ";
        ByteReader sizes = stream.sub(at, 8);
        if (!sizes.ok())
            return Error{where + "truncated: " + to_string(stream.size() - at) + " of 8 bytes of sizes"};
        const uint32_t data_size = sizes.u32le(0);
        const uint32_t header_size = sizes.u32le(4);
        // HeaderSize counts from the start of the entry, including its two size fields, so the
        // names are read from offset 8 of this reader.
        ByteReader header = stream.sub(at, header_size);
        if (!header.ok())
            return Error{where + "header of " + to_string(header_size) + " bytes runs past the end of the " +
                         to_string(stream.size()) + "-byte stream"};

        size_t offset = 8;
        auto type = TRY(read_resource_name(header, offset, where));
        auto name = TRY(read_resource_name(header, offset, where));
        // For an ordinal type (4 bytes) and the name "AB" (6 bytes), offset is 18. The tail then
        // starts at 20, so header_size must be at least 36.
        ByteReader tail = header.sub(align4(offset), fixed_tail_size);
        if (!tail.ok())
            return Error{where + "header size " + to_string(header_size) + " leaves no room for its fields"};
        const uint16_t language = tail.u16le(tail_language);

        // The sum is taken in 64 bits, so that a large header_size cannot wrap around to an offset
        // inside the stream.
        const uint64_t data_at = uint64_t{at} + header_size;
        const ByteReader data = stream.sub(data_at, data_size);
        if (!data.ok())
            return Error{where + "data of " + to_string(data_size) + " bytes runs past the end of the " +
                         to_string(stream.size()) + "-byte stream"};
        entries.push_back({
            .type = std::move(type),
            .name = std::move(name),
            .language = language,
            .data = data.span(),
        });
        // For an entry at 32 with a 36-byte header and 10 bytes of data, the data starts at 68,
        // and the next entry starts at align4(78) = 80.
        at = align4(data_at + data_size);
    }
    return entries;
}

// Only bitmaps named by an ordinal are kept, and string-named ones are skipped. Where one id
// appears twice, as in two languages, emplace keeps the first entry.
std::map<int32_t, std::span<const uint8_t>> bitmap_resources(const std::vector<ResourceEntry>& entries)
{
    std::map<int32_t, std::span<const uint8_t>> bitmaps;
    for (const ResourceEntry& entry : entries)
        if (entry.type.ordinal == resource_type_bitmap && entry.name.ordinal)
            bitmaps.emplace(*entry.name.ordinal, entry.data);
    return bitmaps;
}
