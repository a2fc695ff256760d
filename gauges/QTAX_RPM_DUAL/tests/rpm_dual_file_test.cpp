// The built tachometer module files: exports, version resource and bitmaps.
#include <gtest/gtest.h>

#include "module_file_checks.h"

namespace {

// Both the native and the Windows build are checked against this one record. Each bitmap entry
// starts with its resource id, and every entry ends in the 8 that the bitmap test's name refers
// to.
const ShippedModule tachometer = {
    .native = NATIVE_MODULE,
    .windows = WIN32_MODULE,
    .art_dir = ART_DIR,
    .description = "FS98 Gauge",
    .version_text = "1.0",
    .version_numbers = "1, 0, 0, 0",
    .bitmaps = {{255, 302, 302, 8}, {4096, 90, 11, 8}, {4112, 24, 61, 8}, {4128, 27, 62, 8}},
};

TEST(RpmDualModuleFile, BothBuildsExportExactlyLinkageAndImportTable)
{
    expect_exactly_the_two_exports(tachometer);
}

TEST(RpmDualModuleFile, BothBuildsCarryTheFs98VersionResource)
{
    expect_same_resources_and_version(tachometer);
}

TEST(RpmDualModuleFile, BothBuildsCarryTheFourPaintedBitmapsAt8Bits)
{
    expect_the_painted_bitmaps(tachometer);
}

} // namespace
