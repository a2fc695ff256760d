// The Windows module file, run under Wine: module_report.exe (built in the win32
// preset) loads the Windows build of the test module with the host core and prints
// what it read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
    std::erase(output, '\r');
    return output;
}

TEST(Win32ModuleFile, ReadsTheWindowsTestModuleUnderWine)
{
    ASSERT_TRUE(std::filesystem::exists(WIN32_MODULE_REPORT)) << "build the win32 preset first";
    ASSERT_TRUE(std::filesystem::exists(WIN32_TEST_MODULE)) << "build the win32 preset first";
    const std::filesystem::path work = std::filesystem::path(TEST_WORK_DIR) / "wine";
    std::filesystem::create_directories(work);

    // Wine's drive Z: is the root of the Linux file system. The test's environment
    // names the Wine prefix.
    const std::string module = "Z:" WIN32_TEST_MODULE;
    const std::string output = run("wine '" WIN32_MODULE_REPORT "' '" + module + "' 2>'" + (work / "stderr.txt").string() + "'");

    EXPECT_EQ(output, "module testpair\n"
                      "gauge test_alpha 700\n"
                      "gauge test_beta 700\n"
                      "bitmap 100 8x6 24-bit ff0000\n"
                      "bitmap 101 5x3 8-bit ffffff\n" +
                          module + ": no bitmap resource 102\n");
}

} // namespace
