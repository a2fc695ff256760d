// Finding the resource section of an ELF64 module and reading its .res stream.
#include "resource_file.h"

#include <algorithm>

#include "bytes.h"

namespace {

using std::to_string;

// ELF64 file header (Elf64_Ehdr): the fields the section lookup reads.
constexpr size_t elf_header_size = 64;
constexpr uint8_t elf_magic[4] = {0x7f, 'E', 'L', 'F'};
constexpr size_t elf_ident_class = 4;    // 2: 64-bit objects
constexpr size_t elf_ident_data = 5;     // 1: little-endian
constexpr size_t elf_section_offset = 0x28; // e_shoff: file offset of the section headers
constexpr size_t elf_section_entry_size = 0x3a; // e_shentsize
constexpr size_t elf_section_count = 0x3c;  // e_shnum
constexpr size_t elf_section_names = 0x3e;  // e_shstrndx: the section holding section names

// ELF64 section header (Elf64_Shdr), 64 bytes.
constexpr size_t section_header_size = 64;
constexpr size_t section_name = 0x00;   // sh_name: offset into the names section
constexpr size_t section_type = 0x04;   // sh_type
constexpr size_t section_offset = 0x18; // sh_offset: file offset of the contents
constexpr size_t section_size = 0x20;   // sh_size
constexpr uint32_t section_type_nobits = 8; // SHT_NOBITS: takes no room in the file

struct SectionHeader {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
};

// The contents of a section, checked against the file.
Result<std::span<const uint8_t>> section_contents(
    std::span<const uint8_t> file, const SectionHeader& header, const std::string& what, const std::string& which)
{
    if (header.type == section_type_nobits)
        return Error{what + ": section " + which + " has no contents in the file"};
    if (!fits(file, header.offset, header.size))
        return Error{what + ": section " + which + " (" + to_string(header.size) + " bytes at offset " +
                     to_string(header.offset) + ") runs past the end of the " + to_string(file.size()) +
                     "-byte file"};
    return file.subspan(header.offset, header.size);
}

// Reads a .res name or type field at `offset` inside the entry header `header`; moves
// `offset` past it.
Result<ResourceName> read_resource_name(std::span<const uint8_t> header, size_t& offset, const std::string& where)
{
    if (!fits(header, offset, 2))
        return Error{where + "type and name run past the entry header"};
    if (read_le16(header, offset) == 0xffff) {
        if (!fits(header, offset, 4))
            return Error{where + "type and name run past the entry header"};
        ResourceName name{.ordinal = read_le16(header, offset + 2)};
        offset += 4;
        return name;
    }
    ResourceName name;
    for (;;) {
        if (!fits(header, offset, 2))
            return Error{where + "unterminated name in the entry header"};
        const uint16_t unit = read_le16(header, offset);
        offset += 2;
        if (unit == 0)
            return name;
        name.text.push_back(static_cast<char16_t>(unit));
    }
}

size_t align4(size_t offset)
{
    return (offset + 3) & ~size_t{3};
}

} // namespace

Result<std::optional<std::span<const uint8_t>>> find_elf_section(
    std::span<const uint8_t> file, std::string_view section, const std::string& what)
{
    if (!fits(file, 0, elf_header_size) || !std::equal(std::begin(elf_magic), std::end(elf_magic), file.begin()))
        return Error{what + ": not an ELF file"};
    if (file[elf_ident_class] != 2 || file[elf_ident_data] != 1)
        return Error{what + ": not a little-endian 64-bit ELF file"};

    const uint64_t table_offset = read_le64(file, elf_section_offset);
    const uint16_t entry_size = read_le16(file, elf_section_entry_size);
    const uint16_t count = read_le16(file, elf_section_count);
    const uint16_t names_index = read_le16(file, elf_section_names);
    if (count == 0)
        return Error{what + ": no section headers"};
    if (entry_size < section_header_size)
        return Error{what + ": section header size " + to_string(entry_size) + " is below " +
                     to_string(section_header_size)};
    if (!fits(file, table_offset, uint64_t{count} * entry_size))
        return Error{what + ": section headers (" + to_string(count) + " at offset " + to_string(table_offset) +
                     ") run past the end of the " + to_string(file.size()) + "-byte file"};
    if (names_index >= count)
        return Error{what + ": section name table index " + to_string(names_index) + " is beyond the " +
                     to_string(count) + " sections"};

    auto header_at = [&](uint16_t index) {
        const size_t at = table_offset + size_t{index} * entry_size;
        return SectionHeader{
            .name = read_le32(file, at + section_name),
            .type = read_le32(file, at + section_type),
            .offset = read_le64(file, at + section_offset),
            .size = read_le64(file, at + section_size),
        };
    };

    auto names = section_contents(file, header_at(names_index), what, "name table");
    if (!names)
        return names.error();
    for (uint16_t index = 0; index < count; ++index) {
        const SectionHeader header = header_at(index);
        if (header.name >= names->size())
            return Error{what + ": section " + to_string(index) + " has its name beyond the name table"};
        const auto rest = names->subspan(header.name);
        const auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
        if (end == rest.end())
            return Error{what + ": section " + to_string(index) + " has an unterminated name"};
        if (std::string_view(reinterpret_cast<const char*>(rest.data()), static_cast<size_t>(end - rest.begin())) !=
            section)
            continue;
        auto contents = section_contents(file, header, what, std::string(section));
        if (!contents)
            return contents.error();
        return std::optional(*contents);
    }
    return std::optional<std::span<const uint8_t>>();
}

