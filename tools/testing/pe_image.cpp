/*
 * Parses a 32-bit PE image held in memory. The constructor reads the headers at their fixed
 * offsets, collects the section headers and the base relocations, and sets the valid flag only if
 * the relocation blocks read whole. Every RVA lookup goes through file_offset, which uses the
 * section table to turn an RVA into an offset in the byte buffer, while u32 and u16 read raw
 * values with bounds checks. word_at, string_at and export_rva build on these, and return an empty
 * optional wherever the bytes do not lie in a section's stored data.
 */
#include "pe_image.h"

#include <cstring>

PeImage::PeImage(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
{
    // Offset 0x3c holds the file offset of the PE signature. Any early return from here on leaves
    // m_valid false.
    const uint32_t pe = u32(0x3c).value_or(0);
    if (u32(pe) != 0x00004550u) // "PE\0\0"
        return;
    // The 4-byte signature is followed by the 20-byte COFF file header, which holds the section
    // count at +2 and the optional header's size at +16.
    const uint32_t coff = pe + 4;
    const uint16_t sections = u16(coff + 2).value_or(0);
    const uint16_t optional_size = u16(coff + 16).value_or(0);
    const uint32_t optional = coff + 20;
    // Only the PE32 optional header magic is accepted, and the fields below are read at their PE32
    // offsets.
    if (u16(optional) != 0x10bu) // PE32
        return;
    // In the PE32 optional header, +28 is ImageBase and +56 is SizeOfImage; the data directories
    // start at +96, 8 bytes each, the RVA followed by the size.
    m_image_base = u32(optional + 28).value_or(0);
    m_image_size = u32(optional + 56).value_or(0);
    m_export_rva = u32(optional + 96).value_or(0);            // data directory 0: exports
    const uint32_t relocations_rva = u32(optional + 96 + 5 * 8).value_or(0); // 5: base relocations
    const uint32_t relocations_size = u32(optional + 96 + 5 * 8 + 4).value_or(0);
    for (uint32_t i = 0; i < sections; ++i) {
        // Section headers begin after the optional header at its stated size rather than at a
        // fixed size, and each is 40 bytes.
        const uint32_t header = optional + optional_size + i * 40; // IMAGE_SECTION_HEADER
        m_sections.push_back({.virtual_address = u32(header + 12).value_or(0),
                              .virtual_size = u32(header + 8).value_or(0),
                              .raw_size = u32(header + 16).value_or(0),
                              .raw_offset = u32(header + 20).value_or(0)});
    }
    // An image with no relocations (size 0) reads as valid, with an empty relocation set.
    m_valid = read_relocations(relocations_rva, relocations_size);
}

// Blocks of a page's RVA, the block's size, then 16-bit entries: type (3: HIGHLOW, a
// 32-bit address; 0: padding) and offset in the page.
bool PeImage::read_relocations(uint32_t rva, uint32_t size)
{
    uint32_t at = rva;
    // Each block needs its 8 header bytes before the directory's end. A block size under 8 makes
    // the image invalid; size 0 would otherwise never advance at.
    while (at + 8 <= rva + size) {
        const auto page = word_at(at);
        const auto block_size = word_at(at + 4);
        if (!page || !block_size || *block_size < 8 || *block_size > rva + size - at)
            return false;
        // Entries fill the rest of the block two bytes at a time: a block size of 12 gives two
        // entries.
        for (uint32_t entry = at + 8; entry + 2 <= at + *block_size; entry += 2) {
            const auto offset = file_offset(entry, 2);
            if (!offset)
                return false;
            const uint16_t value = *u16(*offset);
            // The top 4 bits hold the type and the low 12 the offset in the page, so entry 0x3010
            // marks page + 0x10. Any type other than HIGHLOW or padding makes the image invalid.
            if (value >> 12 == 3)
                m_relocated.insert(*page + (value & 0xfffu));
            else if (value >> 12 != 0)
                return false;
        }
        at += *block_size;
    }
    return true;
}

std::optional<uint32_t> PeImage::word_at(uint32_t rva) const
{
    const auto offset = file_offset(rva, 4);
    return offset ? u32(*offset) : std::nullopt;
}

bool PeImage::stored(uint32_t rva, uint32_t size) const
{
    return file_offset(rva, size).has_value();
}

std::optional<uint32_t> PeImage::rva_of(uint32_t address) const
{
    // Checking the lower bound first keeps the unsigned subtraction from wrapping; addresses at or
    // past base + image size lie outside.
    if (address < m_image_base || address - m_image_base >= m_image_size)
        return std::nullopt;
    return address - m_image_base;
}

std::optional<std::string> PeImage::string_at(uint32_t rva) const
{
    std::string text;
    // Reads one byte at a time so that each byte is checked to lie in a section. A string that
    // crosses a section's end, or runs 256 characters without a zero, gives none.
    for (uint32_t at = rva; text.size() < 256; ++at) {
        const auto offset = file_offset(at, 1);
        if (!offset)
            return std::nullopt;
        if (m_bytes[*offset] == 0)
            return text;
        text.push_back(static_cast<char>(m_bytes[*offset]));
    }
    return std::nullopt;
}

std::optional<uint32_t> PeImage::export_rva(const std::string& name) const
{
    // Export directory fields: +24 is the number of names, +28 the function table, +32 the name
    // table and +36 the ordinal table.
    const auto names = word_at(m_export_rva + 24);
    const auto name_table = word_at(m_export_rva + 32);
    const auto ordinal_table = word_at(m_export_rva + 36);
    const auto function_table = word_at(m_export_rva + 28);
    if (!names || !name_table || !ordinal_table || !function_table)
        return std::nullopt;
    // Names are searched in order. The matching index picks a 16-bit ordinal that indexes the
    // function table, so ordinal 3 reads the word at function_table + 12.
    for (uint32_t i = 0; i < *names; ++i) {
        const auto name_rva = word_at(*name_table + i * 4);
        if (!name_rva || string_at(*name_rva) != name)
            continue;
        const auto ordinal_offset = file_offset(*ordinal_table + i * 2, 2);
        if (!ordinal_offset)
            return std::nullopt;
        const uint16_t ordinal = *u16(*ordinal_offset);
        return word_at(*function_table + ordinal * 4u);
    }
    return std::nullopt;
}

std::optional<size_t> PeImage::file_offset(uint32_t rva, uint32_t size) const
{
    for (const Section& section : m_sections) {
        // Widening to 64 bits keeps rva - virtual_address + size from wrapping. Only raw_size
        // counts, so bytes in a section's virtual but unstored tail are not found.
        if (rva < section.virtual_address || uint64_t{rva} - section.virtual_address + size > section.raw_size)
            continue;
        const size_t offset = size_t{section.raw_offset} + (rva - section.virtual_address);
        // A section whose raw data would run past the buffer's end is skipped, and the next
        // section is tried.
        if (offset + size <= m_bytes.size())
            return offset;
    }
    return std::nullopt;
}

std::optional<uint32_t> PeImage::u32(size_t offset) const
{
    if (offset + 4 > m_bytes.size())
        return std::nullopt;
    uint32_t word;
    // memcpy reads a possibly unaligned word in host byte order.
    std::memcpy(&word, &m_bytes[offset], 4);
    return word;
}

std::optional<uint16_t> PeImage::u16(size_t offset) const
{
    if (offset + 2 > m_bytes.size())
        return std::nullopt;
    uint16_t half;
    std::memcpy(&half, &m_bytes[offset], 2);
    return half;
}
