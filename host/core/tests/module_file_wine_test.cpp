// The Windows module file, run under Wine: module_report.exe (built in the win32
// preset) loads the Windows build of the test module with the host core and prints
// what it read.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bytes.h"
#include "run_command.h"

namespace {

const WineSession wine = {WINE_COMMAND, WINE_DISPLAY_FILE};

TEST(Win32ModuleFile, ReadsTheWindowsTestModuleUnderWine)
{
    ASSERT_TRUE(std::filesystem::exists(WIN32_MODULE_REPORT)) << "build the win32 preset first";
    ASSERT_TRUE(std::filesystem::exists(WIN32_TEST_MODULE)) << "build the win32 preset first";
    // Wine's drive Z: is the root of the Linux file system.
    const std::string module = "Z:" WIN32_TEST_MODULE;
    const CommandOutput report = run_under_wine(wine, WIN32_MODULE_REPORT, shell_quote(module));
    EXPECT_EQ(report.exit_code, 0) << wine_failure(report);
    std::string output = report.out;
    std::erase(output, '\r');

    EXPECT_EQ(output, "module testpair\n"
                      "gauge test_alpha 700\n"
                      "gauge test_beta 700\n"
                      "bitmap 100 8x6 24-bit ff0000\n"
                      "bitmap 101 5x3 8-bit ffffff\n" +
                          module + ": no bitmap resource 102\n");
}

// The file offset of a PE32 file's address (RVA), through its section table.
size_t file_offset(const std::vector<uint8_t>& pe, uint32_t rva)
{
    const size_t header = read_le32(pe, 0x3c);                   // e_lfanew: "PE\0\0"
    const size_t sections = read_le16(pe, header + 6);
    const size_t optional_size = read_le16(pe, header + 20);
    for (size_t i = 0; i < sections; ++i) {
        const size_t at = header + 24 + optional_size + i * 40;
        const uint32_t address = read_le32(pe, at + 12);        // VirtualAddress
        const uint32_t raw_size = read_le32(pe, at + 16);       // SizeOfRawData
        if (rva >= address && rva < address + raw_size)
            return read_le32(pe, at + 20) + (rva - address);    // PointerToRawData
    }
    ADD_FAILURE() << "no section holds address " << rva;
    return 0;
}

// The file offset of the resource data entry (address, size, code page, reserved) of
// a bitmap: the resource tree's type 2, the name `id`, the first language.
size_t bitmap_data_entry(const std::vector<uint8_t>& pe, uint16_t id)
{
    const size_t header = read_le32(pe, 0x3c);
    const uint32_t resources_rva = read_le32(pe, header + 24 + 96 + 2 * 8); // data directory 2
    const size_t root = file_offset(pe, resources_rva);
    // The entry for `wanted` in the directory at `directory`, or the first one.
    auto entry = [&](size_t directory, std::optional<uint32_t> wanted) -> uint32_t {
        const size_t count = read_le16(pe, directory + 12) + read_le16(pe, directory + 14);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = directory + 16 + i * 8;
            if (!wanted || read_le32(pe, at) == *wanted)
                return read_le32(pe, at + 4) & 0x7fffffff;
        }
        ADD_FAILURE() << "no resource entry " << wanted.value_or(0);
        return 0;
    };
    const size_t names = root + entry(root, 2);
    const size_t languages = root + entry(names, id);
    return root + entry(languages, std::nullopt);
}

TEST(Win32ModuleFile, RefusesBitmapResourcesOutsideTheImageUnderWine)
{
    ASSERT_TRUE(std::filesystem::exists(WIN32_TEST_MODULE)) << "build the win32 preset first";
    std::ifstream stream(WIN32_TEST_MODULE, std::ios::binary);
    const std::vector<uint8_t> module(std::istreambuf_iterator<char>(stream), {});
    const size_t data_entry = bitmap_data_entry(module, 100);
    const size_t header = read_le32(module, 0x3c);
    const uint32_t image_size = read_le32(module, header + 24 + 56); // SizeOfImage
    const uint32_t bitmap_size = read_le32(module, data_entry + 4);
    const struct {
        const char* name;
        uint32_t offset;
        uint32_t size;
    } cases[] = {
        {"outside", 0x7ff00000, bitmap_size},
        {"runs_past", image_size - 16, bitmap_size},
        {"two_gigabytes", read_le32(module, data_entry), 0x80000000},
    };
    const std::filesystem::path dir = std::filesystem::path(TEST_WORK_DIR) / "damaged_resources";
    std::filesystem::create_directories(dir);
    std::string args;
    std::string expected;
    for (const auto& c : cases) {
        std::vector<uint8_t> damaged = module;
        store_le(damaged.data() + data_entry, c.offset, 4);
        store_le(damaged.data() + data_entry + 4, c.size, 4);
        const std::filesystem::path path = dir / (std::string(c.name) + ".gau");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                                    static_cast<std::streamsize>(damaged.size()));
        const std::string windows_path = "Z:" + path.string();
        args += " " + shell_quote(windows_path);
        expected += "module " + std::string(c.name) + "\ngauge test_alpha 700\ngauge test_beta 700\n"
                    "error " + windows_path + ": bitmap 100: resource data of " + std::to_string(c.size) +
                    " bytes at offset " + std::to_string(c.offset) + " lies outside the module's " +
                    std::to_string(image_size) + "-byte image\n"
                    "bitmap 101 5x3 8-bit ffffff\n" + windows_path + ": no bitmap resource 102\n";
    }
    const CommandOutput report = run_under_wine(wine, WIN32_MODULE_REPORT, args);
    EXPECT_EQ(report.exit_code, 0) << wine_failure(report);
    std::string output = report.out;
    std::erase(output, '\r');
    EXPECT_EQ(output, expected);
}

} // namespace
