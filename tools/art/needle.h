// Needle shapes: a symmetric outline along a line from the pivot.
#pragma once

#include <vector>

#include <cairo.h>

#include "colour.h"
#include "geometry.h"

// Half the needle's width at a distance from the pivot along its length.
struct NeedleStation {
    double distance;
    double half_width;
};

struct NeedleShape {
    Point pivot;
    // From the root outward; a last half width of 0 makes a point.
    std::vector<NeedleStation> profile;
    Colour colour;
};

// Draws the needle pointing `angle` degrees clockwise from straight right.
void draw_needle(cairo_t* cr, const NeedleShape& needle, double angle = 0.0);
