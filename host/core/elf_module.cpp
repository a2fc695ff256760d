#include "elf_module.h"

#include <algorithm>
#include <vector>

#include "bytes.h"

namespace {

using std::to_string;

// ELF64 file header (Elf64_Ehdr), 64 bytes: the fields the check reads.
constexpr size_t elf_header_size = 64;
constexpr uint8_t elf_magic[4] = {0x7f, 'E', 'L', 'F'};
constexpr size_t elf_ident_class = 4;   // 2: 64-bit objects
constexpr size_t elf_ident_data = 5;    // 1: little-endian
constexpr size_t elf_type = 0x10;       // e_type: 3 is a shared object (ET_DYN)
constexpr size_t elf_program_offset = 0x20; // e_phoff: file offset of the program headers
constexpr size_t elf_program_entry_size = 0x36; // e_phentsize
constexpr size_t elf_program_count = 0x38;  // e_phnum
constexpr uint16_t elf_type_shared_object = 3;
// A count of 0xffff means the real count lies elsewhere; no module needs that many.
constexpr uint16_t elf_program_count_escape = 0xffff;

// ELF64 program header (Elf64_Phdr), 56 bytes.
constexpr size_t program_header_size = 56;
constexpr size_t program_type = 0x00;        // p_type
constexpr size_t program_offset = 0x08;      // p_offset: file offset of the segment's bytes
constexpr size_t program_address = 0x10;     // p_vaddr: where they land, from the load address
constexpr size_t program_file_size = 0x20;   // p_filesz: bytes taken from the file
constexpr size_t program_memory_size = 0x28; // p_memsz: bytes in memory, the rest zeroed
constexpr uint32_t segment_load = 1;         // PT_LOAD
constexpr uint32_t segment_dynamic = 2;      // PT_DYNAMIC

struct Segment {
    uint32_t type;
    uint64_t offset;
    uint64_t address;
    uint64_t file_size;
    uint64_t memory_size;
};

std::string segment_text(size_t index, const Segment& segment)
{
    return "segment " + to_string(index) + " (" + to_string(segment.file_size) + " file bytes at offset " +
           to_string(segment.offset) + ")";
}

} // namespace

Status check_elf_module(std::span<const uint8_t> file, const std::string& what)
{
    if (!fits(file, 0, elf_header_size) || !std::equal(std::begin(elf_magic), std::end(elf_magic), file.begin()))
        return Error{what + ": not an ELF file"};
    if (file[elf_ident_class] != 2 || file[elf_ident_data] != 1)
        return Error{what + ": not a little-endian 64-bit ELF file"};
    if (read_le16(file, elf_type) != elf_type_shared_object)
        return Error{what + ": not a shared object (ELF type " + to_string(read_le16(file, elf_type)) + ")"};

    const uint64_t table_offset = read_le64(file, elf_program_offset);
    const uint16_t entry_size = read_le16(file, elf_program_entry_size);
    const uint16_t count = read_le16(file, elf_program_count);
    if (count == 0 || count == elf_program_count_escape)
        return Error{what + ": " + to_string(count) + " program headers"};
    if (entry_size != program_header_size)
        return Error{what + ": program header size " + to_string(entry_size) + " (expected " +
                     to_string(program_header_size) + ")"};
    if (!fits(file, table_offset, uint64_t{count} * entry_size))
        return Error{what + ": program headers (" + to_string(count) + " at offset " + to_string(table_offset) +
                     ") run past the end of the " + to_string(file.size()) + "-byte file"};

    std::vector<Segment> loads;
    std::vector<std::pair<size_t, Segment>> dynamics;
    for (size_t index = 0; index < count; ++index) {
        const size_t at = static_cast<size_t>(table_offset) + index * entry_size;
        const Segment segment{
            .type = read_le32(file, at + program_type),
            .offset = read_le64(file, at + program_offset),
            .address = read_le64(file, at + program_address),
            .file_size = read_le64(file, at + program_file_size),
            .memory_size = read_le64(file, at + program_memory_size),
        };
        if (segment.type != segment_load && segment.type != segment_dynamic)
            continue;
        if (!fits(file, segment.offset, segment.file_size))
            return Error{what + ": " + segment_text(index, segment) + " runs past the end of the " +
                         to_string(file.size()) + "-byte file (the file is truncated or damaged)"};
        if (segment.file_size > segment.memory_size)
            return Error{what + ": " + segment_text(index, segment) + " claims more file bytes than its " +
                         to_string(segment.memory_size) + " bytes in memory"};
        if (segment.address + segment.memory_size < segment.address)
            return Error{what + ": segment " + to_string(index) + " wraps around the address space"};
        if (segment.type == segment_load)
            loads.push_back(segment);
        else
            dynamics.emplace_back(index, segment);
    }
    if (loads.empty())
        return Error{what + ": no loadable segment"};
    // The loader reads the dynamic table where it lands in memory, which must be file
    // bytes of a loadable segment.
    for (const auto& indexed : dynamics) {
        const Segment& dynamic = indexed.second;
        const bool inside = std::any_of(loads.begin(), loads.end(), [&](const Segment& load) {
            return dynamic.address >= load.address && dynamic.file_size <= load.file_size &&
                   dynamic.address - load.address <= load.file_size - dynamic.file_size;
        });
        if (!inside)
            return Error{what + ": dynamic segment " + to_string(indexed.first) + " lies outside the loadable segments"};
    }
    return done();
}