Result<std::vector<ResourceEntry>> parse_res(std::span<const uint8_t> res, const std::string& what)
{
    // A .res entry: DataSize, HeaderSize, TYPE, NAME (each an ordinal or a string),
    // padding to a 4-byte boundary, then DataVersion (4), MemoryFlags (2),
    // LanguageId (2), Version (4) and Characteristics (4). The data follows the
    // header; the next entry starts at the next 4-byte boundary.
    constexpr size_t fixed_tail_size = 16;
    constexpr size_t tail_language = 6;
    // The opening entry that marks a 32-bit .res file: 32 bytes, no data, type and
    // name the ordinal 0; its fixed fields do not matter.
    constexpr size_t empty_entry_size = 32;
    constexpr uint8_t empty_entry_start[16] = {0, 0, 0, 0, 32, 0, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0xff, 0, 0};

    if (!fits(res, 0, empty_entry_size) ||
        !std::equal(std::begin(empty_entry_start), std::end(empty_entry_start), res.begin()))
        return Error{what + ": resources do not start with the empty entry of a .res stream"};

    std::vector<ResourceEntry> entries;
    for (size_t at = empty_entry_size; at < res.size();) {
        const std::string where = what + ": resource entry at offset " + to_string(at) + ": ";
        if (!fits(res, at, 8))
            return Error{where + "truncated: " + to_string(res.size() - at) + " of 8 bytes of sizes"};
        const uint32_t data_size = read_le32(res, at);
        const uint32_t header_size = read_le32(res, at + 4);
        if (!fits(res, at, header_size))
            return Error{where + "header of " + to_string(header_size) + " bytes runs past the end of the " +
                         to_string(res.size()) + "-byte stream"};
        const auto header = res.subspan(at, header_size);

        size_t offset = 8;
        auto type = read_resource_name(header, offset, where);
        if (!type)
            return type.error();
        auto name = read_resource_name(header, offset, where);
        if (!name)
            return name.error();
        offset = align4(offset);
        if (!fits(header, offset, fixed_tail_size))
            return Error{where + "header size " + to_string(header_size) + " leaves no room for its fields"};
        const uint16_t language = read_le16(header, offset + tail_language);

        const uint64_t data_at = uint64_t{at} + header_size;
        if (!fits(res, data_at, data_size))
            return Error{where + "data of " + to_string(data_size) + " bytes runs past the end of the " +
                         to_string(res.size()) + "-byte stream"};
        entries.push_back({
            .type = std::move(*type),
            .name = std::move(*name),
            .language = language,
            .data = res.subspan(data_at, data_size),
        });
        at = align4(data_at + data_size);
    }
    return entries;
}

std::map<int32_t, std::span<const uint8_t>> bitmap_resources(const std::vector<ResourceEntry>& entries)
{
    std::map<int32_t, std::span<const uint8_t>> bitmaps;
    for (const ResourceEntry& entry : entries)
        if (entry.type.ordinal == resource_type_bitmap && entry.name.ordinal)
            bitmaps.emplace(*entry.name.ordinal, entry.data);
    return bitmaps;
}
