// What the pointer finds under it: the gauge on top where gauges overlap, and the
// face point it falls on.
#include <gtest/gtest.h>

#include "mouse_areas.h"
#include "panel_config.h"

namespace {

// The test module's two gauges (faces of 8 x 6), 20 pixels wide, in the order given.
std::unique_ptr<Panel> overlapping_panel(const std::string& first, const std::string& second)
{
    const std::string text = "[Window00]\nsize=40,20\ngauge00=testpair!" + first + ", 0, 0, 20\ngauge01=testpair!" +
                             second + ", 10, 0, 20\n";
    auto config = parse_panel_config(text, "overlap.ini", TEST_MODULE_DIR);
    EXPECT_TRUE(config.ok()) << config.error().message;
    auto panel = Panel::load(std::move(config.value()), [](const std::string&) {});
    EXPECT_TRUE(panel.ok()) << panel.error().message;
    return std::move(panel.value());
}

TEST(GaugeAt, WhereGaugesOverlapTheOneDrawnLastTakesThePoint)
{
    struct Case {
        const char* first;
        const char* second;
        double x;
        double y;
        const char* gauge; // "" for none
        PixelPoint face;
    };
    const Case cases[] = {
        {"test_alpha", "test_beta", 15, 5, "test_beta", {2, 2}},   // the overlap: the later gauge
        {"test_beta", "test_alpha", 15, 5, "test_alpha", {2, 2}},  // listed the other way round
        {"test_alpha", "test_beta", 5, 5, "test_alpha", {2, 2}},   // the first gauge alone
        {"test_alpha", "test_beta", 29.9, 14.9, "test_beta", {7, 5}}, // the last pixel of the second
        {"test_alpha", "test_beta", 30, 5, "", {0, 0}},             // right of both
        {"test_alpha", "test_beta", 5, 15, "", {0, 0}},             // below both (20 wide is 15 high)
    };
    for (const Case& c : cases) {
        const auto panel = overlapping_panel(c.first, c.second);
        ASSERT_NE(panel, nullptr);
        const auto hit = gauge_at(*panel, c.x, c.y);
        SCOPED_TRACE(std::string(c.first) + " then " + c.second + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        if (c.gauge[0] == '\0') {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->first->gauge_name(), c.gauge);
        EXPECT_EQ(hit->second.x, c.face.x);
        EXPECT_EQ(hit->second.y, c.face.y);
    }
}

} // namespace
