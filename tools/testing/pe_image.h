// A 32-bit PE image read from a file's bytes, as a host that knows only the format
// reads it: sections placed by their virtual addresses, the export directory, and the
// base relocations, which say where the image holds addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class PeImage {
public:
    explicit PeImage(std::vector<uint8_t> bytes);

    // Whether the bytes are a PE32 image whose headers and relocations read whole.
    bool valid() const { return m_valid; }
    uint32_t image_base() const { return m_image_base; }

    // The 32-bit word at a relative virtual address; none outside the stored sections.
    std::optional<uint32_t> word_at(uint32_t rva) const;
    // Whether `size` bytes from `rva` lie in one section's stored bytes.
    bool stored(uint32_t rva, uint32_t size) const;
    // A virtual address (as stored, against the preferred base) as an RVA, if it
    // lies inside the image.
    std::optional<uint32_t> rva_of(uint32_t address) const;
    // A zero-terminated string of at most 256 characters.
    std::optional<std::string> string_at(uint32_t rva) const;
    // The RVA of an exported name, through the export directory.
    std::optional<uint32_t> export_rva(const std::string& name) const;
    // The RVAs of the 32-bit words the loader relocates (HIGHLOW entries): where the
    // image holds addresses.
    const std::set<uint32_t>& relocated_words() const { return m_relocated; }

private:
    struct Section {
        uint32_t virtual_address;
        uint32_t virtual_size;
        uint32_t raw_size;
        uint32_t raw_offset;
    };

    std::optional<size_t> file_offset(uint32_t rva, uint32_t size) const;
    std::optional<uint32_t> u32(size_t offset) const;
    std::optional<uint16_t> u16(size_t offset) const;
    bool read_relocations(uint32_t rva, uint32_t size);

    std::vector<uint8_t> m_bytes;
    std::vector<Section> m_sections;
    std::set<uint32_t> m_relocated;
    uint32_t m_image_base = 0;
    uint32_t m_image_size = 0;
    uint32_t m_export_rva = 0;
    bool m_valid = false;
};
