/*
 * Checks a 64-bit ELF shared object's headers before it is mapped. The file header comes from
 * elf64::file_header, and the program header table is bounded against the file. Each LOAD and
 * DYNAMIC entry is then checked for truncation, for more file bytes than memory bytes, and for
 * address wrap-around. LOAD segments are gathered in that pass, so that a second pass can require
 * each DYNAMIC segment to lie within the file bytes of one of them. Every failure is an Error that
 * names `what`; success is done().
 */
#include "elf_module.h"

#include <algorithm>
#include <vector>

#include "elf64.h"

namespace {

using std::to_string;

// The fields of one program header entry that the checks use.
struct Segment {
    uint32_t type;
    uint64_t offset;
    uint64_t address;
    uint64_t file_size;
    uint64_t memory_size;
};

// For error messages, such as "segment 2 (4096 file bytes at offset 8192)".
std::string segment_text(size_t index, const Segment& segment)
{
    return "segment " + to_string(index) + " (" + to_string(segment.file_size) + " file bytes at offset " +
           to_string(segment.offset) + ")";
}

} // namespace

Status check_elf_module(std::span<const uint8_t> file, const std::string& what)
{
    ByteReader header = TRY(elf64::file_header(file, what));
    const ByteReader bytes(file);
    const uint16_t type = header.u16le(elf64::type);
    if (type != elf64::type_shared_object)
        return Error{what + ": not a shared object (ELF type " + to_string(type) + ")"};

    const uint64_t table_offset = header.u64le(elf64::program_offset);
    const uint16_t entry_size = header.u16le(elf64::program_entry_size);
    const uint16_t count = header.u16le(elf64::program_count);
    // Zero entries and elf64::program_count_escape are both refused, so `count` is the entry count
    // the loop walks.
    if (count == 0 || count == elf64::program_count_escape)
        return Error{what + ": " + to_string(count) + " program headers"};
    // A fixed entry size keeps the field offsets of elf64::program inside each entry, and lets
    // index * entry_size step over whole entries.
    if (entry_size != elf64::program::size)
        return Error{what + ": program header size " + to_string(entry_size) + " (expected " +
                     to_string(elf64::program::size) + ")"};
    // The count is widened to 64 bits before multiplying. The reader is then tested with ok() to
    // see whether the whole table fits in the file.
    const ByteReader table = bytes.sub(table_offset, uint64_t{count} * entry_size);
    if (!table.ok())
        return Error{what + ": program headers (" + to_string(count) + " at offset " + to_string(table_offset) +
                     ") run past the end of the " + to_string(file.size()) + "-byte file"};

    std::vector<Segment> loads;
    std::vector<std::pair<size_t, Segment>> dynamics;
    for (size_t index = 0; index < count; ++index) {
        // This stays in bounds, because the table spans count * entry_size bytes.
        ByteReader entry = table.sub(index * entry_size, entry_size);
        const Segment segment{
            .type = entry.u32le(elf64::program::type),
            .offset = entry.u64le(elf64::program::offset),
            .address = entry.u64le(elf64::program::address),
            .file_size = entry.u64le(elf64::program::file_size),
            .memory_size = entry.u64le(elf64::program::memory_size),
        };
        // Segments of other types pass without any check.
        if (segment.type != elf64::program::type_load && segment.type != elf64::program::type_dynamic)
            continue;
        if (!bytes.has(segment.offset, segment.file_size))
            return Error{what + ": " + segment_text(index, segment) + " runs past the end of the " +
                         to_string(file.size()) + "-byte file (the file is truncated or damaged)"};
        if (segment.file_size > segment.memory_size)
            return Error{what + ": " + segment_text(index, segment) + " claims more file bytes than its " +
                         to_string(segment.memory_size) + " bytes in memory"};
        // Unsigned overflow shows as a smaller sum. For example, address 0xFFFFFFFFFFFFF000 plus
        // memory_size 0x2000 gives 0x1000.
        if (segment.address + segment.memory_size < segment.address)
            return Error{what + ": segment " + to_string(index) + " wraps around the address space"};
        if (segment.type == elf64::program::type_load)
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
        // The test avoids adding, so nothing can wrap: file sizes are compared first, which keeps
        // load.file_size - dynamic.file_size from underflowing. For example, a load at 0x1000 with
        // 0x3000 file bytes and a dynamic at 0x3800 with 0x400 bytes give 0x2800 <= 0x2C00, so it
        // is inside.
        const bool inside = std::any_of(loads.begin(), loads.end(), [&](const Segment& load) {
            return dynamic.address >= load.address && dynamic.file_size <= load.file_size &&
                   dynamic.address - load.address <= load.file_size - dynamic.file_size;
        });
        if (!inside)
            return Error{what + ": dynamic segment " + to_string(indexed.first) + " lies outside the loadable segments"};
    }
    return done();
}
