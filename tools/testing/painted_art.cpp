/*
 * Loads a module's painted bitmaps for gauge tests and checks them. read_art_manifest parses
 * bitmaps.txt into ManifestBitmap entries, and read_painted_art reads each listed <id>.bmp,
 * rejecting any whose size or depth differs from its entry. PaintedGaugeTest::SetUp runs after the
 * base gauge setup, takes the stored chain, then loads the manifest and the art, so art_of can map
 * a chain index through the element's bitmap id to its image. The free helpers sample and describe
 * pixels, and expect_cast_part_on_case walks the diagonal through a cast part's middle to check
 * its top, its highlight and the shadow it casts on the case image.
 */
#include "painted_art.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

Result<std::vector<ManifestBitmap>> read_art_manifest(const std::filesystem::path& art_dir)
{
    const std::filesystem::path file = art_dir / "bitmaps.txt";
    std::ifstream in(file);
    if (!in)
        return Error{file.string() + ": cannot open"};
    std::vector<ManifestBitmap> bitmaps;
    int line_number = 0;
    // Every line is counted, blank and comment lines included, so the reported number matches the
    // file's own line numbering.
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        ManifestBitmap bitmap = {};
        std::string rest;
        // Exactly four values must parse with nothing after them: '7 64 32 24' passes, '7 64 32'
        // fails on extraction, and '7 64 32 24 x' fails because rest reads 'x'.
        if (!(words >> bitmap.id >> bitmap.width >> bitmap.height >> bitmap.bits_per_pixel) || (words >> rest))
            return Error{file.string() + ":" + std::to_string(line_number) + ": expected 'id width height bits_per_pixel'"};
        bitmaps.push_back(bitmap);
    }
    // A manifest that is empty or holds only comments is an error, so callers never receive an
    // empty list.
    if (bitmaps.empty())
        return Error{file.string() + ": lists no bitmap"};
    return bitmaps;
}

Result<std::map<int32_t, RgbImage>> read_painted_art(const std::filesystem::path& art_dir)
{
    auto manifest = TRY(read_art_manifest(art_dir));
    std::map<int32_t, RgbImage> images;
    for (const ManifestBitmap& want : manifest) {
        const std::filesystem::path file = art_dir / (std::to_string(want.id) + ".bmp");
        BmpFile read = TRY(read_bmp(file));
        const RgbImage& image = read.image;
        // Size and depth are compared with the manifest entry, and the first mismatching file ends
        // the read, so later bitmaps are not opened.
        if (image.width != want.width || image.height != want.height || read.bits_per_pixel != want.bits_per_pixel)
            return Error{file.string() + ": " + std::to_string(image.width) + "x" + std::to_string(image.height) + " at " +
                         std::to_string(read.bits_per_pixel) + " bits, the manifest says " + std::to_string(want.width) +
                         "x" + std::to_string(want.height) + " at " + std::to_string(want.bits_per_pixel)};
        // emplace keeps the first image stored under an id, so for a duplicate id in the manifest
        // the first read stays in the map.
        images.emplace(want.id, image);
    }
    return images;
}

PaintedGaugeTest::PaintedGaugeTest(std::filesystem::path module_file, std::string gauge_name,
                                   std::filesystem::path art_dir, int bits_per_pixel)
    : GaugeTest(std::move(module_file), std::move(gauge_name)), m_art_dir(std::move(art_dir)),
      m_bits_per_pixel(bits_per_pixel)
{
}

void PaintedGaugeTest::SetUp()
{
    GaugeTest::SetUp();
    // Returns before reading anything, leaving chain, manifest and art empty.
    if (HasFatalFailure())
        return;
    chain = stored_chain();
    auto listed = read_art_manifest(m_art_dir);
    // On failure ASSERT_TRUE returns from SetUp with the manifest's error as the message, leaving
    // manifest and art empty.
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    manifest = std::move(listed.value());
    // A depth mismatch is a non-fatal EXPECT, so every bitmap of the wrong depth is reported and
    // setup still goes on to load the art.
    for (const ManifestBitmap& bitmap : manifest)
        EXPECT_EQ(bitmap.bits_per_pixel, m_bits_per_pixel) << "bitmap " << bitmap.id;
    // read_painted_art reads the manifest again itself; the copy kept in manifest is the one
    // checked above.
    auto painted = read_painted_art(m_art_dir);
    ASSERT_TRUE(painted.ok()) << painted.error().message;
    art = std::move(painted.value());
}

