// The built turn coordinator module files: exports, version resource and bitmaps.
#include <gtest/gtest.h>

#include "module_file_checks.h"

namespace {

// Each bitmap entry gives a resource id, a width, a height and a bit depth. The ids are the ten
// that the art test loads, and 4103 has no entry. The two 348-square ids, 4096 and 4104, are the
// unlit case and the lit instrument.
const ShippedModule turn_coordinator = {
    .native = NATIVE_MODULE,
    .windows = WIN32_MODULE,
    .art_dir = ART_DIR,
    .description = "Flight Simulator 2000 Gauge",
    .version_text = "1.0.0",
    .version_numbers = "1, 0, 0, 0",
    .bitmaps = {{4096, 348, 348, 24}, {4097, 53, 52, 24}, {4098, 30, 42, 24}, {4099, 297, 297, 24},
                {4100, 210, 49, 24},  {4101, 22, 23, 24},  {4102, 297, 51, 24}, {4104, 348, 348, 24},
                {4105, 208, 49, 24},  {4106, 297, 51, 24}},
};

TEST(TurncoModuleFile, BothBuildsExportExactlyLinkageAndImportTable)
{
    expect_exactly_the_two_exports(turn_coordinator);
}

TEST(TurncoModuleFile, BothBuildsCarryTheFs2000VersionResource)
{
    expect_same_resources_and_version(turn_coordinator);
}

// The ten are the .bitmaps entries above, each checked at 24 bits.
TEST(TurncoModuleFile, BothBuildsCarryTheTenPaintedBitmapsAt24Bits)
{
    expect_the_painted_bitmaps(turn_coordinator);
}

} // namespace
