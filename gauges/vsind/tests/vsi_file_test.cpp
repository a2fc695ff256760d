// The built vertical speed indicator module files: exports, version resource and bitmaps.
#include <gtest/gtest.h>

#include "module_file_checks.h"

namespace {

// Both builds of the module and what each must carry. Each bitmap row gives id, width, height and
// bits per pixel, in the order of the art's table: bezel, unlit and lit dial, unlit and lit
// needle.
const ShippedModule vertical_speed = {
    .native = NATIVE_MODULE,
    .windows = WIN32_MODULE,
    .art_dir = ART_DIR,
    .description = "Flight Simulator 2000 Gauge",
    .version_text = "1.0.0",
    .version_numbers = "1, 0, 0, 0",
    .bitmaps = {{4096, 355, 355, 24}, {4101, 304, 304, 24}, {4112, 304, 304, 24}, {4117, 186, 20, 24}, {4128, 186, 20, 24}},
};

TEST(VsiModuleFile, BothBuildsExportExactlyLinkageAndImportTable)
{
    expect_exactly_the_two_exports(vertical_speed);
}

TEST(VsiModuleFile, BothBuildsCarryTheFs2000VersionResource)
{
    expect_same_resources_and_version(vertical_speed);
}

// The art paints at the geometry header's sizes, so changing one of them means changing its row
// above too.
TEST(VsiModuleFile, BothBuildsCarryTheFivePaintedBitmapsAt24Bits)
{
    expect_the_painted_bitmaps(vertical_speed);
}

} // namespace
