/*
 * Turns table rows of pixel points into needle angles, maps a value to an angle by interpolating
 * between those rows, and limits how far a needle turns per step. compute_table_angles must fill
 * each row's angle before table_angle reads it, and both walk the rows in array order.
 */
#include "needle_angle.h"

#include <cmath>
#include <numbers>

void compute_table_angles(NonlinearityTable* rows, uint32_t count, PixelPoint pivot)
{
    double previous = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        const double dx = rows[i].x - pivot.x;
        const double dy = rows[i].y - pivot.y;
        double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
        if (i > 0) {
            // Keeps each step from the previous row in (-180, 180]: after 170, a raw -175 differs
            // by -345, so it becomes 185 and the needle keeps turning the same way.
            while (angle - previous > 180.0)
                angle -= 360.0;
            while (angle - previous <= -180.0)
                angle += 360.0;
        }
        rows[i].angle = angle;
        previous = angle;
    }
}

namespace {

double along(const NonlinearityTable& a, const NonlinearityTable& b, double value)
{
    // Rows of equal value would divide by zero, so the first row's angle stands.
    if (a.value == b.value)
        return a.angle;
    return a.angle + (b.angle - a.angle) * (value - a.value) / (b.value - a.value);
}

bool between(double value, double a, double b)
{
    return (a <= value && value <= b) || (b <= value && value <= a);
}

} // namespace

double table_angle(const NonlinearityTable* rows, uint32_t count, double value)
{
    if (count == 0)
        return value;
    // A value that is not a number has no place on the dial.
    if (std::isnan(value))
        return value;
    if (count == 1)
        return rows[0].angle;
    for (uint32_t i = 0; i + 1 < count; ++i)
        if (between(value, rows[i].value, rows[i + 1].value))
            return along(rows[i], rows[i + 1], value);
    // Outside the table: continue along the end segment nearer in value.
    const NonlinearityTable& first = rows[0];
    const NonlinearityTable& last = rows[count - 1];
    // A value equally far from both ends takes the first segment.
    if (std::fabs(value - first.value) <= std::fabs(value - last.value))
        return along(first, rows[1], value);
    return along(rows[count - 2], last, value);
}

double rate_limited(double shown, double target, int32_t limit)
{
    // Example: shown 10, target 50 and limit 15 give 25; a NaN or infinite shown jumps straight to
    // the target.
    if (limit <= 0 || !std::isfinite(shown))
        return target;
    const double step = static_cast<double>(limit);
    if (target > shown + step)
        return shown + step;
    if (target < shown - step)
        return shown - step;
    return target;
}
