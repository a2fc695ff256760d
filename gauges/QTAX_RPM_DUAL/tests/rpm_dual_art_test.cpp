// The painted bitmaps against the geometry the module's records fix: the needle
// tables point at the outer ends of the major marks, the patches are the face's own
// pixels, and pure black is only where nothing is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry.h"
#include "painted_art.h"
#include "rpm_dual_geometry.h"

namespace {

// Only the red channel is tested, so white marks (238) and the red line (220) both pass, while the
// panel (42) and the dial (16) fail.
bool is_marking(Rgb p)
{
    // White and red markings; the scale panel and the dial are far darker.
    return p.r >= 120;
}

bool is_red(Rgb p)
{
    // The red line's colour (220, 34, 28) passes; marking white fails on green.
    return p.r >= 150 && p.g < 90 && p.b < 90;
}

bool is_white(Rgb p)
{
    return p.r >= 150 && p.g >= 150 && p.b >= 150;
}

class PaintedArt : public PaintedGaugeTest {
protected:
    PaintedArt() : PaintedGaugeTest(MODULE_FILE, "QTAX_RPM_DUAL", ART_DIR, 8) {}

    // The chain's bitmaps: the face, the needle both engines share, the two patches.
    const RgbImage& face() const { return art_of(0); }
    // The left needle (chain index 2) shows the same bitmap, 4096, so only index 1 is read.
    const RgbImage& needle() const { return art_of(1); }
    const RgbImage& right_patch() const { return art_of(3); }
    const RgbImage& left_patch() const { return art_of(4); }

    // The table rows of both needles that lie on the scales (not the rows beyond them).
    template <class Check>
    void for_each_scale_point(Check check) const
    {
        // Chain indices 1 and 2 are the right and left needles.
        for (int index : {1, 2}) {
            const ElementNeedle* table_needle = element<ElementNeedle>(index);
            // The pivot is taken at the pixel's centre, as the art's pivots are.
            const Point pivot = pixel_centre(table_needle->common.position.x, table_needle->common.position.y);
            for (uint32_t row = 0; row < table_needle->table_rows; ++row) {
                const NonlinearityTable& entry = table_needle->table[row];
                // Skips the 66000 stop rows: the left table's first row and the right table's
                // last.
                if (entry.value > rpm_dual_scale_top)
                    continue;
                SCOPED_TRACE("needle " + std::to_string(index) + " value " + std::to_string(entry.value));
                check(entry, pivot);
            }
        }
    }
};

TEST_F(PaintedArt, MajorMarksEndOnTheNeedleTablePoints)
{
    for_each_scale_point([&](const NonlinearityTable& entry, Point pivot) {
        // The mark must come within 2 px of the table point, and nothing marked may show 3.5 to 10
        // px further out along the ray, checked in half-pixel steps.
        EXPECT_TRUE(any_pixel_near(face(), entry.x, entry.y, 2, is_marking));
        const Point point = pixel_centre(entry.x, entry.y);
        const Point outward = unit(point - pivot);
        for (double beyond = 3.5; beyond <= 10.0; beyond += 0.5)
            EXPECT_FALSE(is_marking(pixel_at(face(), point + outward * beyond))) << "at " << beyond << " px beyond";
    });
}

TEST_F(PaintedArt, OnlyTheFortyMarksAreRed)
{
    for_each_scale_point([&](const NonlinearityTable& entry, Point pivot) {
        const Point point = pixel_centre(entry.x, entry.y);
        const Point inward = unit(pivot - point);
        // Every sample lies on the 13 px major mark, since 9 < 13; the 4000 mark is the one
        // painted red.
        for (double along : {3.0, 6.0, 9.0}) {
            const Rgb p = pixel_at(face(), point + inward * along);
            if (entry.value == 4000.0)
                EXPECT_TRUE(is_red(p)) << along << " px in: " << rgb_text(p);
            else
                EXPECT_TRUE(is_white(p)) << along << " px in: " << rgb_text(p);
        }
    });
}

TEST_F(PaintedArt, PatchesAreTheFacesPixelsAtTheirPositions)
{
    for (auto [index, patch] : {std::pair{3, &right_patch()}, {4, &left_patch()}}) {
        // Chain indices 3 and 4 are the right and left patches, so their positions come from the
        // records, not the geometry header.
        const PixelPoint at = chain[index]->position;
        SCOPED_TRACE("patch at " + std::to_string(at.x) + "," + std::to_string(at.y));
        ASSERT_LE(at.x + patch->width, face().width);
        ASSERT_LE(at.y + patch->height, face().height);
        for (int y = 0; y < patch->height; ++y)
            for (int x = 0; x < patch->width; ++x) {
                // Each patch pixel must equal the face pixel at the same offset; the ASSERT stops
                // at the first mismatch.
                ASSERT_EQ(patch->at(x, y), face().at(at.x + x, at.y + y)) << x << "," << y;
                ASSERT_NE(patch->at(x, y), key_black) << x << "," << y;
            }
    }
    EXPECT_EQ(right_patch().width, rpm_dual_right_patch_width);
    EXPECT_EQ(right_patch().height, rpm_dual_right_patch_height);
    EXPECT_EQ(left_patch().width, rpm_dual_left_patch_width);
    EXPECT_EQ(left_patch().height, rpm_dual_left_patch_height);
}

TEST_F(PaintedArt, FaceIsKeyedOnlyOutsideTheBezel)
{
    ASSERT_EQ(face().width, rpm_dual_face_size);
    ASSERT_EQ(face().height, rpm_dual_face_size);
    const Point centre = {rpm_dual_face_size / 2.0, rpm_dual_face_size / 2.0};
    for (int y = 0; y < face().height; ++y)
        for (int x = 0; x < face().width; ++x)
            if (length(pixel_centre(x, y) - centre) <= 148.0) {
                ASSERT_NE(face().at(x, y), key_black) << x << "," << y;
            }
    for (auto [x, y] : {std::pair{0, 0}, {301, 301}, {0, 151}, {151, 0}, {301, 151}, {151, 301}, {40, 40}})
        EXPECT_EQ(face().at(x, y), key_black) << x << "," << y;
}

TEST_F(PaintedArt, NeedleIsWhiteOnKeyWithoutADarkFringe)
{
    ASSERT_EQ(needle().width, rpm_dual_needle_length);
    ASSERT_EQ(needle().height, rpm_dual_needle_width);
    // The whole root column, all 11 rows, must be white, so the root is cut square at the bitmap's
    // edge.
    for (int y = 0; y < needle().height; ++y)
        EXPECT_TRUE(is_white(needle().at(0, y))) << "root row " << y;
    EXPECT_TRUE(is_white(needle().at(0, rpm_dual_needle_pivot_y)));
    EXPECT_NE(needle().at(needle().width - 1, rpm_dual_needle_pivot_y), key_black);
    // Row 0's centre is 5 px from the pivot row's centre at 5.5, and the profile's half width at x
    // = 60 is only about 2.4, so these corners stay keyed.
    for (auto [x, y] : {std::pair{89, 0}, {89, 10}, {60, 0}, {60, 10}})
        EXPECT_EQ(needle().at(x, y), key_black) << x << "," << y;
    // Edges are blended toward a dark grey, never toward the key.
    for (int y = 0; y < needle().height; ++y)
        for (int x = 0; x < needle().width; ++x) {
            const Rgb p = needle().at(x, y);
            if (p != key_black) {
                // The needle's matte is (24, 26, 30), so a blended edge never drops below 20 in
                // any channel.
                EXPECT_GE(std::min({p.r, p.g, p.b}), 20) << x << "," << y;
            }
        }
}

} // namespace
