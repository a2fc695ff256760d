/*
 * Builds scales as closures that turn a value into a mark's outer end and inward direction, then
 * draws marks and labels where a scale puts them. polar_scale makes the angle linear in the value
 * on a fixed circle. point_scale interpolates angle and distance about a pivot between table
 * points sorted by value. draw_marks and draw_scale_label call a scale for each value, then draw
 * through draw_mark and the text helpers.
 */
#include "dial.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "text.h"

Scale polar_scale(Point centre, double radius, double value_from, double angle_from, double value_to,
                  double angle_to)
{
    return [=](double value) {
        // For example, with 0 at -135 and 100 at 135, the value 50 maps to 0 (straight up). Values
        // outside the range extend the same line.
        const double angle = angle_from + (value - value_from) * (angle_to - angle_from) / (value_to - value_from);
        const Point outer = dial_point(centre, radius, angle);
        return ScalePlace{outer, unit(centre - outer)};
    };
}

Scale point_scale(Point pivot, std::vector<ScalePoint> points)
{
    // Sorting lets the table come in either order of value.
    std::sort(points.begin(), points.end(), [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
    return [pivot, points = std::move(points)](double value) {
        size_t upper = 1;
        // The loop stops at the first point not below the value, but never past the last point.
        // Values beyond either end therefore use the end pair, with t outside 0..1. At least two
        // points are needed.
        while (upper + 1 < points.size() && points[upper].value < value)
            ++upper;
        const ScalePoint& a = points[upper - 1];
        const ScalePoint& b = points[upper];
        const double t = (value - a.value) / (b.value - a.value);
        const Point from_a = a.outer - pivot;
        const Point from_b = b.outer - pivot;
        const double angle_a = std::atan2(from_a.y, from_a.x);
        double angle_b = std::atan2(from_b.y, from_b.x);
        // The short way round between the two points.
        if (angle_b - angle_a > std::numbers::pi)
            angle_b -= 2.0 * std::numbers::pi;
        else if (angle_a - angle_b > std::numbers::pi)
            angle_b += 2.0 * std::numbers::pi;
        const double angle = angle_a + (angle_b - angle_a) * t;
        const double radius = length(from_a) + (length(from_b) - length(from_a)) * t;
        const Point direction = {std::cos(angle), std::sin(angle)};
        // The inward direction is the reverse of the outward one, so it points at the pivot.
        return ScalePlace{pivot + direction * radius, direction * -1.0};
    };
}

void draw_mark(cairo_t* cr, const ScalePlace& place, const MarkStyle& style)
{
    cairo_save(cr);
    const Point inner = inward_of(place, style.length);
    cairo_move_to(cr, place.outer.x, place.outer.y);
    cairo_line_to(cr, inner.x, inner.y);
    cairo_set_line_width(cr, style.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    set_source(cr, style.colour);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void draw_marks(cairo_t* cr, const Scale& scale, double first, double last, double step, const MarkStyle& style,
                int skip_every)
{
    // The 0.01 absorbs rounding: (1 - 0) / 0.1 can come out as 9.999…, which still counts as 10.
    const int count = static_cast<int>(std::floor((last - first) / step + 0.01));
    for (int i = 0; i <= count; ++i)
        if (skip_every <= 0 || i % skip_every != 0)
            draw_mark(cr, scale(first + step * i), style);
}

void draw_scale_label(cairo_t* cr, const ScalePlace& place, double clearance, const TextStyle& style,
                      std::string_view text)
{
    // How far the ink box reaches from its middle along the mark's direction.
    const Point ink = text_ink_size(cr, style, text);
    // This is half the ink box projected onto the mark's direction. For a 20×10 box, a vertical
    // mark gives 5 and a horizontal mark gives 10.
    const double reach = (std::abs(place.inward.x) * ink.x + std::abs(place.inward.y) * ink.y) / 2.0;
    draw_text_centred(cr, style, text, inward_of(place, clearance + reach));
}
