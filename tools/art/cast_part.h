// A small cast part lying over an instrument's case: a solid with rounded edges, lit
// from the upper left, its surface finely mottled the way sand-cast metal or moulded
// rubber is, throwing a soft shadow on the case under it.
#pragma once

#include <cstdint>
#include <functional>

#include <cairo.h>

#include "colour.h"
#include "geometry.h"
#include "result.h"
#include "rgb_image.h"

struct CastPart {
    // Adds the part's outline to the current path, in the bitmap's coordinates, and
    // sets the fill rule it needs.
    std::function<void(cairo_t*)> outline;
    Colour face;                 // its flat top where the light falls on it
    double edge_rounding = 4.0;  // how far in from the outline the edge curves down, pixels
    double grain = 2.5;          // the size of the mottling's blotches, pixels
    double mottling = 0.05;      // how much the blotches lighten or darken the face
    uint32_t seed = 1;           // which blotches
    Point shadow_offset = {2.0, 2.0}; // down and right, away from the light
    double shadow_softness = 1.6;     // how far the shadow's edge spreads, pixels
    double shadow_depth = 0.6;        // the share of light the shadow takes where it is deepest
};

// The part painted as a bitmap of `case_under`'s size over `case_under`: the case's own
// pixels under the bitmap, the key where the case is not drawn. The shadow darkens the
// case only; the part's edge is laid over the case, or over `edge_matte` where the case
// is not drawn (a pixel less than half covered there is the key).
Result<RgbImage> paint_cast_part(const CastPart& part, const RgbImage& case_under, Rgb edge_matte);
