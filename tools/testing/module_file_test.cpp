// Every module the build makes, checked as files: what both builds export, that they
// carry the same resources with the module's version resource, that the bitmaps are
// the painted (or hand-made) files its manifest lists, and that the host finds every
// bitmap its gauges name. The files are read with each platform's own binutils.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "bytes.h"
#include "painted_art.h"
#include "panel_host.h"
#include "resource_file.h"
#include "run_command.h"

namespace {

// One line of the build's list of modules (CHECKED_MODULES), tab-separated.
struct CheckedModule {
    std::string name;
    std::string native;  // the Linux build
    std::string windows; // the Windows build, made by the win32 preset
    std::string rc;      // its .rc file, which gives the version resource's values
    std::string art_dir; // its bitmaps and their bitmaps.txt
};

void PrintTo(const CheckedModule& module, std::ostream* out)
{
    *out << module.name;
}

std::vector<CheckedModule> checked_modules()
{
    std::vector<CheckedModule> modules;
    std::ifstream in(CHECKED_MODULES);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 5)
            modules.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    return modules;
}

// Runs a command and gives its standard output; a command that fails fails the test.
std::string run_tool(const std::string& command)
{
    const CommandOutput output = run_command(command);
    EXPECT_EQ(output.exit_code, 0) << command << "\n" << output.err;
    return output.out;
}

std::vector<uint8_t> read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The dynamic symbols a Linux module defines.
std::set<std::string> elf_exports(const std::string& module)
{
    std::set<std::string> names;
    const std::regex line(R"(^[0-9a-f]+ [A-Za-z] (\S+)$)");
    std::istringstream lines(run_tool("nm -D --defined-only " + shell_quote(module)));
    for (std::string text; std::getline(lines, text);)
        if (std::smatch match; std::regex_match(text, match, line))
            names.insert(match[1]);
    return names;
}

std::string pe_dump(const std::string& module)
{
    return run_tool("i686-w64-mingw32-objdump -p " + shell_quote(module));
}

// The names in a Windows module's export table.
std::set<std::string> export_table_names(const std::string& dump)
{
    std::set<std::string> names;
    const auto table = dump.find("[Ordinal/Name Pointer] Table");
    if (table == std::string::npos)
        return names;
    std::istringstream lines(dump.substr(table));
    std::string heading;
    std::getline(lines, heading);
    const std::regex entry(R"(\[\s*\d+\] (\S+))");
    for (std::string text; std::getline(lines, text) && !text.empty();)
        if (std::smatch match; std::regex_search(text, match, entry))
            names.insert(match[1]);
    return names;
}

// What the module's .rc file defines for its version resource.
struct VersionValues {
    std::string description;     // FileDescription
    std::string version_text;    // FileVersion
    std::string version_numbers; // FILEVERSION as windres prints it, "1, 0, 0, 0"
};

VersionValues version_values(const std::string& rc)
{
    std::ifstream in(rc);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto defined = [&](const std::string& name) {
        std::smatch match;
        const std::regex line("#define " + name + " ([^\n]*)");
        EXPECT_TRUE(std::regex_search(text, match, line)) << rc << " defines no " << name;
        return match.empty() ? std::string() : match[1].str();
    };
    auto unquoted = [](const std::string& value) { return std::regex_replace(value, std::regex("^\"|\"$"), ""); };
    return {unquoted(defined("GAUGE_DESCRIPTION")), unquoted(defined("GAUGE_FILE_VERSION_TEXT")),
            std::regex_replace(defined("GAUGE_FILE_VERSION"), std::regex(" *, *"), ", ")};
}

class GaugeModuleFile : public ::testing::TestWithParam<CheckedModule> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(module.native)) << module.native;
        ASSERT_TRUE(std::filesystem::exists(module.windows)) << "build the win32 preset first: " << module.windows;
    }

    // A folder of the running test's own, since tests run side by side.
    std::string work_dir() const
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        const std::string dir = testing::TempDir() + "/module_file_test/" + module.name + "/" + test->name();
        std::filesystem::create_directories(dir);
        return dir;
    }

    // The native module's .gauge_res section, written to a .res file.
    std::string native_res_file() const
    {
        const std::string dir = work_dir();
        run_tool("objcopy --dump-section .gauge_res=" + shell_quote(dir + "/native.res") + " " + shell_quote(module.native) +
                 " " + shell_quote(dir + "/copy.gau"));
        return dir + "/native.res";
    }

    // The Windows module's resources, written to a .res file.
    std::string windows_res_file() const
    {
        const std::string dir = work_dir();
        run_tool("i686-w64-mingw32-windres -J coff -O res -i " + shell_quote(module.windows) + " -o " +
                 shell_quote(dir + "/windows.res"));
        return dir + "/windows.res";
    }

    const CheckedModule& module = GetParam();
};

