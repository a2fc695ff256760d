// The layout of a little-endian ELF64 file, as far as the host reads it: the file
// header, program headers (how the loader maps a module) and section headers (where
// its resources lie). Offsets are in bytes from the start of each header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bytes.h"
#include "result.h"

namespace elf64 {

// File header (Elf64_Ehdr), 64 bytes.
inline constexpr size_t header_size = 64;
inline constexpr uint8_t magic[4] = {0x7f, 'E', 'L', 'F'};
inline constexpr size_t ident_class = 4;          // EI_CLASS
inline constexpr uint8_t class_64 = 2;            // ELFCLASS64
inline constexpr size_t ident_data = 5;           // EI_DATA
inline constexpr uint8_t data_little_endian = 1;  // ELFDATA2LSB
inline constexpr size_t type = 0x10;              // e_type
inline constexpr uint16_t type_shared_object = 3; // ET_DYN
inline constexpr size_t program_offset = 0x20;    // e_phoff: file offset of the program headers
inline constexpr size_t section_offset = 0x28;    // e_shoff: file offset of the section headers
inline constexpr size_t program_entry_size = 0x36; // e_phentsize
inline constexpr size_t program_count = 0x38;     // e_phnum
inline constexpr size_t section_entry_size = 0x3a; // e_shentsize
inline constexpr size_t section_count = 0x3c;     // e_shnum
inline constexpr size_t section_names = 0x3e;     // e_shstrndx: the section holding section names
// A program header count of 0xffff means the real count lies elsewhere.
inline constexpr uint16_t program_count_escape = 0xffff;

// Program header (Elf64_Phdr), 56 bytes.
namespace program {
inline constexpr size_t size = 56;
inline constexpr size_t type = 0x00;        // p_type
inline constexpr size_t offset = 0x08;      // p_offset: file offset of the segment's bytes
inline constexpr size_t address = 0x10;     // p_vaddr: where they land, from the load address
inline constexpr size_t file_size = 0x20;   // p_filesz: bytes taken from the file
inline constexpr size_t memory_size = 0x28; // p_memsz: bytes in memory, the rest zeroed
inline constexpr uint32_t type_load = 1;    // PT_LOAD
inline constexpr uint32_t type_dynamic = 2; // PT_DYNAMIC
} // namespace program

// Section header (Elf64_Shdr), 64 bytes.
namespace section {
inline constexpr size_t size = 64;
inline constexpr size_t name = 0x00;        // sh_name: offset into the names section
inline constexpr size_t type = 0x04;        // sh_type
inline constexpr size_t offset = 0x18;      // sh_offset: file offset of the contents
inline constexpr size_t contents_size = 0x20; // sh_size
inline constexpr uint32_t type_nobits = 8;  // SHT_NOBITS: takes no room in the file
} // namespace section

// The dynamic segment holds 16-byte entries: a tag, then its value.
namespace dynamic {
inline constexpr size_t entry_size = 16;
inline constexpr size_t value = 8;
inline constexpr uint64_t tag_relocations = 7; // DT_RELA: where the relocation entries lie
} // namespace dynamic

// The file header of `file` once it is that of a little-endian ELF64 file; `what`
// names the file in errors.
Result<ByteReader> file_header(std::span<const uint8_t> file, const std::string& what);

} // namespace elf64
