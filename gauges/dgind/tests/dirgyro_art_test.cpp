// The painted bitmaps against the geometry the gauge's records fix: the card, the
// plate's ring and window and the bezel ring share the card's centre on the face, the lit art has the unlit art's shape, and pure black is only where nothing
// is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "colour.h"
#include "dirgyro_geometry.h"
#include "geometry.h"
#include "painted_art.h"

namespace {

// The card's centre on the face, and the top-left corners of the card (as the host
// centres it), the plate and the case.
const Point face_centre = pixel_centre(dirgyro_card_centre_x, dirgyro_card_centre_y);
constexpr PixelRect card_box = {dirgyro_card_centre_x - dirgyro_card_size / 2, dirgyro_card_centre_y - dirgyro_card_size / 2,
                                dirgyro_card_size, dirgyro_card_size};
constexpr PixelRect plate_box = {dirgyro_plate_x, dirgyro_plate_y, dirgyro_plate_size, dirgyro_plate_size};
constexpr PixelRect case_box = {0, 0, dirgyro_case_width, dirgyro_case_height};

class DirgyroArt : public PaintedGaugeTest {
protected:
    DirgyroArt() : PaintedGaugeTest(MODULE_FILE, "dirgyro", ART_DIR, 24) {}

    // The pixel of a bitmap placed at `box` under a face point `radius` from the card's
    // centre at `angle` degrees clockwise from straight up; outside the bitmap, the key.
    Rgb at_face(int id, const PixelRect& box, double radius, double angle) const
    {
        const Point p = dial_point(face_centre, radius, angle);
        const RgbImage& image = art.at(id);
        const int x = static_cast<int>(std::floor(p.x)) - box.x;
        const int y = static_cast<int>(std::floor(p.y)) - box.y;
        if (x < 0 || y < 0 || x >= image.width || y >= image.height)
            return key_black;
        return image.at(x, y);
    }
};

TEST_F(DirgyroArt, LitArtHasTheUnlitArtsShape)
{
    for (auto [unlit, lit] : {std::pair{4096, 4112}, {4099, 4114}, {4102, 4105}}) {
        SCOPED_TRACE(std::to_string(unlit) + " and " + std::to_string(lit));
        const RgbImage& a = art.at(unlit);
        const RgbImage& b = art.at(lit);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                ASSERT_EQ(a.at(x, y) == key_black, b.at(x, y) == key_black) << x << "," << y;
    }
}

TEST_F(DirgyroArt, CardIsAWholeDiscAboutItsMiddle)
{
    for (int id : {4102, 4105}) {
        for (double angle = 0.0; angle < 360.0; angle += 7.5) {
            for (double radius : {0.0, 40.0, 80.0, 120.0, 125.5})
                ASSERT_NE(at_face(id, card_box, radius, angle), key_black) << id << " r " << radius << " at " << angle;
            ASSERT_EQ(at_face(id, card_box, 128.5, angle), key_black) << id << " at " << angle;
        }
    }
}

TEST_F(DirgyroArt, PlateIsOpenInTheRingAndTheBottomWindowOnly)
{
    for (int id : {4099, 4114}) {
        SCOPED_TRACE(id);
        for (double angle = 0.0; angle < 360.0; angle += 5.0) {
            // Between the index marks the ring is open to the card's outer scale.
            const bool under_index = std::fmod(angle, 45.0) < 6.0 || std::fmod(angle, 45.0) > 39.0;
            if (!under_index) {
                EXPECT_EQ(at_face(id, plate_box, 100.0, angle), key_black) << angle;
                EXPECT_EQ(at_face(id, plate_box, 120.0, angle), key_black) << angle;
            }
            EXPECT_NE(at_face(id, plate_box, 131.5, angle), key_black) << angle;
            EXPECT_NE(at_face(id, plate_box, 52.0, angle), key_black) << angle;
            // The inner scale shows only near the bottom.
            const double from_bottom = std::abs(angle - 180.0);
            if (from_bottom <= 20.0) {
                EXPECT_EQ(at_face(id, plate_box, 74.0, angle), key_black) << angle;
            } else if (from_bottom >= 30.0) {
                EXPECT_NE(at_face(id, plate_box, 74.0, angle), key_black) << angle;
            }
        }
        const RgbImage& plate = art.at(id);
        for (auto [x, y] : {std::pair{0, 0}, {270, 0}, {0, 270}, {270, 270}})
            EXPECT_EQ(plate.at(x, y), key_black) << x << "," << y;
    }
}

TEST_F(DirgyroArt, PlateCarriesWhiteIndexMarksAndAircraft)
{
    const auto bright = [](Rgb p) { return std::min({p.r, p.g, p.b}) >= 200; };
    // The six index marks, and none at the lower diagonals.
    for (double angle : {0.0, 45.0, 90.0, 180.0, 270.0, 315.0})
        EXPECT_TRUE(bright(at_face(4099, plate_box, 126.0, angle))) << angle << ": " << rgb_text(at_face(4099, plate_box, 126.0, angle));
    for (double angle : {135.0, 225.0})
        EXPECT_FALSE(bright(at_face(4099, plate_box, 131.5, angle))) << angle;
    // The aircraft, nose up: fuselage, both wings and the tailplane, and the card's
    // grey beside the fuselage.
    const auto plate_pixel = [&](int id, int dx, int dy) {
        return art.at(id).at(dirgyro_card_centre_x + dx - plate_box.x, dirgyro_card_centre_y + dy - plate_box.y);
    };
    for (auto [dx, dy] : {std::pair{0, -36}, {-30, -22}, {30, -22}, {0, 0}, {-10, 13}, {10, 13}})
        EXPECT_TRUE(bright(plate_pixel(4099, dx, dy))) << dx << "," << dy << ": " << rgb_text(plate_pixel(4099, dx, dy));
    for (auto [dx, dy] : {std::pair{-12, -36}, {12, -36}, {-12, 4}, {12, 4}})
        EXPECT_FALSE(bright(plate_pixel(4099, dx, dy))) << dx << "," << dy;
    // Lit: cream, not white.
    const Rgb lit_nose = plate_pixel(4114, 0, -36);
    EXPECT_GE(lit_nose.r, 230) << rgb_text(lit_nose);
    EXPECT_GE(lit_nose.r - lit_nose.b, 40) << rgb_text(lit_nose);
}

TEST_F(DirgyroArt, CaseIsOpenOverTheCardAndRoundedAtItsCorners)
{
    for (int id : {4096, 4112}) {
        for (double angle = 0.0; angle < 360.0; angle += 10.0) {
            EXPECT_EQ(at_face(id, case_box, 120.0, angle), key_black) << id << " at " << angle;
            EXPECT_NE(at_face(id, case_box, 142.0, angle), key_black) << id << " at " << angle;
            EXPECT_NE(at_face(id, case_box, 149.0, angle), key_black) << id << " at " << angle;
        }
        const RgbImage& bezel = art.at(id);
        for (auto [x, y] : {std::pair{0, 0}, {326, 0}, {0, 316}, {326, 316}, {8, 8}, {318, 308}})
            EXPECT_EQ(bezel.at(x, y), key_black) << id << " at " << x << "," << y;
        // Under the knob at the lower left the case is solid.
        EXPECT_NE(bezel.at(dirgyro_knob_x, dirgyro_knob_y), key_black) << id;
    }
}

TEST_F(DirgyroArt, PatchIsAMottledGreyPartOverTheCasesUpperLeftCorner)
{
    const RgbImage& patch = art.at(4116);
    const RgbImage& bezel = art.at(4096);
    ASSERT_EQ(patch.width, 72);
    ASSERT_EQ(patch.height, 70);
    // Rounded: its corners are the key.
    for (auto [x, y] : {std::pair{0, 0}, {71, 0}, {0, 69}, {71, 69}, {2, 2}})
        EXPECT_EQ(patch.at(x, y), key_black) << x << "," << y;
    int over_case = 0;
    int drawn = 0;
    for (int y = 0; y < patch.height; ++y)
        for (int x = 0; x < patch.width; ++x) {
            const Rgb p = patch.at(x, y);
            if (p == key_black)
                continue;
            ++drawn;
            EXPECT_LE(std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}), 12) << "grey at " << x << "," << y;
            if (bezel.at(dirgyro_patch_x + x, dirgyro_patch_y + y) != key_black)
                ++over_case;
        }
    EXPECT_GT(drawn, 4000);
    // Over the case's rounded corner and a little beyond it.
    EXPECT_LT(over_case, drawn - 30);
    EXPECT_GT(over_case, drawn - 300);
    // The inner part of the bezel ring shows beside its lower right corner.
    const Point ring_centre = pixel_centre(dirgyro_card_centre_x, dirgyro_card_centre_y);
    const Point ring_inside = dial_point(ring_centre, 136.0, -49.0);
    const int x = static_cast<int>(ring_inside.x) - dirgyro_patch_x;
    const int y = static_cast<int>(ring_inside.y) - dirgyro_patch_y;
    ASSERT_TRUE(x < patch.width && y < patch.height) << x << "," << y;
    EXPECT_NE(bezel.at(dirgyro_patch_x + x, dirgyro_patch_y + y), key_black);
    EXPECT_EQ(patch.at(x, y), key_black) << x << "," << y;
    // A solid lit from the upper left, its shadow on the case and the ring.
    expect_cast_part_on_case(patch, bezel, {.x = dirgyro_patch_x, .y = dirgyro_patch_y, .middle_x = 33, .middle_y = 32, .top_radius = 12});
}

