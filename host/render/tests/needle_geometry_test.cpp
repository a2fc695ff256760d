// Needles, sliders and sprites land where their records and values put them, drawn
// on the modules' own art.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "chain.h"
#include "needle_angle.h"
#include "render_support.h"
#include "runner.h"

namespace {

struct Point {
    double x;
    double y;
};

// The drawn pixel (centre) farthest from `from`, among pixels of at least half coverage.
Point farthest_ink(cairo_surface_t* surface, Point from)
{
    Point best{from.x, from.y};
    double best_distance = -1.0;
    const int32_t width = cairo_image_surface_get_width(surface);
    const int32_t height = cairo_image_surface_get_height(surface);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (alpha(pixel(surface, x, y)) < 128)
                continue;
            const double distance = std::hypot(x + 0.5 - from.x, y + 0.5 - from.y);
            if (distance > best_distance) {
                best_distance = distance;
                best = {x + 0.5, y + 0.5};
            }
        }
    }
    return best;
}

// How far the needle bitmap reaches from its pivot: its farthest non-key pixel.
double needle_length(const Placement& placement, size_t index)
{
    const auto& needle = *reinterpret_cast<const ElementNeedle*>(placement.chain[index]);
    const Image& image = placement.image_at(index)->decoded();
    double length = 0.0;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            if (image.at(x, y) != transparent_key)
                length = std::max(length, std::hypot(x - needle.common.offset.x, y - needle.common.offset.y));
    return length;
}

// Draws the needle at `index` alone and checks that its tip lies where the table row
// puts it: on the line from the pivot towards the row's point, at the needle's length.
// (The rows point at the outer ends of the dial's marks, a little beyond the tips.)
void expect_tip_towards(GaugeRenderer& renderer, const Placement& placement, size_t index, const NonlinearityTable& row)
{
    const auto& needle = *reinterpret_cast<const ElementNeedle*>(placement.chain[index]);
    const PixelSize face = placement.face_size();
    SurfacePtr surface = blank_surface(face.width, face.height);
    ContextPtr context = make_context(surface.get());
    ASSERT_TRUE(renderer.draw_element(context.get(), placement, index).ok());

    const Point pivot{needle.common.position.x + 0.5, needle.common.position.y + 0.5};
    const double dx = row.x + 0.5 - pivot.x;
    const double dy = row.y + 0.5 - pivot.y;
    const double length = needle_length(placement, index);
    const Point expected{pivot.x + dx / std::hypot(dx, dy) * length, pivot.y + dy / std::hypot(dx, dy) * length};
    const Point tip = farthest_ink(surface.get(), pivot);
    EXPECT_LE(std::hypot(tip.x - expected.x, tip.y - expected.y), 3.0)
        << placement.gauge_name() << " element " << index << " value " << row.value << ": tip at (" << tip.x << ", "
        << tip.y << "), expected (" << expected.x << ", " << expected.y << ") towards (" << row.x << ", " << row.y << ")";
}

// A needle turned about the middle of its bitmap is a card (the course indicators'
// compass cards), not a pointer: it has no tip, and its module's art tests check
// which graduation its table brings under the index.
bool is_card(const Placement& placement, size_t index)
{
    const auto& needle = *reinterpret_cast<const ElementNeedle*>(placement.chain[index]);
    const Image& image = placement.image_at(index)->decoded();
    return std::abs(2 * needle.common.offset.x + 1 - image.width) <= 1 &&
           std::abs(2 * needle.common.offset.y + 1 - image.height) <= 1;
}

std::vector<std::filesystem::path> shipped_modules()
{
    std::vector<std::filesystem::path> modules;
    for (const auto& entry : std::filesystem::directory_iterator(NATIVE_DIST_DIR))
        if (entry.path().extension() == ".gau")
            modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    return modules;
}

