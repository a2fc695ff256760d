// The built cdipair module files: exports, version resource and bitmaps.
#include <gtest/gtest.h>

#include "module_file_checks.h"

namespace {

// Both builds are checked against this one description: the native and Windows module files, the
// folder the painted bitmaps come from, the version resource strings, and twelve bitmaps given as
// id, width, height and bits per pixel. For example, 272 is the 19 by 167 course index.
const ShippedModule course_deviation_indicators = {
    .native = NATIVE_MODULE,
    .windows = WIN32_MODULE,
    .art_dir = ART_DIR,
    .description = "Flight Simulator 2000 Gauge",
    .version_text = "1.0.0",
    .version_numbers = "1, 0, 0, 0",
    .bitmaps = {{256, 256, 256, 24}, {259, 29, 10, 24}, {262, 41, 41, 24}, {265, 5, 137, 24},
                {268, 225, 226, 24}, {272, 19, 167, 24}, {281, 156, 156, 24}, {284, 10, 29, 24},
                {287, 138, 5, 24}, {291, 156, 156, 24}, {294, 26, 18, 24}, {297, 26, 18, 24}},
};

// The module may export exactly two symbols, the linkage and the import table, and this holds for
// both builds.
TEST(CdipairModuleFile, BothBuildsExportExactlyLinkageAndImportTable)
{
    expect_exactly_the_two_exports(course_deviation_indicators);
}

TEST(CdipairModuleFile, BothBuildsCarryTheFs2000VersionResource)
{
    expect_same_resources_and_version(course_deviation_indicators);
}

TEST(CdipairModuleFile, BothBuildsCarryTheTwelvePaintedBitmapsAt24Bits)
{
    expect_the_painted_bitmaps(course_deviation_indicators);
}

} // namespace
