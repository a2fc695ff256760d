// The built test module files, checked with each platform's own binutils.
#include <gtest/gtest.h>

#include "module_file_checks.h"

namespace {

// Both builds must carry bitmaps 100 (8 by 6, 24-bit) and 101 (5 by 3, 8-bit). version_numbers is
// written the way windres prints FILEVERSION.
const ShippedModule test_module = {
    .native = NATIVE_TEST_MODULE,
    .windows = WIN32_TEST_MODULE,
    .art_dir = TEST_MODULE_BITMAPS,
    .description = "Flight Simulator 2000 Gauge",
    .version_text = "1.0.0",
    .version_numbers = "1, 0, 0, 0",
    .bitmaps = {{100, 8, 6, 24}, {101, 5, 3, 8}},
};

// Each test runs one shared check against this module.
TEST(ModuleFile, BothBuildsExportExactlyLinkageAndImportTable)
{
    expect_exactly_the_two_exports(test_module);
}

TEST(ModuleFile, BothBuildsCarryTheSameResourcesAndVersion)
{
    expect_same_resources_and_version(test_module);
}

TEST(ModuleFile, BothBuildsCarryTheBitmapFiles)
{
    expect_the_painted_bitmaps(test_module);
}

} // namespace
