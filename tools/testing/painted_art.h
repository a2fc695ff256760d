// A module's painted bitmaps as its painter wrote them: the manifest (bitmaps.txt,
// written from the module's bitmap list) and the files it names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "gauge_test.h"
#include "geometry.h"

struct ManifestBitmap {
    int32_t id;
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
};

// The lines of ART_DIR/bitmaps.txt: "id width height bits_per_pixel", '#' comments.
Result<std::vector<ManifestBitmap>> read_art_manifest(const std::filesystem::path& art_dir);

// Every bitmap of the manifest, read back from <id>.bmp; a file whose size or depth
// is not the manifest's is an error.
Result<std::map<int32_t, RgbImage>> read_painted_art(const std::filesystem::path& art_dir);

// A gauge with its painted bitmaps beside it, every one of them `bits_per_pixel`
// deep (24, or 8 for palettised art) as the manifest lists it.
class PaintedGaugeTest : public GaugeTest {
protected:
    PaintedGaugeTest(std::filesystem::path module_file, std::string gauge_name, std::filesystem::path art_dir,
                     int bits_per_pixel);
    void SetUp() override;

    // The painted bitmap an element of the stored chain draws.
    const RgbImage& art_of(size_t chain_index) const;

    std::vector<Element*> chain; // the stored chain
    std::vector<ManifestBitmap> manifest;
    std::map<int32_t, RgbImage> art;

private:
    std::filesystem::path m_art_dir;
    int m_bits_per_pixel;
};

// The pixel a point of the image lies in.
Rgb pixel_at(const RgbImage& image, Point point);
// "r,g,b" for failure messages.
std::string rgb_text(Rgb colour);
// Whether a pixel within `radius` pixels of (x, y) passes `test`.
bool any_pixel_near(const RgbImage& image, int x, int y, int radius, bool (*test)(Rgb));

// Where a part painted with paint_cast_part (cast_part.h) lies: its bitmap's corner on
// the case, and a point of its flat top in its own pixels with how far the top reaches
// about it.
struct CastPartPlace {
    int x = 0;
    int y = 0;
    int middle_x = 0;
    int middle_y = 0;
    int top_radius = 0;
};

// The part against its case bitmap, along the diagonal through its middle: a mottled top
// (spread by 8 levels or more), a highlight on its edge towards the upper left and none
// on the far side, and beyond its lower right edge a shadow on the case that takes at
// least half the light where it is deepest and fades out from there.
void expect_cast_part_on_case(const RgbImage& part, const RgbImage& case_image, CastPartPlace place);
