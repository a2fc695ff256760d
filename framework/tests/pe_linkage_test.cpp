// The exported Linkage of every Windows deliverable, read from the file's bytes as a
// host that knows only the record's layout reads it: six words, then the gauge
// header addresses in place, ended by a null address.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "loader.h"

namespace {

// A 32-bit PE image as its file stores it: sections placed by their virtual
// addresses, addresses relative to the preferred image base.
class PeFile {
public:
    explicit PeFile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
    {
        const uint32_t pe = u32(0x3c).value_or(0);
        if (u32(pe) != 0x00004550u) // "PE\0\0"
            return;
        const uint32_t coff = pe + 4;
        const uint16_t sections = u16(coff + 2).value_or(0);
        const uint16_t optional_size = u16(coff + 16).value_or(0);
        const uint32_t optional = coff + 20;
        if (u16(optional) != 0x10bu) // PE32
            return;
        m_image_base = u32(optional + 28).value_or(0);
        m_image_size = u32(optional + 56).value_or(0);
        m_export_rva = u32(optional + 96).value_or(0);
        for (uint32_t i = 0; i < sections; ++i) {
            const uint32_t header = optional + optional_size + i * 40; // IMAGE_SECTION_HEADER
            m_sections.push_back({.virtual_address = u32(header + 12).value_or(0),
                                  .virtual_size = u32(header + 8).value_or(0),
                                  .raw_size = u32(header + 16).value_or(0),
                                  .raw_offset = u32(header + 20).value_or(0)});
        }
        m_valid = true;
    }

    bool valid() const { return m_valid; }
    uint32_t image_base() const { return m_image_base; }

    // The 32-bit word at a relative virtual address; none outside the stored sections.
    std::optional<uint32_t> word_at(uint32_t rva) const
    {
        const auto offset = file_offset(rva, 4);
        return offset ? u32(*offset) : std::nullopt;
    }

    // A virtual address (as stored, against the preferred base) as an RVA, if it
    // lies inside the image.
    std::optional<uint32_t> rva_of(uint32_t address) const
    {
        if (address < m_image_base || address - m_image_base >= m_image_size)
            return std::nullopt;
        return address - m_image_base;
    }

    std::optional<std::string> string_at(uint32_t rva) const
    {
        std::string text;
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

    // The RVA of an exported name, through the export directory.
    std::optional<uint32_t> export_rva(const std::string& name) const
    {
        const auto names = word_at(m_export_rva + 24);
        const auto name_table = word_at(m_export_rva + 32);
        const auto ordinal_table = word_at(m_export_rva + 36);
        const auto function_table = word_at(m_export_rva + 28);
        if (!names || !name_table || !ordinal_table || !function_table)
            return std::nullopt;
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

private:
    struct Section {
        uint32_t virtual_address;
        uint32_t virtual_size;
        uint32_t raw_size;
        uint32_t raw_offset;
    };

    std::optional<size_t> file_offset(uint32_t rva, uint32_t size) const
    {
        for (const Section& section : m_sections) {
            if (rva < section.virtual_address || rva - section.virtual_address + size > section.raw_size)
                continue;
            const size_t offset = size_t{section.raw_offset} + (rva - section.virtual_address);
            if (offset + size <= m_bytes.size())
                return offset;
        }
        return std::nullopt;
    }

    std::optional<uint32_t> u32(size_t offset) const
    {
        if (offset + 4 > m_bytes.size())
            return std::nullopt;
        uint32_t word;
        std::memcpy(&word, &m_bytes[offset], 4);
        return word;
    }

    std::optional<uint16_t> u16(size_t offset) const
    {
        if (offset + 2 > m_bytes.size())
            return std::nullopt;
        uint16_t half;
        std::memcpy(&half, &m_bytes[offset], 2);
        return half;
    }

    std::vector<uint8_t> m_bytes;
    std::vector<Section> m_sections;
    uint32_t m_image_base = 0;
    uint32_t m_image_size = 0;
    uint32_t m_export_rva = 0;
    bool m_valid = false;
};

std::vector<uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// The gauge names a Windows module's Linkage lists, read from its file; a failure
// fails the test and gives what was read so far.
std::vector<std::string> linkage_gauge_names(const std::filesystem::path& module)
{
    SCOPED_TRACE(module.string());
    std::vector<std::string> names;
    const PeFile pe(file_bytes(module));
    EXPECT_TRUE(pe.valid());
    const auto linkage = pe.export_rva("Linkage");
    EXPECT_TRUE(linkage.has_value()) << "no exported Linkage";
    if (!linkage)
        return names;

    EXPECT_EQ(pe.word_at(*linkage), 19u) << "module id";
    for (uint32_t routine : {1u, 2u}) {
        const auto address = pe.word_at(*linkage + routine * 4);
        EXPECT_TRUE(address && pe.rva_of(*address)) << "module routine " << routine << " is not in the image";
    }
    for (uint32_t zero : {3u, 4u, 5u})
        EXPECT_EQ(pe.word_at(*linkage + zero * 4), 0u) << "word " << zero;

    for (uint32_t index = 0;; ++index) {
        if (index == max_list_entries) {
            ADD_FAILURE() << "the gauge table has no null address";
            break;
        }
        const auto address = pe.word_at(*linkage + (6 + index) * 4);
        if (!address) {
            ADD_FAILURE() << "gauge table entry " << index << " is not stored";
            break;
        }
        if (*address == 0)
            break;
        const auto header = pe.rva_of(*address);
        if (!header) {
            ADD_FAILURE() << "gauge table entry " << index << " points outside the image";
            break;
        }
        const auto version = pe.word_at(*header);
        EXPECT_TRUE(version == 700u || version == 610u) << "gauge " << index << " header version";
        const auto name_address = pe.word_at(*header + 4);
        const auto name_rva = name_address ? pe.rva_of(*name_address) : std::nullopt;
        const auto name = name_rva ? pe.string_at(*name_rva) : std::nullopt;
        EXPECT_TRUE(name.has_value()) << "gauge " << index << " has no readable name";
        names.push_back(name.value_or(""));
    }
    return names;
}

std::vector<std::string> native_gauge_names(const std::filesystem::path& module)
{
    PanelServices services{};
    auto loaded = LoadedModule::load(module, &services);
    EXPECT_TRUE(loaded) << loaded.error().message;
    std::vector<std::string> names;
    if (loaded)
        for (const GaugeHeader* header : (*loaded)->gauges())
            names.push_back(header->name);
    return names;
}

TEST(WindowsLinkage, TheTwoGaugeTestModuleHoldsBothHeaderAddressesInPlace)
{
    EXPECT_EQ(linkage_gauge_names(WIN32_TEST_MODULE), (std::vector<std::string>{"test_alpha", "test_beta"}));
}

// Every shipped Windows module lists, in place, the gauges its native twin has.
TEST(WindowsLinkage, EveryDeliverableHoldsItsHeaderAddressesInPlace)
{
    size_t modules = 0;
    for (const auto& entry : std::filesystem::directory_iterator(WIN32_DIST_DIR)) {
        if (entry.path().extension() != ".gau")
            continue;
        ++modules;
        const std::filesystem::path native = std::filesystem::path(NATIVE_DIST_DIR) / entry.path().filename();
        const std::vector<std::string> names = linkage_gauge_names(entry.path());
        EXPECT_FALSE(names.empty()) << entry.path();
        EXPECT_EQ(names, native_gauge_names(native)) << entry.path();
    }
    EXPECT_GT(modules, 0u) << "no Windows modules in " << WIN32_DIST_DIR;
}

} // namespace
