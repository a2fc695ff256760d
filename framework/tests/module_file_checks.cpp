/*
 * Helpers that run binutils commands, parse their text output with regexes and turn the results
 * into gtest expectations. A failing command is reported through run_tool but still yields its
 * output, so callers carry on with text that may be empty. The resource checks write each build's
 * resources to .res files in a folder of the running test's own. They then either compare
 * windres's rc rendering of the two builds or parse the raw .res files and hold each bitmap
 * against its painted .bmp file.
 */
#include "module_file_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "bytes.h"
#include "resource_file.h"
#include "run_command.h"

std::string run_tool(const std::string& command)
{
    const CommandOutput output = run_command(command);
    // EXPECT rather than ASSERT: a failing command marks the test failed yet still returns its
    // output, and the caller goes on.
    EXPECT_EQ(output.exit_code, 0) << command << "\n" << output.err;
    return output.out;
}

std::vector<uint8_t> read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that can't be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> elf_exports(const std::string& module)
{
    std::set<std::string> names;
    // nm prints "address type name", and whole-line matching keeps only such lines:
    // "0000000000004020 D Linkage" gives Linkage.
    const std::regex line(R"(^[0-9a-f]+ [A-Za-z] (\S+)$)");
    std::istringstream lines(run_tool("nm -D --defined-only '" + module + "'"));
    for (std::string text; std::getline(lines, text);)
        if (std::smatch match; std::regex_match(text, match, line))
            names.insert(match[1]);
    return names;
}

namespace {

std::string pe_dump(const std::string& module)
{
    return run_tool("i686-w64-mingw32-objdump -p '" + module + "'");
}

std::set<std::string> export_table_names(const std::string& dump)
{
    std::set<std::string> names;
    const auto table = dump.find("[Ordinal/Name Pointer] Table");
    // With no export table the set comes back empty, which the callers' comparison then fails.
    if (table == std::string::npos)
        return names;
    std::istringstream lines(dump.substr(table));
    std::string heading;
    // Skips the heading line. The table ends at the first empty line, and each entry such as "[
    // 0] Linkage" gives its name.
    std::getline(lines, heading);
    const std::regex entry(R"(\[\s*\d+\] (\S+))");
    for (std::string text; std::getline(lines, text) && !text.empty();)
        if (std::smatch match; std::regex_search(text, match, entry))
            names.insert(match[1]);
    return names;
}

// A folder of the running test's own, since tests run side by side.
std::string work_dir(const std::string& module)
{
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // The folder is temp/module_file_checks/<stem>/<suite>.<test>. create_directories leaves a
    // folder that already exists as it is.
    const std::string dir = testing::TempDir() + "/module_file_checks/" + std::filesystem::path(module).stem().string() + "/" +
                            test->test_suite_name() + "." + test->name();
    std::filesystem::create_directories(dir);
    return dir;
}

// The native module's .gauge_res section, written to a .res file.
std::string native_res_file(const std::string& module)
{
    const std::string dir = work_dir(module);
    // Given no output file, objcopy rewrites its input in place, so a throwaway copy goes into the
    // work folder and the module is left untouched. Only native.res is used.
    run_tool("objcopy --dump-section .gauge_res='" + dir + "/native.res' '" + module + "' '" + dir + "/copy.gau'");
    return dir + "/native.res";
}

// The Windows module's resources, written to a .res file.
std::string windows_res_file(const std::string& module)
{
    const std::string dir = work_dir(module);
    // -J coff reads the PE file's resources and -O res writes them as a .res file, the same form
    // as the native one.
    run_tool("i686-w64-mingw32-windres -J coff -O res -i '" + module + "' -o '" + dir + "/windows.res'");
    return dir + "/windows.res";
}

} // namespace

std::set<std::string> pe_exports(const std::string& module)
{
    return export_table_names(pe_dump(module));
}

