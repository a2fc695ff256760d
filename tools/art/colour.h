// Colours: painting colours for cairo and the 8-bit pixel colours of a bitmap.
#pragma once

#include <cstdint>

#include <cairo.h>

#include "rgb_image.h"

// A painting colour, channels 0..1.
struct Colour {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;

    static constexpr Colour rgb(int red, int green, int blue, double alpha = 1.0)
    {
        return {red / 255.0, green / 255.0, blue / 255.0, alpha};
    }
};

inline void set_source(cairo_t* cr, Colour colour)
{
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
}

// What a drawing's own pure black becomes, so that it is still drawn.
inline constexpr Rgb darkest_drawn = {1, 1, 1};