const RgbImage& PaintedGaugeTest::art_of(size_t chain_index) const
{
    // Both lookups use at(), so a chain index past the end, or a bitmap id missing from art,
    // throws std::out_of_range.
    return art.at(chain.at(chain_index)->bitmap_id);
}

Rgb pixel_at(const RgbImage& image, Point point)
{
    // Flooring maps a point to the pixel that contains it, negative coordinates included: x = -0.5
    // gives -1, where a plain cast would give 0.
    return image.at(static_cast<int>(std::floor(point.x)), static_cast<int>(std::floor(point.y)));
}

std::string rgb_text(Rgb colour)
{
    return std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b);
}

bool any_pixel_near(const RgbImage& image, int x, int y, int radius, bool (*test)(Rgb))
{
    // Scans the bounding square and keeps only offsets inside the disc, so radius 1 tests (x,y)
    // and its four neighbours, since the diagonals give 2 > 1. Pixels off the image are skipped,
    // and the first pixel that passes returns at once.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius && x + dx >= 0 && x + dx < image.width && y + dy >= 0 &&
                y + dy < image.height && test(image.at(x + dx, y + dy)))
                return true;
    return false;
}

void expect_cast_part_on_case(const RgbImage& part, const RgbImage& case_image, CastPartPlace place)
{
    // Integer mean of the three channels: (200,100,30) gives 110.
    const auto brightness = [](Rgb p) { return (p.r + p.g + p.b) / 3; };
    int lightest = 0;
    int darkest = 255;
    int top_sum = 0;
    int top_count = 0;
    const int r = place.top_radius;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            // Skipping the square's corners samples only the disc of top_radius about the middle
            // point, which is the part's flat top.
            if (dx * dx + dy * dy > r * r)
                continue;
            const int b = brightness(part.at(place.middle_x + dx, place.middle_y + dy));
            lightest = std::max(lightest, b);
            darkest = std::min(darkest, b);
            top_sum += b;
            ++top_count;
        }
    EXPECT_GE(lightest - darkest, 8) << "mottled";
    // The top's mean brightness is the baseline for both the highlight check and the far-side
    // check.
    const int top = top_sum / top_count;

    // From the upper left to the middle: the highlight on the edge towards the light.
    const int back = std::min(place.middle_x, place.middle_y);
    // The walk starts at i = back, which lands on row or column 0: a middle at (10,6) begins at
    // (4,0) and moves towards the middle.
    int highlight = 0;
    for (int i = back; i > 0; --i)
        highlight = std::max(highlight, brightness(part.at(place.middle_x - i, place.middle_y - i)));
    EXPECT_GE(highlight, top + 40) << "top " << top;

    // From the middle on: no highlight, then the shadow, the case's pixels darkened by a
    // share that grows smaller from its deepest point outwards.
    double deepest = 1.0;
    std::vector<double> after_deepest;
    // Walks down and right from the middle until either edge of the part.
    for (int x = place.middle_x, y = place.middle_y; x < part.width && y < part.height; ++x, ++y) {
        const Rgb p = part.at(x, y);
        EXPECT_LE(brightness(p), top + 10) << "at " << x << "," << y << ", away from the light";
        // The case pixel under this part pixel: part coordinates shifted by the part's corner on
        // the case.
        const Rgb under = case_image.at(place.x + x, place.y + y);
        // Key-black pixels on either image, and pixels no darker than the case beneath them, are
        // not shadow and are left out of the ratio.
        if (p == key_black || under == key_black || brightness(p) >= brightness(under))
            continue;
        // The share of the case's brightness kept: 40 over 100 gives 0.4.
        const double kept = static_cast<double>(brightness(p)) / brightness(under);
        // A new minimum clears the list, so after_deepest holds only the ratios seen past the
        // deepest point: 0.8, 0.4, 0.5, 0.7 leaves deepest 0.4 and after_deepest {0.5, 0.7}.
        if (kept < deepest) {
            deepest = kept;
            after_deepest.clear();
        } else {
            after_deepest.push_back(kept);
        }
    }
    // deepest starts at 1.0, so a diagonal with no darkened case pixel fails here.
    EXPECT_LE(deepest, 0.5) << "the shadow's deepest point";
    EXPECT_GE(after_deepest.size(), 2u) << "the shadow fades over pixels, not at once";
    // Ascending order means the kept share never drops after the deepest point, so the shadow
    // lightens as it goes outwards.
    EXPECT_TRUE(std::is_sorted(after_deepest.begin(), after_deepest.end())) << "the shadow fades out";
}
