/*
 * Fills a needle as one closed polygon in a frame moved to the pivot and turned by the angle: out
 * along the profile at negative y, then back at positive y.
 */
#include "needle.h"

void draw_needle(cairo_t* cr, const NeedleShape& needle, double angle)
{
    cairo_save(cr);
    cairo_translate(cr, needle.pivot.x, needle.pivot.y);
    cairo_rotate(cr, radians(angle));
    for (const NeedleStation& station : needle.profile)
        cairo_line_to(cr, station.distance, -station.half_width);
    for (auto it = needle.profile.rbegin(); it != needle.profile.rend(); ++it)
        cairo_line_to(cr, it->distance, it->half_width);
    cairo_close_path(cr);
    set_source(cr, needle.colour);
    cairo_fill(cr);
    cairo_restore(cr);
}
