/*
 * Fills a circle with cairo as a new sub-path, so the arc starts without a line from any earlier
 * point, in either the current source or a given colour.
 */
#include "shapes.h"

#include <numbers>

void fill_circle(cairo_t* cr, Point centre, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0.0, 2.0 * std::numbers::pi);
    cairo_fill(cr);
}

void fill_circle(cairo_t* cr, Point centre, double radius, Colour colour)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0.0, 2.0 * std::numbers::pi);
    set_source(cr, colour);
    cairo_fill(cr);
}
