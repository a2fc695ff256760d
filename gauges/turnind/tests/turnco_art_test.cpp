// The turn coordinator's painted bitmaps against the geometry its records fix: the
// symbol turns about its fuselage and tilts about 22 degrees at its stops, the tube
// follows the ball's path, the band repeats the dial's lower marks over symbol and
// ball, and the lit set is the unlit one in warm brown and cream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <numbers>
#include <string>

#include "gauge_renderer.h"
#include "painted_art.h"
#include "runner.h"
#include "turnco_geometry.h"

namespace {

// The symbol's pivot at its pixel's centre, x and y alike.
static_assert(turnco_pivot_x == turnco_pivot_y);
constexpr double pivot = turnco_pivot_x + 0.5;

bool is_white(Rgb p)
{
    return std::min({p.r, p.g, p.b}) >= 225;
}

bool is_cream(Rgb p)
{
    return p.r >= 235 && p.g >= 215 && p.b >= 160 && p.b <= 215 && p.r - p.b >= 30;
}

bool is_warm_brown(Rgb p)
{
    return p.r > p.g && p.g > p.b && p.r - p.b >= 40 && p.r <= 200;
}

int brightness(Rgb p)
{
    return (p.r + p.g + p.b) / 3;
}

class PaintedArt : public PaintedGaugeTest {
protected:
    PaintedArt() : PaintedGaugeTest(MODULE_FILE, "turnco", ART_DIR, 24) {}
};

TEST_F(PaintedArt, SymbolTurnsAboutTheCentreOfItsFuselageWithLevelWings)
{
    for (auto [id, width] : {std::pair{4100, turnco_unlit_symbol_width}, {4105, turnco_lit_symbol_width}}) {
        SCOPED_TRACE("symbol " + std::to_string(id));
        const RgbImage& symbol = art[id];
        ASSERT_EQ(symbol.width, width);
        ASSERT_EQ(symbol.height, turnco_symbol_height);
        constexpr int px = turnco_symbol_pivot_x;
        constexpr int py = turnco_symbol_pivot_y;
        auto marking = [&](Rgb p) { return id == 4100 ? is_white(p) : is_cream(p); };
        // The fuselage: a ring of the symbol's colour around a dark hub on the pivot.
        const Rgb hub = symbol.at(px, py);
        EXPECT_NE(hub, key_black);
        EXPECT_LE(brightness(hub), 80) << rgb_text(hub);
        for (auto [dx, dy] : {std::pair{7, 0}, {-7, 0}, {0, 7}, {0, -7}, {5, 5}, {-5, -5}})
            EXPECT_TRUE(marking(symbol.at(px + dx, py + dy))) << dx << "," << dy << ": " << rgb_text(symbol.at(px + dx, py + dy));
        // Level wings on the pivot's row out to near both edges, with nothing under them.
        for (int reach : {20, 60, 95}) {
            EXPECT_TRUE(marking(symbol.at(px + reach, py))) << reach;
            EXPECT_TRUE(marking(symbol.at(px - reach, py))) << -reach;
            EXPECT_EQ(symbol.at(px + reach, py + 8), key_black) << reach;
            EXPECT_EQ(symbol.at(px - reach, py - 8), key_black) << -reach;
        }
        // The fin stands straight up from the fuselage.
        EXPECT_TRUE(marking(symbol.at(px, py - 26)));
        EXPECT_EQ(symbol.at(px - 10, py - 26), key_black);
        EXPECT_EQ(symbol.at(px + 10, py - 26), key_black);
    }
}

// The drawn symbol's wing line, in degrees clockwise from level, with the turn token at
// `turn`: the line between the farthest drawn pixels left and right of the pivot.
double drawn_tilt(double turn, bool lit)
{
    PanelHost host;
    auto module = host.load_module(MODULE_FILE);
    EXPECT_TRUE(module.ok()) << module.error().message;
    if (!module.ok())
        return std::nan("");
    EXPECT_TRUE(host.place(*module.value(), "turnco").ok());
    host.vars().set(773, 1.0);
    host.vars().set(10, lit ? 1.0 : 0.0);
    host.vars().set(79, turn);
    GaugeRenderer renderer;
    double tilt = std::nan("");
    // A second is enough for the symbol to reach its stop.
    Status ran = run_frames(host, nullptr, 18, [&](int64_t frame, Placement& placement) -> Status {
        if (frame < 17)
            return done();
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, turnco_case_size, turnco_case_size));
        ContextPtr context = make_context(surface.get());
        TRY(renderer.draw_element(context.get(), placement, lit ? 8 : 3));
        cairo_surface_flush(surface.get());
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        double best[2] = {-1.0, -1.0};
        double tips[2][2] = {};
        for (int y = 0; y < turnco_case_size; ++y)
            for (int x = 0; x < turnco_case_size; ++x) {
                const uint32_t argb = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x];
                if ((argb >> 24) < 128)
                    continue;
                const double dx = x + 0.5 - pivot;
                const double dy = y + 0.5 - pivot;
                const int side = dx < 0.0 ? 0 : 1;
                if (std::hypot(dx, dy) > best[side]) {
                    best[side] = std::hypot(dx, dy);
                    tips[side][0] = dx;
                    tips[side][1] = dy;
                }
            }
        tilt = std::atan2(tips[1][1] - tips[0][1], tips[1][0] - tips[0][0]) * 180.0 / std::numbers::pi;
        return done();
    });
    EXPECT_TRUE(ran.ok()) << ran.error().message;
    return tilt;
}

