/*
 * Checks that a file starts with a little-endian ELF64 header and returns a reader over its 64
 * header bytes, or an error naming the file.
 */
#include "elf64.h"

#include <algorithm>

namespace elf64 {

Result<ByteReader> file_header(std::span<const uint8_t> file, const std::string& what)
{
    ByteReader header = ByteReader(file).sub(0, header_size);
    if (!header.ok() || !std::ranges::equal(header.bytes(0, sizeof magic), magic))
        return Error{what + ": not an ELF file"};
    if (header.u8(ident_class) != class_64 || header.u8(ident_data) != data_little_endian)
        return Error{what + ": not a little-endian 64-bit ELF file"};
    return header;
}

} // namespace elf64
