// The painted bitmaps against the geometry the module's records fix: each needle
// table point lies on the end of its mark, the lit art is the unlit art in warm
// yellow, and pure black is only where nothing is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry.h"
#include "painted_art.h"
#include "vsi_geometry.h"

namespace {

const Rgb face_black = {19, 19, 21};

bool is_marking(Rgb p)
{
    return p.r >= 120;
}

// Fully covered marking pixels.
bool is_white(Rgb p)
{
    return std::min({p.r, p.g, p.b}) >= 200;
}

bool is_warm_yellow(Rgb p)
{
    return p.r >= 200 && p.g >= 150 && p.g <= 225 && p.b <= 130 && p.r - p.b >= 100;
}

// The chain's elements: the bezel, the lit dial and needle, the unlit dial and needle.
enum ChainIndex : size_t { bezel, lit_dial, lit_needle, unlit_dial, unlit_needle };

class PaintedArt : public PaintedGaugeTest {
protected:
    PaintedArt() : PaintedGaugeTest(MODULE_FILE, "vsi", ART_DIR, 24) {}
};

TEST_F(PaintedArt, EveryTablePointLiesOnTheEndOfItsMark)
{
    // The lit dial with the lit needle's table, the unlit dial with the unlit one's.
    for (auto [dial_index, needle_index, dial] : {std::tuple{1, 2, &art_of(lit_dial)}, {3, 4, &art_of(unlit_dial)}}) {
        const PixelPoint at = chain[dial_index]->position;
        const ElementNeedle* needle = element<ElementNeedle>(needle_index);
        const Point pivot = pixel_centre(needle->common.position.x - at.x, needle->common.position.y - at.y);
        ASSERT_EQ(needle->table_rows, vsi_table_points.size());
        for (uint32_t row = 0; row < needle->table_rows; ++row) {
            const NonlinearityTable& entry = needle->table[row];
            SCOPED_TRACE("dial " + std::to_string(chain[dial_index]->bitmap_id) + ", value " +
                         std::to_string(entry.value));
            const int x = entry.x - at.x;
            const int y = entry.y - at.y;
            EXPECT_TRUE(any_pixel_near(*dial, x, y, 2, is_marking));

            // The mark runs along the needle's line from the point one way and stops
            // within three pixels of it the other way.
            const Point point = pixel_centre(x, y);
            const Point outward = unit(point - pivot);
            auto marked_along = [&](double direction) {
                for (double along = 2.0; along <= 8.0; along += 1.0)
                    if (!is_marking(pixel_at(*dial, point + outward * (direction * along))))
                        return false;
                return true;
            };
            auto clear_along = [&](double direction) {
                for (double along = 3.5; along <= 5.5; along += 0.5)
                    if (is_marking(pixel_at(*dial, point + outward * (direction * along))))
                        return false;
                return true;
            };
            EXPECT_TRUE((marked_along(-1.0) && clear_along(1.0)) || (marked_along(1.0) && clear_along(-1.0)));
        }
    }
}

TEST_F(PaintedArt, LitDialIsTheUnlitDialInWarmYellow)
{
    ASSERT_EQ(art_of(lit_dial).width, vsi_dial_size);
    ASSERT_EQ(art_of(lit_dial).height, vsi_dial_size);
    ASSERT_EQ(art_of(unlit_dial).width, vsi_dial_size);
    ASSERT_EQ(art_of(unlit_dial).height, vsi_dial_size);
    int markings = 0;
    for (int y = 0; y < vsi_dial_size; ++y)
        for (int x = 0; x < vsi_dial_size; ++x) {
            const Rgb lit = art_of(lit_dial).at(x, y);
            const Rgb unlit = art_of(unlit_dial).at(x, y);
            ASSERT_EQ(lit == key_black, unlit == key_black) << x << "," << y;
            // Marking pixels that are all but fully covered.
            if (std::min({unlit.r, unlit.g, unlit.b}) >= 226) {
                ++markings;
                ASSERT_TRUE(is_warm_yellow(lit)) << x << "," << y << ": " << rgb_text(lit);
            }
            if (is_marking(lit)) {
                ASSERT_GE(unlit.r, 100) << x << "," << y << ": " << rgb_text(unlit);
            }
        }
    // Marks, numerals, legends and the logo.
    EXPECT_GT(markings, 3000);
}

TEST_F(PaintedArt, DialsCoverTheNeedlesSweepOnTheNearBlackFace)
{
    // The unlit dial hides the lit needle while all five are drawn, so it is opaque
    // wherever a needle can reach.
    const Point centre = pixel_centre(vsi_pivot_x - vsi_dial_x, vsi_pivot_y - vsi_dial_y);
    for (const RgbImage* dial : {&art_of(lit_dial), &art_of(unlit_dial)})
        for (int y = 0; y < vsi_dial_size; ++y)
            for (int x = 0; x < vsi_dial_size; ++x)
                if (length(pixel_centre(x, y) - centre) <= 148.0) {
                    ASSERT_NE(dial->at(x, y), key_black) << x << "," << y;
                }
    // Between the numerals and the marks the dial is the face's own near-black.
    for (const RgbImage* dial : {&art_of(lit_dial), &art_of(unlit_dial)}) {
        EXPECT_EQ(dial->at(152, 154 + 90), face_black);
        EXPECT_EQ(dial->at(0, 0), key_black);
        EXPECT_EQ(dial->at(303, 303), key_black);
    }
}

TEST_F(PaintedArt, BezelIsADarkCaseWithARaisedRimAndABossAtTheLowerLeft)
{
    const RgbImage& case_image = art_of(bezel);
    ASSERT_EQ(case_image.width, vsi_bezel_size);
    ASSERT_EQ(case_image.height, vsi_bezel_size);
    const Point centre = pixel_centre(vsi_pivot_x, vsi_pivot_y);
    for (int y = 0; y < vsi_bezel_size; ++y)
        for (int x = 0; x < vsi_bezel_size; ++x) {
            const double r = length(pixel_centre(x, y) - centre);
            if (r <= 153.0) {
                ASSERT_NE(case_image.at(x, y), key_black) << x << "," << y;
            }
            if (r <= 150.0) {
                const Rgb p = case_image.at(x, y);
                ASSERT_LE(std::max({p.r, p.g, p.b}), 40) << x << "," << y;
            }
        }
    // The rim catches the light at the upper left.
    const Rgb rim = pixel_at(case_image, dial_point(centre, 163.0, 315.0));
    EXPECT_GE(rim.r, 100) << rgb_text(rim);
    // The boss stands out of the round case at the lower left only.
    EXPECT_NE(pixel_at(case_image, dial_point(centre, 178.0, 225.0)), key_black);
    for (double angle : {45.0, 135.0, 315.0})
        EXPECT_EQ(pixel_at(case_image, dial_point(centre, 178.0, angle)), key_black) << angle;
    for (auto [x, y] : {std::pair{0, 0}, {354, 0}, {0, 354}, {354, 354}})
        EXPECT_EQ(case_image.at(x, y), key_black) << x << "," << y;
}

TEST_F(PaintedArt, NeedlesPointRightFromADarkHubAroundThePivot)
{
    for (auto [index, image] : {std::pair{2, &art_of(lit_needle)}, {4, &art_of(unlit_needle)}}) {
        SCOPED_TRACE("needle " + std::to_string(chain[index]->bitmap_id));
        ASSERT_EQ(image->width, vsi_needle_width);
        ASSERT_EQ(image->height, vsi_needle_height);
        const PixelPoint pivot = chain[index]->offset;
        const Rgb hub = image->at(pivot.x, pivot.y);
        EXPECT_NE(hub, key_black);
        EXPECT_LE(std::max({hub.r, hub.g, hub.b}), 90) << rgb_text(hub);
        for (int x : {pivot.x + 20, pivot.x + 60, pivot.x + 110}) {
            const Rgb p = image->at(x, pivot.y);
            EXPECT_TRUE(index == 2 ? is_warm_yellow(p) : is_white(p)) << x << ": " << rgb_text(p);
        }
        // The tip reaches the bitmap's right edge on the pivot's row.
        EXPECT_TRUE(is_marking(image->at(184, pivot.y))) << rgb_text(image->at(184, pivot.y));
        for (auto [x, y] : {std::pair{185, 0}, {185, 19}, {120, 0}, {120, 19}, {0, 0}, {0, 19}})
            EXPECT_EQ(image->at(x, y), key_black) << x << "," << y;
    }
    for (int y = 0; y < vsi_needle_height; ++y)
        for (int x = 0; x < vsi_needle_width; ++x)
            ASSERT_EQ(art_of(lit_needle).at(x, y) == key_black, art_of(unlit_needle).at(x, y) == key_black) << x << "," << y;
}

} // namespace