TEST_F(PaintedArt, SymbolTiltsAbout22DegreesAtItsStopsAndIsLevelAtZero)
{
    for (bool lit : {false, true}) {
        SCOPED_TRACE(lit ? "lit" : "unlit");
        // 45 raises the right wing, -45 (315 on the circle) lowers it.
        EXPECT_NEAR(drawn_tilt(45, lit), -22.0, 1.0);
        EXPECT_NEAR(drawn_tilt(315, lit), 22.0, 1.0);
        // Level within the drawn tips' pixels.
        EXPECT_NEAR(drawn_tilt(0, lit), 0.0, 1.5);
    }
}

// The ball's centre on the face for a deflection, as the host places it.
struct FacePoint {
    double x;
    double y;
};
FacePoint ball_centre(double deflection)
{
    return {turnco_ball_x + turnco_ball_width / 2.0 + turnco_ball_step_x * deflection,
            turnco_ball_y + turnco_ball_height / 2.0 - turnco_ball_step_y * std::abs(std::trunc(deflection))};
}

TEST_F(PaintedArt, TubeFollowsTheBallsPathWithRoomAboveAndBelow)
{
    const RgbImage& ball = art[4098];
    ASSERT_EQ(ball.width, turnco_ball_width);
    ASSERT_EQ(ball.height, turnco_ball_height);
    EXPECT_LE(brightness(ball.at(15, 21)), 60) << rgb_text(ball.at(15, 21));
    for (auto [x, y] : {std::pair{0, 0}, {29, 0}, {0, 41}, {29, 41}})
        EXPECT_EQ(ball.at(x, y), key_black) << x << "," << y;

    // In the unlit dial and in the lit instrument, glass (light) lies all around the
    // ball's outline wherever it goes.
    for (auto [id, origin_x, origin_y] : {std::tuple{4099, turnco_dial_x, turnco_dial_y}, {4104, 0, 0}}) {
        const RgbImage& image = art[id];
        for (double deflection = -turnco_ball_most_deflection; deflection <= turnco_ball_most_deflection;
             deflection += turnco_ball_most_deflection / 20.0) {
            const FacePoint c = ball_centre(deflection);
            for (auto [dx, dy] : {std::pair{0.0, 0.0}, {0.0, -22.0}, {0.0, 22.0}, {-15.5, 0.0}, {15.5, 0.0}}) {
                // The two dark lines the ball centres between cross the tube.
                if (std::abs(std::abs(c.x + dx - ball_centre(0).x) - 17.5) < 2.5)
                    continue;
                const int x = static_cast<int>(std::floor(c.x + dx)) - origin_x;
                const int y = static_cast<int>(std::floor(c.y + dy)) - origin_y;
                const Rgb p = image.at(x, y);
                EXPECT_GE(brightness(p), 140) << id << " deflection " << deflection << " at " << dx << "," << dy << ": " << rgb_text(p);
            }
        }
    }
}

