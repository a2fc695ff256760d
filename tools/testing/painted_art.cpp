#include "painted_art.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

Result<std::vector<ManifestBitmap>> read_art_manifest(const std::filesystem::path& art_dir)
{
    const std::filesystem::path file = art_dir / "bitmaps.txt";
    std::ifstream in(file);
    if (!in)
        return Error{file.string() + ": cannot open"};
    std::vector<ManifestBitmap> bitmaps;
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        ManifestBitmap bitmap = {};
        std::string rest;
        if (!(words >> bitmap.id >> bitmap.width >> bitmap.height >> bitmap.bits_per_pixel) || (words >> rest))
            return Error{file.string() + ":" + std::to_string(line_number) + ": expected 'id width height bits_per_pixel'"};
        bitmaps.push_back(bitmap);
    }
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
        if (image.width != want.width || image.height != want.height || read.bits_per_pixel != want.bits_per_pixel)
            return Error{file.string() + ": " + std::to_string(image.width) + "x" + std::to_string(image.height) + " at " +
                         std::to_string(read.bits_per_pixel) + " bits, the manifest says " + std::to_string(want.width) +
                         "x" + std::to_string(want.height) + " at " + std::to_string(want.bits_per_pixel)};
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
    if (HasFatalFailure())
        return;
    chain = stored_chain();
    auto listed = read_art_manifest(m_art_dir);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    manifest = std::move(listed.value());
    for (const ManifestBitmap& bitmap : manifest)
        EXPECT_EQ(bitmap.bits_per_pixel, m_bits_per_pixel) << "bitmap " << bitmap.id;
    auto painted = read_painted_art(m_art_dir);
    ASSERT_TRUE(painted.ok()) << painted.error().message;
    art = std::move(painted.value());
}

const RgbImage& PaintedGaugeTest::art_of(size_t chain_index) const
{
    return art.at(chain.at(chain_index)->bitmap_id);
}

Rgb pixel_at(const RgbImage& image, Point point)
{
    return image.at(static_cast<int>(std::floor(point.x)), static_cast<int>(std::floor(point.y)));
}

std::string rgb_text(Rgb colour)
{
    return std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b);
}

bool any_pixel_near(const RgbImage& image, int x, int y, int radius, bool (*test)(Rgb))
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius && x + dx >= 0 && x + dx < image.width && y + dy >= 0 &&
                y + dy < image.height && test(image.at(x + dx, y + dy)))
                return true;
    return false;
}
