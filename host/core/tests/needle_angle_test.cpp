#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "needle_angle.h"

namespace {

// A pivot at the origin and rows straight left (0), up (100) and right (200): a
// needle that sweeps clockwise over the top as the value rises.
std::vector<NonlinearityTable> sweep(bool descending)
{
    std::vector<NonlinearityTable> rows = {{-10, 0, 0.0, 0.0}, {0, -10, 100.0, 0.0}, {10, 0, 200.0, 0.0}};
    if (descending)
        rows = {rows[2], rows[1], rows[0]};
    compute_table_angles(rows.data(), static_cast<uint32_t>(rows.size()), {0, 0});
    return rows;
}

// Angles name directions: two that differ by whole turns point the same way.
double turn_difference(double a, double b)
{
    const double difference = std::fmod(a - b, 360.0);
    return std::min(std::fabs(difference), 360.0 - std::fabs(difference));
}

TEST(Needle, RowAnglesPointFromThePivotAtEachRowUnwrapped)
{
    const auto rows = sweep(false);
    EXPECT_DOUBLE_EQ(rows[0].angle, 180.0);
    EXPECT_DOUBLE_EQ(rows[1].angle, 270.0);
    EXPECT_DOUBLE_EQ(rows[2].angle, 360.0);
}

TEST(Needle, InterpolatesBetweenRowsAndExtrapolatesAlongTheEndSegments)
{
    const struct {
        double value;
        double angle;
    } cases[] = {
        {0.0, 180.0}, {50.0, 225.0}, {100.0, 270.0}, {150.0, 315.0}, {200.0, 360.0},
        {-100.0, 90.0}, // below the first row, along the first segment
        {300.0, 450.0}, // above the last row, along the last segment
    };
    for (bool descending : {false, true}) {
        const auto rows = sweep(descending);
        for (const auto& c : cases)
            EXPECT_NEAR(turn_difference(table_angle(rows.data(), 3, c.value), c.angle), 0.0, 1e-12)
                << "value " << c.value << (descending ? " (descending table)" : "");
    }
}

TEST(Needle, CourseCardKeepsTurningPast270)
{
    // The course card: 270, 180, 90, 0 around a pivot at (127, 127).
    NonlinearityTable card[] = {{7, 125, 270.0, 0}, {127, 0, 180.0, 0}, {250, 125, 90.0, 0}, {126, 243, 0.0, 0}};
    compute_table_angles(card, 4, {127, 127});
    const double at_270 = table_angle(card, 4, 270.0);
    const double at_300 = table_angle(card, 4, 300.0);
    const double at_359 = table_angle(card, 4, 359.0);
    EXPECT_LT(at_300, at_270 - 25.0);
    EXPECT_LT(at_359, at_300 - 50.0);
    EXPECT_NEAR(at_300 - at_270, (card[0].angle - card[1].angle) / 90.0 * 30.0, 1e-9);
}

TEST(Needle, WithoutTableTurnsByItsValueInDegrees)
{
    for (double value : {0.0, 45.5, -90.0, 720.0})
        EXPECT_EQ(table_angle(nullptr, 0, value), value);
}

TEST(Needle, OneRowGivesTheFirstRowAndNotANumberNoAngle)
{
    const auto rows = sweep(false);
    EXPECT_EQ(table_angle(rows.data(), 1, 150.0), rows[0].angle);
    EXPECT_TRUE(std::isnan(table_angle(rows.data(), 1, std::nan(""))));
    EXPECT_TRUE(std::isnan(table_angle(rows.data(), 3, std::nan(""))));
}

TEST(Needle, RateLimitTurnsAtMostTheLimitPerUpdate)
{
    EXPECT_EQ(rate_limited(0.0, 100.0, 6), 6.0);
    EXPECT_EQ(rate_limited(0.0, -100.0, 6), -6.0);
    EXPECT_EQ(rate_limited(0.0, 4.0, 6), 4.0);
    EXPECT_EQ(rate_limited(10.0, 100.0, 0), 100.0);
    EXPECT_EQ(rate_limited(std::numeric_limits<double>::quiet_NaN(), 30.0, 6), 30.0);
}

} // namespace