TEST_P(GaugeModuleFile, BothBuildsExportExactlyLinkageAndImportTable)
{
    const std::set<std::string> the_two = {"Linkage", "ImportTable"};
    EXPECT_NE(run_tool("objdump -f " + shell_quote(module.native)).find("elf64-x86-64"), std::string::npos);
    EXPECT_EQ(elf_exports(module.native), the_two);

    // A PE32 DLL that needs no compiler runtime beside it.
    const std::string dump = pe_dump(module.windows);
    EXPECT_NE(dump.find("file format pei-i386"), std::string::npos);
    EXPECT_NE(dump.find("Magic\t\t\t010b\t(PE32)"), std::string::npos);
    EXPECT_EQ(export_table_names(dump), the_two);
    const std::regex import(R"(DLL Name: (\S+))");
    for (std::sregex_iterator it(dump.begin(), dump.end(), import), end; it != end; ++it) {
        const std::string dll = (*it)[1];
        EXPECT_EQ(dll.find("libgcc"), std::string::npos) << dll;
        EXPECT_EQ(dll.find("libstdc++"), std::string::npos) << dll;
        EXPECT_EQ(dll.find("libwinpthread"), std::string::npos) << dll;
    }
}

TEST_P(GaugeModuleFile, BothBuildsCarryTheSameResourcesAndTheVersionOfTheRcFile)
{
    // A PE file keeps no memory flags on its resources; everything else must match.
    const std::string native = std::regex_replace(
        run_tool("i686-w64-mingw32-windres -J res -O rc -i " + shell_quote(native_res_file())),
        std::regex(" MOVEABLE PURE DISCARDABLE"), "");
    const std::string windows = run_tool("i686-w64-mingw32-windres -J coff -O rc -i " + shell_quote(module.windows));
    EXPECT_EQ(native, windows);
    const VersionValues version = version_values(module.rc);
    EXPECT_NE(windows.find("FileDescription\", \"" + version.description + "\""), std::string::npos) << windows.substr(0, 2000);
    EXPECT_NE(windows.find("FileVersion\", \"" + version.version_text + "\""), std::string::npos);
    EXPECT_NE(windows.find("FILEVERSION " + version.version_numbers + "\n"), std::string::npos);
}

TEST_P(GaugeModuleFile, BothBuildsCarryExactlyTheManifestsBitmapFiles)
{
    auto manifest = read_art_manifest(module.art_dir);
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    for (const std::string& res_file : {native_res_file(), windows_res_file()}) {
        SCOPED_TRACE(res_file);
        const std::vector<uint8_t> res = read_file(res_file);
        auto entries = parse_res(res, res_file);
        ASSERT_TRUE(entries.ok()) << entries.error().message;
        const auto bitmaps = bitmap_resources(entries.value());
        ASSERT_EQ(bitmaps.size(), manifest->size());
        for (const ManifestBitmap& want : manifest.value()) {
            SCOPED_TRACE("bitmap " + std::to_string(want.id));
            const auto found = bitmaps.find(want.id);
            ASSERT_NE(found, bitmaps.end());
            const std::span<const uint8_t> info = found->second;
            ASSERT_GE(info.size(), 40u);
            EXPECT_EQ(static_cast<int32_t>(read_le32(info, 4)), want.width);
            EXPECT_EQ(static_cast<int32_t>(read_le32(info, 8)), want.height);
            EXPECT_EQ(read_le16(info, 14), static_cast<uint16_t>(want.bits_per_pixel));
            // The resource is the file without its 14-byte file header.
            const std::vector<uint8_t> file = read_file(module.art_dir + "/" + std::to_string(want.id) + ".bmp");
            ASSERT_GT(file.size(), 14u);
            EXPECT_TRUE(std::equal(info.begin(), info.end(), file.begin() + 14, file.end()));
        }
    }
}

TEST_P(GaugeModuleFile, EveryGaugeStartsWithEveryBitmapItsElementsName)
{
    PanelHost host;
    auto loaded = host.load_module(module.native);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    ASSERT_FALSE(loaded.value()->gauges().empty());
    for (GaugeHeader* gauge : loaded.value()->gauges()) {
        SCOPED_TRACE(gauge->name);
        auto placed = host.place(*loaded.value(), gauge->name);
        ASSERT_TRUE(placed.ok()) << placed.error().message;
        const Status started = host.start(*placed.value());
        EXPECT_TRUE(started.ok()) << started.error().message;
    }
}

INSTANTIATE_TEST_SUITE_P(Every, GaugeModuleFile, ::testing::ValuesIn(checked_modules()),
                         [](const ::testing::TestParamInfo<CheckedModule>& param) { return param.param.name; });

} // namespace
