/*
 * Draws the maker's mark at a centre: a stroked ring, then one stroked path of two mirrored Bézier
 * curves for the wings, and then the name in condensed bold below.
 */
#include "maker_mark.h"

#include <numbers>

#include "text.h"

void draw_tern_mark(cairo_t* cr, const DialFonts& fonts, Point centre, const TernMarkSize& size, Colour colour)
{
    const double x = centre.x;
    const double y = centre.y;
    cairo_save(cr);
    set_source(cr, colour);
    cairo_set_line_width(cr, size.ring_width);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, size.ring_radius, 0.0, 2.0 * std::numbers::pi);
    cairo_stroke(cr);
    cairo_set_line_width(cr, size.wing_width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const Point tip = size.wing_tip;
    const Point first = size.first_control;
    const Point second = size.second_control;
    // Subtracting the offsets gives the left half and adding them gives the right. The two curves
    // meet at the body, body_drop below the centre.
    cairo_move_to(cr, x - tip.x, y + tip.y);
    cairo_curve_to(cr, x - first.x, y + first.y, x - second.x, y + second.y, x, y + size.body_drop);
    cairo_curve_to(cr, x + second.x, y + second.y, x + first.x, y + first.y, x + tip.x, y + tip.y);
    cairo_stroke(cr);
    cairo_restore(cr);
    // The name is drawn after the restore and takes its colour from the text style.
    const TextStyle name = {.font = &fonts.condensed_bold, .size = size.name_size, .colour = colour};
    draw_text_centred(cr, name, "TERNLINE", {x, y + size.name_drop});
}
