// The built module files, checked with each platform's own binutils.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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

std::set<std::string> elf_exports(const std::string& path)
{
    std::set<std::string> names;
    const std::string listing = run("nm -D --defined-only '" + path + "'");
    const std::regex line(R"(^[0-9a-f]+ [A-Za-z] (\S+)$)");
    std::smatch match;
    std::istringstream lines(listing);
    for (std::string text; std::getline(lines, text);)
        if (std::regex_match(text, match, line))
            names.insert(match[1]);
    return names;
}

std::set<std::string> pe_exports(const std::string& dump)
{
    std::set<std::string> names;
    const auto table = dump.find("[Ordinal/Name Pointer] Table");
    if (table == std::string::npos)
        return names;
    const std::regex entry(R"(\[\s*\d+\] (\S+))");
    std::istringstream lines(dump.substr(table));
    std::string heading;
    std::getline(lines, heading);
    for (std::string text; std::getline(lines, text) && !text.empty();) {
        std::smatch match;
        if (std::regex_search(text, match, entry))
            names.insert(match[1]);
    }
    return names;
}

const std::set<std::string> the_two_exports = {"Linkage", "ImportTable"};

TEST(ModuleFile, NativeModuleIsAnElfObjectExportingExactlyTheTwoRecords)
{
    ASSERT_TRUE(std::filesystem::exists(NATIVE_TEST_MODULE));
    EXPECT_NE(run("objdump -f '" NATIVE_TEST_MODULE "'").find("elf64-x86-64"), std::string::npos);
    EXPECT_EQ(elf_exports(NATIVE_TEST_MODULE), the_two_exports);
}

TEST(ModuleFile, WindowsModuleIsAPe32DllExportingExactlyTheTwoRecords)
{
    ASSERT_TRUE(std::filesystem::exists(WIN32_TEST_MODULE)) << "build the win32 preset first";
    const std::string dump = run("i686-w64-mingw32-objdump -p '" WIN32_TEST_MODULE "'");
    EXPECT_NE(dump.find("file format pei-i386"), std::string::npos);
    EXPECT_NE(dump.find("Magic\t\t\t010b\t(PE32)"), std::string::npos);
    EXPECT_EQ(pe_exports(dump), the_two_exports);
    // Linked statically against the compiler runtime: only system DLLs are imported.
    const std::regex import(R"(DLL Name: (\S+))");
    for (std::sregex_iterator it(dump.begin(), dump.end(), import), end; it != end; ++it) {
        const std::string dll = (*it)[1];
        EXPECT_EQ(dll.find("libgcc"), std::string::npos) << dll;
        EXPECT_EQ(dll.find("libstdc++"), std::string::npos) << dll;
        EXPECT_EQ(dll.find("libwinpthread"), std::string::npos) << dll;
    }
}

TEST(ModuleFile, BothBuildsCarryTheSameResources)
{
    const std::string work = testing::TempDir() + "/module_file_test";
    std::filesystem::create_directories(work);
    run("objcopy --dump-section .gauge_res='" + work + "/native.res' '" NATIVE_TEST_MODULE "' '" + work + "/copy.gau'");
    // A PE file keeps no memory flags on its resources; everything else must match.
    const std::string native = std::regex_replace(
        run("i686-w64-mingw32-windres -J res -O rc -i '" + work + "/native.res'"),
        std::regex(" MOVEABLE PURE DISCARDABLE"), "");
    const std::string windows = run("i686-w64-mingw32-windres -J coff -O rc -i '" WIN32_TEST_MODULE "'");

    EXPECT_EQ(native, windows);
    EXPECT_NE(windows.find("FileDescription\", \"Flight Simulator 2000 Gauge\""), std::string::npos) << windows;
    EXPECT_NE(windows.find("FileVersion\", \"1.0.0\""), std::string::npos);
    EXPECT_NE(windows.find("FILEVERSION 1, 0, 0, 0"), std::string::npos);
    EXPECT_NE(windows.find("100 2 /* RT_BITMAP */"), std::string::npos);
    EXPECT_NE(windows.find("101 2 /* RT_BITMAP */"), std::string::npos);
}

} // namespace
