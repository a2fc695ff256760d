// The painted bitmaps against the geometry the module's records fix: the needle
// tables point at the outer ends of the major marks, the patches are the face's own
// pixels, and pure black is only where nothing is drawn.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "bmp_file.h"
#include "geometry.h"
#include "services.h"

namespace {

bool is_marking(Rgb p)
{
    // White and red markings; the scale panel and the dial are far darker.
    return p.r >= 120;
}

bool is_red(Rgb p)
{
    return p.r >= 150 && p.g < 90 && p.b < 90;
}

bool is_white(Rgb p)
{
    return p.r >= 150 && p.g >= 150 && p.b >= 150;
}

Rgb pixel_at(const RgbImage& image, Point point)
{
    return image.at(static_cast<int>(std::floor(point.x)), static_cast<int>(std::floor(point.y)));
}

class PaintedArt : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto [id, image] : {std::pair{255, &face}, {4096, &needle}, {4112, &left_patch}, {4128, &right_patch}}) {
            Result<BmpFile> file = read_bmp(std::string(ART_DIR) + "/" + std::to_string(id) + ".bmp");
            ASSERT_TRUE(file.ok()) << file.error().message;
            ASSERT_EQ(file->bits_per_pixel, 8) << id;
            *image = file->image;
        }
        module = dlopen(NATIVE_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        const auto* linkage = static_cast<ModuleLinkage<1>*>(dlsym(module, "Linkage"));
        ASSERT_NE(linkage, nullptr);
        chain[0] = gauge_root(linkage->gauges[0]);
        for (int i = 1; i < 5; ++i)
            chain[i] = element_next(chain[i - 1]);
    }

    void TearDown() override
    {
        if (module != nullptr)
            dlclose(module);
    }

    const ElementNeedle* needle_at(int index) const { return reinterpret_cast<const ElementNeedle*>(chain[index]); }

    RgbImage face;
    RgbImage needle;
    RgbImage left_patch;
    RgbImage right_patch;
    void* module = nullptr;
    Element* chain[5] = {};
};

TEST_F(PaintedArt, MajorMarksEndOnTheNeedleTablePoints)
{
    for (int index : {1, 2}) {
        const ElementNeedle* table_needle = needle_at(index);
        const Point pivot = pixel_centre(table_needle->common.position.x, table_needle->common.position.y);
        for (uint32_t row = 0; row < table_needle->table_rows; ++row) {
            const NonlinearityTable& entry = table_needle->table[row];
            if (entry.value > 5000.0)
                continue;
            SCOPED_TRACE("needle " + std::to_string(index) + " value " + std::to_string(entry.value));
            const Point point = pixel_centre(entry.x, entry.y);
            bool marked_near = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (dx * dx + dy * dy <= 4 && is_marking(face.at(entry.x + dx, entry.y + dy)))
                        marked_near = true;
            EXPECT_TRUE(marked_near);
            const Point outward = unit(point - pivot);
            for (double beyond = 3.5; beyond <= 10.0; beyond += 0.5)
                EXPECT_FALSE(is_marking(pixel_at(face, point + outward * beyond))) << "at " << beyond << " px beyond";
        }
    }
}

TEST_F(PaintedArt, OnlyTheFortyMarksAreRed)
{
    for (int index : {1, 2}) {
        const ElementNeedle* table_needle = needle_at(index);
        const Point pivot = pixel_centre(table_needle->common.position.x, table_needle->common.position.y);
        for (uint32_t row = 0; row < table_needle->table_rows; ++row) {
            const NonlinearityTable& entry = table_needle->table[row];
            if (entry.value > 5000.0)
                continue;
            SCOPED_TRACE("needle " + std::to_string(index) + " value " + std::to_string(entry.value));
            const Point point = pixel_centre(entry.x, entry.y);
            const Point inward = unit(pivot - point);
            for (double along : {3.0, 6.0, 9.0}) {
                const Rgb p = pixel_at(face, point + inward * along);
                if (entry.value == 4000.0)
                    EXPECT_TRUE(is_red(p)) << along << " px in: " << int(p.r) << "," << int(p.g) << "," << int(p.b);
                else
                    EXPECT_TRUE(is_white(p)) << along << " px in: " << int(p.r) << "," << int(p.g) << "," << int(p.b);
            }
        }
    }
}

TEST_F(PaintedArt, PatchesAreTheFacesPixelsAtTheirPositions)
{
    for (auto [index, patch] : {std::pair{3, &right_patch}, {4, &left_patch}}) {
        const PixelPoint at = chain[index]->position;
        SCOPED_TRACE("patch at " + std::to_string(at.x) + "," + std::to_string(at.y));
        ASSERT_LE(at.x + patch->width, face.width);
        ASSERT_LE(at.y + patch->height, face.height);
        for (int y = 0; y < patch->height; ++y)
            for (int x = 0; x < patch->width; ++x) {
                ASSERT_EQ(patch->at(x, y), face.at(at.x + x, at.y + y)) << x << "," << y;
                ASSERT_NE(patch->at(x, y), key_black) << x << "," << y;
            }
    }
    EXPECT_EQ(right_patch.width, 27);
    EXPECT_EQ(right_patch.height, 62);
    EXPECT_EQ(left_patch.width, 24);
    EXPECT_EQ(left_patch.height, 61);
}

TEST_F(PaintedArt, FaceIsKeyedOnlyOutsideTheBezel)
{
    ASSERT_EQ(face.width, 302);
    ASSERT_EQ(face.height, 302);
    const Point centre = {151.0, 151.0};
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x)
            if (length(pixel_centre(x, y) - centre) <= 148.0) {
                ASSERT_NE(face.at(x, y), key_black) << x << "," << y;
            }
    for (auto [x, y] : {std::pair{0, 0}, {301, 301}, {0, 151}, {151, 0}, {301, 151}, {151, 301}, {40, 40}})
        EXPECT_EQ(face.at(x, y), key_black) << x << "," << y;
}

TEST_F(PaintedArt, NeedleIsWhiteOnKeyWithoutADarkFringe)
{
    ASSERT_EQ(needle.width, 90);
    ASSERT_EQ(needle.height, 11);
    for (int y = 0; y < 11; ++y)
        EXPECT_TRUE(is_white(needle.at(0, y))) << "root row " << y;
    EXPECT_TRUE(is_white(needle.at(0, 5)));
    EXPECT_NE(needle.at(89, 5), key_black);
    for (auto [x, y] : {std::pair{89, 0}, {89, 10}, {60, 0}, {60, 10}})
        EXPECT_EQ(needle.at(x, y), key_black) << x << "," << y;
    // Edges are blended toward a dark grey, never toward the key.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 90; ++x) {
            const Rgb p = needle.at(x, y);
            if (p != key_black) {
                EXPECT_GE(std::min({p.r, p.g, p.b}), 20) << x << "," << y;
            }
        }
}

} // namespace
