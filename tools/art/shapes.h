// Small shapes every dial is drawn with.
#pragma once

#include <cairo.h>

#include "colour.h"
#include "geometry.h"

// A filled circle in the current source.
void fill_circle(cairo_t* cr, Point centre, double radius);
// A filled circle in `colour`; the colour stays the source.
void fill_circle(cairo_t* cr, Point centre, double radius, Colour colour);