TEST(NeedleGeometry, EveryTableRowOfEveryShippedGaugePointsTheTipAtItsPoint)
{
    const auto modules = shipped_modules();
    ASSERT_FALSE(modules.empty()) << "no module in " << NATIVE_DIST_DIR;
    PanelHost host;
    for (const auto& file : modules) {
        auto module = host.load_module(file);
        ASSERT_TRUE(module.ok()) << module.error().message;
        for (GaugeHeader* gauge : module.value()->gauges())
            ASSERT_TRUE(host.place(*module.value(), gauge->name).ok());
    }
    GaugeRenderer renderer;
    int checked = 0;
    Status ran = run_frames(host, nullptr, 1, [&](int64_t, Placement& placement) -> Status {
        for (size_t index = 0; index < placement.chain.size(); ++index) {
            if (placement.chain[index]->kind != ElementKind::Needle || is_card(placement, index))
                continue;
            auto& needle = *reinterpret_cast<ElementNeedle*>(placement.chain[index]);
            const std::vector<NonlinearityTable>& table = placement.needle_tables[index];
            EXPECT_EQ(table.size(), needle.table_rows);
            if (table.size() != needle.table_rows)
                continue;
            for (uint32_t row = 0; row < needle.table_rows; ++row) {
                // The angle the host gives the row's value.
                placement.states[index].angle = table_angle(table.data(), needle.table_rows, needle.table[row].value);
                expect_tip_towards(renderer, placement, index, needle.table[row]);
                ++checked;
            }
        }
        return done();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
    EXPECT_GT(checked, 0);
}

// The tachometer end to end: engine tokens in, needle tips on the marks.
TEST(NeedleGeometry, TachometerNeedlesFollowTheirEngineTokens)
{
    PanelHost host;
    auto module = host.load_module(std::filesystem::path(NATIVE_DIST_DIR) / "QTAX_RPM_DUAL.gau");
    ASSERT_TRUE(module.ok()) << module.error().message;
    ASSERT_TRUE(host.place(*module.value(), "QTAX_RPM_DUAL").ok());
    host.vars().set(154, 16384); // raw = 4 x RPM
    host.vars().set(189, 16384);
    GaugeRenderer renderer;
    constexpr size_t right_needle = 1;
    constexpr size_t left_needle = 2;
    for (double rpm : {0.0, 1000.0, 2000.0, 3000.0, 4000.0, 5000.0}) {
        // Different values on the two engines, so that crossed tokens would show.
        const double right_rpm = 5000.0 - rpm;
        host.vars().set(135, 4.0 * rpm);
        host.vars().set(170, 4.0 * right_rpm);
        // The needles swing from rest at most 6 degrees a frame; three seconds are enough.
        Status ran = run_frames(host, nullptr, 54, [&](int64_t frame, Placement& placement) -> Status {
            if (frame < 53)
                return done();
            for (auto [index, value] : {std::pair{left_needle, rpm}, std::pair{right_needle, right_rpm}}) {
                const auto& needle = *reinterpret_cast<const ElementNeedle*>(placement.chain[index]);
                for (uint32_t row = 0; row < needle.table_rows; ++row)
                    if (needle.table[row].value == value)
                        expect_tip_towards(renderer, placement, index, needle.table[row]);
            }
            return done();
        });
        ASSERT_TRUE(ran.ok()) << ran.error().message;
    }
}

class TestModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto loaded = host.load_module(std::filesystem::path(TEST_MODULE_DIR) / "testpair.gau");
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        module = loaded.value();
    }

    // Runs one frame of `gauge` and draws element `index` alone into a canvas that
    // leaves `margin` pixels around the face.
    SurfacePtr drawn_alone(const std::string& gauge, size_t index)
    {
        SurfacePtr surface;
        auto placed = host.place(*module, gauge);
        EXPECT_TRUE(placed.ok());
        Status ran = run_frames(host, nullptr, 1, [&](int64_t, Placement& placement) -> Status {
            if (&placement != placed.value())
                return done();
            surface = blank_surface(placement.face_size().width + 2 * margin, placement.face_size().height + 2 * margin);
            ContextPtr context = make_context(surface.get());
            cairo_translate(context.get(), margin, margin);
            return renderer.draw_element(context.get(), placement, index);
        });
        EXPECT_TRUE(ran.ok()) << ran.error().message;
        return surface;
    }

    // The ink box of that drawing in face pixels.
    InkBox ink_of(const std::string& gauge, size_t index)
    {
        SurfacePtr surface = drawn_alone(gauge, index);
        if (surface == nullptr)
            return InkBox{};
        InkBox box = ink_box(surface.get());
        box.left -= margin;
        box.right -= margin;
        box.top -= margin;
        box.bottom -= margin;
        return box;
    }

    static constexpr int32_t margin = 40;
    PanelHost host;
    LoadedModule* module = nullptr;
    GaugeRenderer renderer;
};

