// The exported Linkage of every Windows deliverable, read from the file's bytes as a
// host that knows only the record's layout reads it: six words, then the gauge
// header addresses in place, ended by a null address. And every record the host reads,
// where the 32-bit layout has it: the proof of the Windows layout that needs no Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "loader.h"
#include "pe_image.h"
#include "pe_record_layout.h"

namespace {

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
    const PeImage pe(file_bytes(module));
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

// The records of every Windows module, read by the layout the framework pins: the
// loader relocates exactly the address fields of each, so each field stands where
// the host reads it.
TEST(WindowsRecordLayout, EveryWindowsModuleHoldsItsAddressesWhereTheLayoutHasThem)
{
    std::vector<std::filesystem::path> modules = {WIN32_TEST_MODULE};
    for (const auto& entry : std::filesystem::directory_iterator(WIN32_DIST_DIR))
        if (entry.path().extension() == ".gau")
            modules.push_back(entry.path());
    ASSERT_GT(modules.size(), 1u) << "no Windows modules in " << WIN32_DIST_DIR;
    for (const auto& module : modules) {
        SCOPED_TRACE(module.string());
        const RecordLayoutCheck check = check_record_layout(PeImage(file_bytes(module)));
        EXPECT_EQ(check.faults, std::vector<std::string>{});
        EXPECT_GT(check.records.size(), 10u);
    }
}

// The walk reaches every kind of record the test module holds.
TEST(WindowsRecordLayout, ReadsEveryRecordOfTheTestModule)
{
    const RecordLayoutCheck check = check_record_layout(PeImage(file_bytes(WIN32_TEST_MODULE)));
    for (const char* record : {
             "Linkage: LinkageHead",
             "ImportTable entry 0: ImportEntry",
             "gauge 0 ('test_alpha'): GaugeHeader700",
             "gauge 0 ('test_alpha'): mouse list record 1: MouseRectList",
             "gauge 0 ('test_alpha'): element 0 (ElementStaticImage): ElementStaticImage",
             "gauge 0 ('test_alpha'): element 1 (ElementNeedle): ElementNeedle",
             "gauge 0 ('test_alpha'): element 1 (ElementNeedle): failure list entry 1: FailureList",
             "gauge 0 ('test_alpha'): element 1 (ElementNeedle): table row 2: NonlinearityTable",
             "gauge 0 ('test_alpha'): element 2 (ElementSlider): ElementSlider",
             "gauge 1 ('test_beta'): element 1 (ElementIcon): ElementIcon",
             "gauge 1 ('test_beta'): element 2 (ElementTextString): ElementTextString",
             "gauge 1 ('test_beta'): element 4 (ElementSprite): ElementSprite",
         })
        EXPECT_NE(std::find(check.records.begin(), check.records.end(), record), check.records.end()) << record;
}

// The same module with its records packed to 4 bytes (64-bit floats 4-aligned): each
// record after the first ModuleVar holds its addresses where the layout has other
// fields, and records are shorter than the layout has them, which the check names
// where Wine could not run it.
TEST(WindowsRecordLayout, ARecordPackedDifferentlyIsFound)
{
    const RecordLayoutCheck check = check_record_layout(PeImage(file_bytes(WIN32_PACKED4_TEST_MODULE)));
    const std::vector<std::string> expected = {
        // The needle's source (ModuleVar) is 28 bytes and starts at 60: its table at 88
        // and its callback at 100.
        "gauge 0 ('test_alpha'): element 1 (ElementNeedle): the module holds an address at offset 88, where the "
        "ElementNeedle layout has source.previous_value (not an address)",
        "gauge 0 ('test_alpha'): element 1 (ElementNeedle): the module holds an address at offset 100, where the "
        "ElementNeedle layout has table_rows (not an address)",
        // Its three ModuleVars 4 bytes shorter each, the text record is 220 bytes: the
        // record after it in the data starts 8 bytes before the layout's 232 are up.
        "gauge 1 ('test_beta'): element 2 (ElementTextString): its 232 bytes by the layout run 8 bytes into "
        "gauge 1 ('test_beta'): element 3 (ElementNeedle): the module's record is smaller",
    };
    for (const std::string& fault : expected)
        EXPECT_NE(std::find(check.faults.begin(), check.faults.end(), fault), check.faults.end()) << fault;
    // Every other element that holds a ModuleVar before an address field, and nothing
    // that holds none.
    std::set<std::string> faulty;
    for (const std::string& fault : check.faults)
        faulty.insert(fault.substr(0, fault.find("): ", fault.find(" element ")) + 1));
    EXPECT_EQ(faulty, (std::set<std::string>{"gauge 0 ('test_alpha'): element 1 (ElementNeedle)",
                                             "gauge 0 ('test_alpha'): element 2 (ElementSlider)",
                                             "gauge 1 ('test_beta'): element 2 (ElementTextString)",
                                             "gauge 1 ('test_beta'): element 4 (ElementSprite)"}))
        << ::testing::PrintToString(check.faults);
}

} // namespace
