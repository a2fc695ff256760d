// The wine_batch fixture: the Windows side of every Wine test (wine_cases.h) in one
// start of panelhost.exe under Wine, whose outputs the comparisons then read. A Wine
// start costs seconds to minutes where qemu runs Wine's 32-bit half; the commands
// cost milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "run_command.h"
#include "wine_cases.h"

namespace {

const WineSession wine = {WINE_COMMAND, WINE_DISPLAY_FILE};

TEST(WineBatch, RunsTheWindowsSideOfEveryTestInOneWineStart)
{
    std::filesystem::remove_all(wine_batch_dir());
    std::filesystem::create_directories(wine_batch_dir());
    ASSERT_TRUE(write_damaged_resources()) << "cannot read the Windows test module in " << WIN32_TEST_MODULE_DIR;
    std::string error;
    const std::string batch = wine_batch_text(error);
    ASSERT_FALSE(batch.empty()) << error;
    std::ofstream(wine_batch_file(), std::ios::binary) << batch;

    const CommandOutput run = run_under_wine(wine, std::string(WIN32_DIST_DIR) + "/panelhost.exe",
                                             shell_quote("batch") + " " + shell_quote("Z:" + wine_batch_file().string()));
    std::ofstream(wine_batch_dir() / "batch.out", std::ios::binary) << run.out;
    // Every line ran and said how it ended; which ended well is for each comparison.
    const auto commands = std::count(batch.begin(), batch.end(), '\n') - 1;
    const auto statuses = std::count(run.out.begin(), run.out.end(), '\n');
    ASSERT_EQ(statuses, commands) << wine_failure(run) << "\n" << run.out;
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << wine_failure(run);
}

} // namespace