// test_alpha's slider: x from token 69 with scale 2; y is minus that value, scale 0.5.
TEST_F(TestModule, SliderMovesByItsValuesTimesItsScales)
{
    constexpr size_t slider = 2;
    host.vars().set(69, 0);
    const InkBox rest = ink_of("test_alpha", slider);
    ASSERT_GT(rest.width(), 0);
    EXPECT_EQ(rest.left, 1); // its position; the bitmap's ink is its middle row
    EXPECT_EQ(rest.top, 2);
    for (double value : {4.0, -6.0, 10.0}) {
        host.vars().set(69, value);
        const InkBox moved = ink_of("test_alpha", slider);
        EXPECT_EQ(moved.left - rest.left, value * 2.0) << value;
        EXPECT_EQ(moved.top - rest.top, -value * 0.5) << value;
        EXPECT_EQ(moved.width(), rest.width());
        EXPECT_EQ(moved.height(), rest.height());
    }
}

// test_beta's sprite: a 5 x 3 bitmap whose ink is its middle row, position (3, 2),
// texture centre (3, 2), rotation from token 84 with scale 1: the bitmap's middle
// (2, 1) lands on (6, 4) and the bitmap turns about it.
TEST_F(TestModule, SpriteTurnsAboutItsMiddleOnItsTextureCentre)
{
    constexpr size_t sprite = 4;
    struct Case {
        double degrees;
        InkBox expected;
    };
    for (const Case& c : {Case{0, {4, 4, 8, 4}}, Case{90, {6, 2, 6, 6}}, Case{180, {4, 4, 8, 4}}, Case{-90, {6, 2, 6, 6}}}) {
        host.vars().set(84, c.degrees);
        const InkBox box = ink_of("test_beta", sprite);
        EXPECT_EQ(box.left, c.expected.left) << c.degrees;
        EXPECT_EQ(box.top, c.expected.top) << c.degrees;
        EXPECT_EQ(box.right, c.expected.right) << c.degrees;
        EXPECT_EQ(box.bottom, c.expected.bottom) << c.degrees;
    }
}

// Turned by 45 the sprite's line runs up to the right: a positive rotation turns a
// sprite counter-clockwise.
TEST_F(TestModule, SpriteTurnsCounterClockwiseForAPositiveRotation)
{
    constexpr size_t sprite = 4;
    for (double degrees : {45.0, -45.0}) {
        SCOPED_TRACE(degrees);
        host.vars().set(84, degrees);
        SurfacePtr surface = drawn_alone("test_beta", sprite);
        ASSERT_NE(surface, nullptr);
        const auto coverage = [&](int32_t x, int32_t y) { return static_cast<int>(alpha(pixel(surface.get(), x + margin, y + margin))); };
        // Up to the right of the middle (6, 4) and down to its left, or the other way.
        const int rising = coverage(7, 3) + coverage(5, 5);
        const int falling = coverage(7, 5) + coverage(5, 3);
        if (degrees > 0.0)
            EXPECT_GT(rising, falling + 128);
        else
            EXPECT_GT(falling, rising + 128);
    }
}

} // namespace
