// The built module files: their exports and the resources both builds carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

uint32_t get16(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8;
}

uint32_t get32(const std::vector<uint8_t>& bytes, size_t at)
{
    return get16(bytes, at) | get16(bytes, at + 2) << 16;
}

// The resources of a compiled .res file with numeric type and name, keyed by
// {type, id}. Each entry: data size, header size, type, name, four more header
// fields, then the data, padded to four bytes.
std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> numbered_resources(const std::vector<uint8_t>& res)
{
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> out;
    size_t at = 0;
    while (at + 16 <= res.size()) {
        const uint32_t data_size = get32(res, at);
        const uint32_t header_size = get32(res, at + 4);
        if (get16(res, at + 8) == 0xffff && get16(res, at + 12) == 0xffff && at + header_size + data_size <= res.size()) {
            const auto data = res.begin() + static_cast<ptrdiff_t>(at + header_size);
            out[{get16(res, at + 10), get16(res, at + 14)}] = {data, data + data_size};
        }
        at = (at + header_size + data_size + 3) / 4 * 4;
    }
    return out;
}

const std::set<std::string> the_two_exports = {"Linkage", "ImportTable"};

TEST(ModuleFile, NativeModuleExportsExactlyTheTwoRecords)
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

TEST(ModuleFile, WindowsModuleIsAPe32DllExportingExactlyTheTwoRecords)
{
    ASSERT_TRUE(std::filesystem::exists(WIN32_MODULE)) << "build the win32 preset first";
    const std::string dump = run("i686-w64-mingw32-objdump -p '" WIN32_MODULE "'");
    EXPECT_NE(dump.find("Magic\t\t\t010b\t(PE32)"), std::string::npos);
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

class ModuleResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = testing::TempDir() + "/rpm_dual_file_test";
        std::filesystem::create_directories(work);
        native_res = work + "/native.res";
        run("objcopy --dump-section .gauge_res='" + native_res + "' '" NATIVE_MODULE "' '" + work + "/copy.gau'");
    }
    std::string work;
    std::string native_res;
};

TEST_F(ModuleResources, BothBuildsCarryTheFs98VersionResource)
{
    // A PE file keeps no memory flags on its resources; everything else must match.
    const std::string native = std::regex_replace(run("i686-w64-mingw32-windres -J res -O rc -i '" + native_res + "'"),
                                                  std::regex(" MOVEABLE PURE DISCARDABLE"), "");
    const std::string windows = run("i686-w64-mingw32-windres -J coff -O rc -i '" WIN32_MODULE "'");
    EXPECT_EQ(native, windows);
    EXPECT_NE(windows.find("FileDescription\", \"FS98 Gauge\""), std::string::npos) << windows.substr(0, 2000);
    EXPECT_NE(windows.find("FileVersion\", \"1.0\""), std::string::npos);
    EXPECT_NE(windows.find("FILEVERSION 1, 0, 0, 0"), std::string::npos);
}

struct ExpectedBitmap {
    uint32_t id;
    int32_t width;
    int32_t height;
};

TEST_F(ModuleResources, CarriesTheFourPaintedBitmapsAs8BitResources)
{
    constexpr uint32_t rt_bitmap = 2;
    const auto resources = numbered_resources(read_file(native_res));
    const ExpectedBitmap expected[] = {{255, 302, 302}, {4096, 90, 11}, {4112, 24, 61}, {4128, 27, 62}};
    size_t bitmaps = 0;
    for (const auto& [key, data] : resources)
        bitmaps += key.first == rt_bitmap;
    EXPECT_EQ(bitmaps, std::size(expected));
    for (const ExpectedBitmap& want : expected) {
        SCOPED_TRACE("bitmap " + std::to_string(want.id));
        const auto found = resources.find({rt_bitmap, want.id});
        ASSERT_NE(found, resources.end());
        const std::vector<uint8_t>& info = found->second;
        ASSERT_GE(info.size(), 40u);
        EXPECT_EQ(static_cast<int32_t>(get32(info, 4)), want.width);
        EXPECT_EQ(static_cast<int32_t>(get32(info, 8)), want.height);
        EXPECT_EQ(get16(info, 14), 8u);
        // The resource is the painted file without its 14-byte file header.
        const std::vector<uint8_t> file = read_file(std::string(ART_DIR) + "/" + std::to_string(want.id) + ".bmp");
        ASSERT_GT(file.size(), 14u);
        EXPECT_TRUE(std::equal(info.begin(), info.end(), file.begin() + 14, file.end()));
    }
}

} // namespace
