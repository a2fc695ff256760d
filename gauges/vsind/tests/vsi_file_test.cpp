// The built module files: their exports, their version resource and the bitmaps both
// builds carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resource_file.h"

namespace {

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

std::vector<uint8_t> read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int32_t get32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24);
}

uint16_t get16(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

const std::set<std::string> the_two_exports = {"Linkage", "ImportTable"};

TEST(VsiModuleFile, NativeModuleExportsExactlyTheTwoRecords)
{
    ASSERT_TRUE(std::filesystem::exists(NATIVE_MODULE));
    std::set<std::string> names;
    const std::regex line(R"(^[0-9a-f]+ [A-Za-z] (\S+)$)");
    std::istringstream lines(run("nm -D --defined-only '" NATIVE_MODULE "'"));
    for (std::string text; std::getline(lines, text);)
        if (std::smatch match; std::regex_match(text, match, line))
            names.insert(match[1]);
    EXPECT_EQ(names, the_two_exports);
}

TEST(VsiModuleFile, WindowsModuleIsAPe32DllExportingExactlyTheTwoRecords)
{
    ASSERT_TRUE(std::filesystem::exists(WIN32_MODULE)) << "build the win32 preset first";
    const std::string dump = run("i686-w64-mingw32-objdump -p '" WIN32_MODULE "'");
    EXPECT_NE(dump.find("Magic\t\t\t010b\t(PE32)"), std::string::npos);
    EXPECT_NE(dump.find("DLL"), std::string::npos);
    const auto table = dump.find("[Ordinal/Name Pointer] Table");
    ASSERT_NE(table, std::string::npos);
    std::set<std::string> names;
    std::istringstream lines(dump.substr(table));
    std::string heading;
    std::getline(lines, heading);
    const std::regex entry(R"(\[\s*\d+\] (\S+))");
    for (std::string text; std::getline(lines, text) && !text.empty();)
        if (std::smatch match; std::regex_search(text, match, entry))
            names.insert(match[1]);
    EXPECT_EQ(names, the_two_exports);
}

class VsiModuleResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(WIN32_MODULE)) << "build the win32 preset first";
        work = testing::TempDir() + "/vsi_file_test";
        std::filesystem::create_directories(work);
        native_res = work + "/native.res";
        windows_res = work + "/windows.res";
        run("objcopy --dump-section .gauge_res='" + native_res + "' '" NATIVE_MODULE "' '" + work + "/copy.gau'");
        run("i686-w64-mingw32-windres -J coff -O res -i '" WIN32_MODULE "' -o '" + windows_res + "'");
    }

    std::string work;
    std::string native_res;
    std::string windows_res;
};

TEST_F(VsiModuleResources, BothBuildsCarryTheFs2000VersionResource)
{
    // A PE file keeps no memory flags on its resources; everything else must match.
    const std::string native = std::regex_replace(run("i686-w64-mingw32-windres -J res -O rc -i '" + native_res + "'"),
                                                  std::regex(" MOVEABLE PURE DISCARDABLE"), "");
    const std::string windows = run("i686-w64-mingw32-windres -J coff -O rc -i '" WIN32_MODULE "'");
    EXPECT_EQ(native, windows);
    EXPECT_NE(windows.find("FileDescription\", \"Flight Simulator 2000 Gauge\""), std::string::npos)
        << windows.substr(0, 2000);
    EXPECT_NE(windows.find("FileVersion\", \"1.0.0\""), std::string::npos);
    EXPECT_NE(windows.find("FILEVERSION 1, 0, 0, 0"), std::string::npos);
}

struct ExpectedBitmap {
    int32_t id;
    int32_t width;
    int32_t height;
};

TEST_F(VsiModuleResources, BothBuildsCarryTheFivePaintedBitmapsAt24Bits)
{
    const ExpectedBitmap expected[] = {
        {4096, 355, 355}, {4101, 304, 304}, {4112, 304, 304}, {4117, 186, 20}, {4128, 186, 20},
    };
    for (const std::string& res_file : {native_res, windows_res}) {
        SCOPED_TRACE(res_file);
        const std::vector<uint8_t> res = read_file(res_file);
        auto entries = parse_res(res, res_file);
        ASSERT_TRUE(entries.ok()) << entries.error().message;
        const auto bitmaps = bitmap_resources(entries.value());
        ASSERT_EQ(bitmaps.size(), std::size(expected));
        for (const ExpectedBitmap& want : expected) {
            SCOPED_TRACE("bitmap " + std::to_string(want.id));
            const auto found = bitmaps.find(want.id);
            ASSERT_NE(found, bitmaps.end());
            const std::vector<uint8_t> info(found->second.begin(), found->second.end());
            ASSERT_GE(info.size(), 40u);
            EXPECT_EQ(get32(info, 4), want.width);
            EXPECT_EQ(get32(info, 8), want.height);
            EXPECT_EQ(get16(info, 14), 24u);
            // The resource is the painted file without its 14-byte file header.
            const std::vector<uint8_t> file = read_file(std::string(ART_DIR) + "/" + std::to_string(want.id) + ".bmp");
            ASSERT_GT(file.size(), 14u);
            EXPECT_TRUE(std::equal(info.begin(), info.end(), file.begin() + 14, file.end()));
        }
    }
}

} // namespace
