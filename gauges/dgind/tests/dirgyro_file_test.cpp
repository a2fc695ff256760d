// The built directional gyro module files: exports, version resource and bitmaps.
#include <gtest/gtest.h>

#include "module_file_checks.h"

namespace {

const ShippedModule directional_gyro = {
    .native = NATIVE_MODULE,
    .windows = WIN32_MODULE,
    .art_dir = ART_DIR,
    .description = "Flight Simulator 2000 Gauge",
    .version_text = "1.0.0",
    .version_numbers = "1, 0, 0, 0",
    .bitmaps = {{4096, 327, 317, 24}, {4099, 271, 271, 24}, {4102, 255, 255, 24}, {4103, 327, 317, 24},
                {4105, 255, 255, 24}, {4106, 327, 317, 24}, {4109, 49, 49, 24}, {4112, 327, 317, 24},
                {4114, 271, 271, 24}, {4116, 72, 70, 24}},
};

TEST(DirgyroModuleFile, BothBuildsExportExactlyLinkageAndImportTable)
{
    expect_exactly_the_two_exports(directional_gyro);
}

TEST(DirgyroModuleFile, BothBuildsCarryTheFs2000VersionResource)
{
    // Both builds are checked against the one description and version strings held in this record.
    expect_same_resources_and_version(directional_gyro);
}

TEST(DirgyroModuleFile, BothBuildsCarryTheTenPaintedBitmapsAt24Bits)
{
    // The record lists ten bitmaps, the count this test's name states.
    expect_the_painted_bitmaps(directional_gyro);
}

} // namespace