TEST_F(PaintedArt, BandsRepeatTheLowerMarksOfTheirDialAndCoverWingTipsAndBall)
{
    for (auto [band_id, dial_id, origin_x, origin_y] : {std::tuple{4102, 4099, turnco_dial_x, turnco_dial_y}, {4106, 4104, 0, 0}}) {
        SCOPED_TRACE("band " + std::to_string(band_id));
        const RgbImage& band = art[band_id];
        const RgbImage& dial = art[dial_id];
        ASSERT_EQ(band.width, turnco_band_width);
        ASSERT_EQ(band.height, turnco_band_height);
        int left_marks = 0;
        int right_marks = 0;
        for (int y = 0; y < band.height; ++y)
            for (int x = 0; x < band.width; ++x) {
                const Rgb p = band.at(x, y);
                if (p == key_black)
                    continue;
                // What the band shows is what the dial shows there.
                ASSERT_EQ(p, dial.at(turnco_band_x + x - origin_x, turnco_band_y + y - origin_y)) << x << "," << y;
                ASSERT_TRUE(x < 80 || x > 217) << "drawn between the ends at " << x << "," << y;
                (x < 80 ? left_marks : right_marks) += 1;
            }
        EXPECT_GT(left_marks, 150);
        EXPECT_GT(right_marks, 150);

        auto band_covers = [&](double face_x, double face_y) {
            const int x = static_cast<int>(std::floor(face_x)) - turnco_band_x;
            const int y = static_cast<int>(std::floor(face_y)) - turnco_band_y;
            return x >= 0 && y >= 0 && x < band.width && y < band.height && band.at(x, y) != key_black;
        };
        // The wing tips at the stops: 98 pixels out along the table's end rows.
        for (auto [row, side] : {std::pair{turnco_table_points.back(), 1.0}, {turnco_table_points.front(), -1.0}}) {
            const double dx = row.x + 0.5 - pivot;
            const double dy = row.y + 0.5 - pivot;
            const double length = std::hypot(dx, dy);
            EXPECT_TRUE(band_covers(pivot + side * dx / length * 98.0, pivot + side * dy / length * 98.0)) << side;
        }
        // The ball at full deflection either way passes under a mark.
        for (double deflection : {-turnco_ball_most_deflection, turnco_ball_most_deflection}) {
            const FacePoint c = ball_centre(deflection);
            const double rise = turnco_ball_step_y * turnco_ball_most_deflection;
            int covered = 0;
            for (int y = turnco_ball_y; y < turnco_ball_y + turnco_ball_height; ++y)
                for (int x = 0; x < turnco_ball_width; ++x)
                    if (art[4098].at(x, y - turnco_ball_y) != key_black &&
                        band_covers(c.x - turnco_ball_width / 2.0 + x + 0.5, y + 0.5 - rise))
                        ++covered;
            EXPECT_GT(covered, 5) << deflection;
        }
    }
}

