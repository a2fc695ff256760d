// The Windows module file, run under Wine: module_report.exe (built in the win32
// preset) loads the Windows build of the test module with the host core and prints
// what it read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_command.h"

namespace {

TEST(Win32ModuleFile, ReadsTheWindowsTestModuleUnderWine)
{
    ASSERT_TRUE(std::filesystem::exists(WIN32_MODULE_REPORT)) << "build the win32 preset first";
    ASSERT_TRUE(std::filesystem::exists(WIN32_TEST_MODULE)) << "build the win32 preset first";
    // Wine's drive Z: is the root of the Linux file system. The test's environment
    // names the Wine prefix.
    const std::string module = "Z:" WIN32_TEST_MODULE;
    const CommandOutput report = run_command("wine '" WIN32_MODULE_REPORT "' '" + module + "'");
    EXPECT_EQ(report.exit_code, 0) << report.err;
    std::string output = report.out;
    std::erase(output, '\r');

    EXPECT_EQ(output, "module testpair\n"
                      "gauge test_alpha 700\n"
                      "gauge test_beta 700\n"
                      "bitmap 100 8x6 24-bit ff0000\n"
                      "bitmap 101 5x3 8-bit ffffff\n" +
                          module + ": no bitmap resource 102\n");
}

} // namespace