TEST_F(DirgyroArt, NearBlackDiscsAreAlikeAboutTheirOwnCentre)
{
    const RgbImage& disc = art.at(4103);
    EXPECT_EQ(disc.pixels, art.at(4106).pixels);
    const Point centre = pixel_centre(dirgyro_disc_centre_x, dirgyro_disc_centre_y);
    for (int y = 0; y < disc.height; ++y)
        for (int x = 0; x < disc.width; ++x) {
            const double r = length(pixel_centre(x, y) - centre);
            if (r <= dirgyro_disc_radius - 1.0) {
                ASSERT_EQ(disc.at(x, y), darkest_drawn) << x << "," << y;
            }
            if (r >= dirgyro_disc_radius + 1.0) {
                ASSERT_EQ(disc.at(x, y), key_black) << x << "," << y;
            }
        }
}

TEST_F(DirgyroArt, KnobIsARoundDiscAboutItsPivotWithAMark)
{
    const RgbImage& knob = art.at(4109);
    const Point pivot = pixel_centre(dirgyro_knob_pivot_x, dirgyro_knob_pivot_y);
    for (double angle = 0.0; angle < 360.0; angle += 15.0) {
        EXPECT_NE(knob.at(static_cast<int>(dial_point(pivot, 22.0, angle).x), static_cast<int>(dial_point(pivot, 22.0, angle).y)),
                  key_black)
            << angle;
    }
    for (auto [x, y] : {std::pair{0, 0}, {48, 0}, {0, 48}, {48, 48}})
        EXPECT_EQ(knob.at(x, y), key_black) << x << "," << y;
    // The white mark at the top shows the knob's turn.
    const int px = dirgyro_knob_pivot_x;
    const int py = dirgyro_knob_pivot_y;
    EXPECT_GE(knob.at(px, py - 12).r, 200) << rgb_text(knob.at(px, py - 12));
    EXPECT_LE(knob.at(px, py + 12).r, 160) << rgb_text(knob.at(px, py + 12));
}

} // namespace