void expect_exactly_the_two_exports(const ShippedModule& module)
{
    const std::set<std::string> the_two = {"Linkage", "ImportTable"};
    ASSERT_TRUE(std::filesystem::exists(module.native)) << module.native;
    ASSERT_TRUE(std::filesystem::exists(module.windows)) << "build the win32 preset first: " << module.windows;
    EXPECT_NE(run_tool("objdump -f '" + module.native + "'").find("elf64-x86-64"), std::string::npos);
    EXPECT_EQ(elf_exports(module.native), the_two);

    const std::string dump = pe_dump(module.windows);
    EXPECT_NE(dump.find("file format pei-i386"), std::string::npos);
    // 010b is the PE32 optional-header magic, which tells a 32-bit image from a PE32+ one.
    EXPECT_NE(dump.find("Magic\t\t\t010b\t(PE32)"), std::string::npos);
    EXPECT_EQ(export_table_names(dump), the_two);
    const std::regex import(R"(DLL Name: (\S+))");
    // Every "DLL Name:" line of the import dump is checked, so no imported DLL may be a compiler
    // runtime.
    for (std::sregex_iterator it(dump.begin(), dump.end(), import), end; it != end; ++it) {
        const std::string dll = (*it)[1];
        EXPECT_EQ(dll.find("libgcc"), std::string::npos) << dll;
        EXPECT_EQ(dll.find("libstdc++"), std::string::npos) << dll;
        EXPECT_EQ(dll.find("libwinpthread"), std::string::npos) << dll;
    }
}

void expect_same_resources_and_version(const ShippedModule& module)
{
    ASSERT_TRUE(std::filesystem::exists(module.windows)) << "build the win32 preset first: " << module.windows;
    // A PE file keeps no memory flags on its resources; everything else must match.
    const std::string native = std::regex_replace(
        run_tool("i686-w64-mingw32-windres -J res -O rc -i '" + native_res_file(module.native) + "'"),
        std::regex(" MOVEABLE PURE DISCARDABLE"), "");
    const std::string windows = run_tool("i686-w64-mingw32-windres -J coff -O rc -i '" + module.windows + "'");
    EXPECT_EQ(native, windows);
    EXPECT_NE(windows.find("FileDescription\", \"" + module.description + "\""), std::string::npos) << windows.substr(0, 2000);
    EXPECT_NE(windows.find("FileVersion\", \"" + module.version_text + "\""), std::string::npos);
    EXPECT_NE(windows.find("FILEVERSION " + module.version_numbers + "\n"), std::string::npos);
}

void expect_the_painted_bitmaps(const ShippedModule& module)
{
    ASSERT_TRUE(std::filesystem::exists(module.windows)) << "build the win32 preset first: " << module.windows;
    for (const std::string& res_file : {native_res_file(module.native), windows_res_file(module.windows)}) {
        SCOPED_TRACE(res_file);
        const std::vector<uint8_t> res = read_file(res_file);
        auto entries = parse_res(res, res_file);
        ASSERT_TRUE(entries.ok()) << entries.error().message;
        const auto bitmaps = bitmap_resources(entries.value());
        // Equal counts, together with finding each wanted id, mean there are no extra bitmaps.
        ASSERT_EQ(bitmaps.size(), module.bitmaps.size());
        for (const ExpectedBitmap& want : module.bitmaps) {
            SCOPED_TRACE("bitmap " + std::to_string(want.id));
            const auto found = bitmaps.find(want.id);
            ASSERT_NE(found, bitmaps.end());
            const std::span<const uint8_t> info = found->second;
            // 40 bytes is the size of a BITMAPINFOHEADER. Width, height and bit count are its
            // little-endian fields at offsets 4, 8 and 14.
            ASSERT_GE(info.size(), 40u);
            EXPECT_EQ(static_cast<int32_t>(read_le32(info, 4)), want.width);
            EXPECT_EQ(static_cast<int32_t>(read_le32(info, 8)), want.height);
            EXPECT_EQ(read_le16(info, 14), static_cast<uint16_t>(want.bits_per_pixel));
            // The resource is the painted file without its 14-byte file header.
            const std::vector<uint8_t> file = read_file(module.art_dir + "/" + std::to_string(want.id) + ".bmp");
            ASSERT_GT(file.size(), 14u);
            // The four-iterator std::equal also requires equal lengths, so the resource must be
            // exactly the file's bytes from offset 14 on.
            EXPECT_TRUE(std::equal(info.begin(), info.end(), file.begin() + 14, file.end()));
        }
    }
}