TEST_F(PaintedArt, LitInstrumentIsTheUnlitOneInWarmBrownAndCream)
{
    const RgbImage& dial = art[4099];
    const RgbImage& lit = art[4104];
    ASSERT_EQ(lit.width, turnco_case_size);
    ASSERT_EQ(lit.height, turnco_case_size);
    int markings = 0;
    for (int y = 0; y < dial.height; ++y)
        for (int x = 0; x < dial.width; ++x)
            if (is_white(dial.at(x, y))) {
                ++markings;
                ASSERT_TRUE(is_cream(lit.at(x + turnco_dial_x, y + turnco_dial_y))) << x << "," << y << ": " << rgb_text(lit.at(x + turnco_dial_x, y + turnco_dial_y));
            }
    EXPECT_GT(markings, 1500);
    // The ground of the dial and the bezel's rim are brown where the unlit ones are grey.
    for (auto [x, y] : {std::pair{174, 120}, {100, 174}, {174, 8}, {10, 174}}) {
        EXPECT_TRUE(is_warm_brown(lit.at(x, y))) << x << "," << y << ": " << rgb_text(lit.at(x, y));
        const Rgb grey = x == 174 && y == 120 ? dial.at(x - turnco_dial_x, y - turnco_dial_y) : art[4096].at(x, y);
        EXPECT_LE(std::max({grey.r, grey.g, grey.b}) - std::min({grey.r, grey.g, grey.b}), 8) << x << "," << y << ": " << rgb_text(grey);
    }
    // The lit instrument covers the whole unlit case.
    for (int y = 0; y < turnco_case_size; ++y)
        for (int x = 0; x < turnco_case_size; ++x)
            if (art[4096].at(x, y) != key_black) {
                ASSERT_NE(lit.at(x, y), key_black) << x << "," << y;
            }
}

TEST_F(PaintedArt, FlagFillsItsBoxOverTheDialsDarkWindow)
{
    const RgbImage& flag = art[4101];
    ASSERT_EQ(flag.width, turnco_flag_width);
    ASSERT_EQ(flag.height, turnco_flag_height);
    for (const Rgb p : flag.pixels)
        ASSERT_TRUE(p.r >= 180 && p.g <= 60 && p.b <= 60) << rgb_text(p);
    // Under the flag's box the dial is dark but drawn; around it a light frame.
    const RgbImage& dial = art[4099];
    const int window_x = turnco_flag_x - turnco_dial_x;
    const int window_y = turnco_flag_y - turnco_dial_y;
    for (int y = 0; y < turnco_flag_height; ++y)
        for (int x = 0; x < turnco_flag_width; ++x) {
            const Rgb p = dial.at(window_x + x, window_y + y);
            ASSERT_NE(p, key_black);
            ASSERT_LE(brightness(p), 30) << x << "," << y;
        }
    EXPECT_TRUE(is_white(dial.at(window_x - 1, window_y + 10)));
    EXPECT_TRUE(is_white(dial.at(window_x + turnco_flag_width, window_y + 10)));
}

TEST_F(PaintedArt, PatchIsAMottledGreyPartOverTheBezelsUpperLeftEdge)
{
    const RgbImage& patch = art[4097];
    ASSERT_EQ(patch.width, turnco_patch_width);
    ASSERT_EQ(patch.height, turnco_patch_height);
    for (auto [x, y] : {std::pair{0, 0}, {52, 0}, {0, 51}, {52, 51}})
        EXPECT_EQ(patch.at(x, y), key_black) << x << "," << y;
    int over_bezel = 0;
    int drawn = 0;
    for (int y = 0; y < patch.height; ++y)
        for (int x = 0; x < patch.width; ++x) {
            const Rgb p = patch.at(x, y);
            if (p == key_black)
                continue;
            ++drawn;
            EXPECT_LE(std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}), 12) << "grey at " << x << "," << y;
            if (art[4096].at(turnco_patch_x + x, turnco_patch_y + y) != key_black)
                ++over_bezel;
        }
    EXPECT_GT(drawn, 1500);
    // Part of it lies over the case's rim, part beyond it.
    EXPECT_GT(over_bezel, 300);
    EXPECT_LT(over_bezel, drawn - 100);
    // A solid lit from the upper left, its shadow on the rim.
    expect_cast_part_on_case(patch, art[4096],
                             {.x = turnco_patch_x, .y = turnco_patch_y, .middle_x = 24, .middle_y = 23, .top_radius = 8});
}

} // namespace
