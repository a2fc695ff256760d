// Dial scales and their marks. A scale tells, for a value, where the outer end of the
// value's mark lies and which way the mark runs from there toward the dial's centre
// (or the needle's pivot), so marks, numerals and the needle tables agree.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "colour.h"
#include "geometry.h"

struct ScalePlace {
    Point outer;  // the outer end of the value's mark
    Point inward; // unit vector from there toward the centre
};

// The point `distance` pixels inward from a place's outer end.
inline Point inward_of(const ScalePlace& place, double distance)
{
    return place.outer + place.inward * distance;
}

using Scale = std::function<ScalePlace(double value)>;

// A circular scale: `value_from` at `angle_from` and `value_to` at `angle_to` (degrees
// clockwise from straight up), linear in between and beyond, on a circle of `radius`.
Scale polar_scale(Point centre, double radius, double value_from, double angle_from, double value_to,
                  double angle_to);

struct ScalePoint {
    double value;
    Point outer;
};

// A scale fixed by the outer ends of some of its marks, as a needle table gives them.
// Between two points angle and distance from `pivot` are interpolated linearly; beyond
// the ends the nearest pair is extended. `points` is in order of value, either way.
Scale point_scale(Point pivot, std::vector<ScalePoint> points);

struct MarkStyle {
    double length = 8.0;
    double width = 1.5;
    Colour colour;
};

// One mark from its outer end inward, with square ends exactly at its length.
void draw_mark(cairo_t* cr, const ScalePlace& place, const MarkStyle& style);

// Marks for first, first + step, ... up to last (within a hundredth of a step). With
// `skip_every` n > 0 every n-th mark counted from first is left out, where a set of
// larger marks goes.
void draw_marks(cairo_t* cr, const Scale& scale, double first, double last, double step, const MarkStyle& style,
                int skip_every = 0);

struct TextStyle;

// Draws a numeral or label inward of a place, its ink box `clearance` pixels clear of
// the place's outer end whichever way the mark runs, so labels keep off their marks.
void draw_scale_label(cairo_t* cr, const ScalePlace& place, double clearance, const TextStyle& style,
                      std::string_view text);
