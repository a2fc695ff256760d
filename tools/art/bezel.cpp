/*
 * Paints an instrument's metal parts with cairo: a lit round bezel, a domed screw head with a
 * slot, and a filled rectangle with rounded corners. The bezel is four concentric discs filled
 * from largest to smallest, each covering the middle of the one before, so the fill order decides
 * what shows as rim, slope, lip and dial. Each drawing function wraps its work in cairo_save and
 * cairo_restore, so the caller's source and line settings come back unchanged.
 */
#include "bezel.h"

#include <numbers>

#include "shapes.h"

namespace {

// The width, in pixels, of the lip ring between the rim's inner edge and the dial.
constexpr double lip_width = 2.0;

// A gradient from light at the upper left of a circle to dark at its lower right.
cairo_pattern_t* lit_gradient(Point centre, double radius, Colour light, Colour dark)
{
    // The gradient runs along the diagonal of the circle's bounding box: with centre (100, 100)
    // and radius 50 it goes from (50, 50) to (150, 150). The caller must destroy the returned
    // pattern.
    cairo_pattern_t* gradient =
        cairo_pattern_create_linear(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius);
    cairo_pattern_add_color_stop_rgba(gradient, 0.0, light.r, light.g, light.b, light.a);
    cairo_pattern_add_color_stop_rgba(gradient, 1.0, dark.r, dark.g, dark.b, dark.a);
    return gradient;
}

} // namespace

double bezel_dial_radius(const Bezel& bezel)
{
    // With the default outer_radius of 100 and rim_width of 12, this is 100 - 12 - 2 = 86.
    return bezel.outer_radius - bezel.rim_width - lip_width;
}

void draw_round_bezel(cairo_t* cr, const Bezel& bezel)
{
    cairo_save(cr);
    cairo_pattern_t* rim = lit_gradient(bezel.centre, bezel.outer_radius, bezel.rim_light, bezel.rim_dark);
    cairo_set_source(cr, rim);
    fill_circle(cr, bezel.centre, bezel.outer_radius);
    cairo_pattern_destroy(rim);

    // The inner slope of the rim catches the light from the other side.
    const double inner = bezel.outer_radius - bezel.rim_width;
    // The colours are swapped, so this disc is dark at the upper left and light at the lower
    // right.
    cairo_pattern_t* slope = lit_gradient(bezel.centre, inner, bezel.rim_dark, bezel.rim_light);
    cairo_set_source(cr, slope);
    // This disc reaches 0.35 of the rim width past the inner edge. Once the lip covers everything
    // inside `inner`, a band of reversed shading 4.2 px wide (with the defaults) is left on the
    // inside of the rim.
    fill_circle(cr, bezel.centre, inner + bezel.rim_width * 0.35);
    cairo_pattern_destroy(slope);

    set_source(cr, bezel.lip);
    fill_circle(cr, bezel.centre, inner);
    set_source(cr, bezel.dial);
    // The dial covers all but the outer lip_width of the lip disc, which leaves a thin dark ring.
    fill_circle(cr, bezel.centre, bezel_dial_radius(bezel));
    cairo_restore(cr);
}

void draw_screw(cairo_t* cr, Point centre, double radius, double slot_angle, Colour metal_light, Colour metal_dark)
{
    cairo_save(cr);
    // The radial gradient runs from a small highlight circle, moved up and left by 0.35 of the
    // radius, out to the whole head, so the dome looks lit from the upper left.
    cairo_pattern_t* dome = cairo_pattern_create_radial(centre.x - radius * 0.35, centre.y - radius * 0.35,
                                                        radius * 0.1, centre.x, centre.y, radius);
    cairo_pattern_add_color_stop_rgba(dome, 0.0, metal_light.r, metal_light.g, metal_light.b, 1.0);
    cairo_pattern_add_color_stop_rgba(dome, 1.0, metal_dark.r, metal_dark.g, metal_dark.b, 1.0);
    cairo_set_source(cr, dome);
    fill_circle(cr, centre, radius);
    cairo_pattern_destroy(dome);

    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, metal_dark.r * 0.6, metal_dark.g * 0.6, metal_dark.b * 0.6, 1.0);
    // The outline is inset half a pixel so that the 1 px stroke lies just inside the head.
    cairo_arc(cr, centre.x, centre.y, radius - 0.5, 0.0, 2.0 * std::numbers::pi);
    cairo_stroke(cr);

    const Point end = dial_point(centre, radius * 0.8, slot_angle);
    // The start point is the end mirrored through the centre, so the slot passes through the
    // centre and spans 1.6 radii.
    const Point start = centre * 2.0 - end;
    cairo_set_line_width(cr, radius * 0.28);
    cairo_set_source_rgba(cr, metal_dark.r * 0.35, metal_dark.g * 0.35, metal_dark.b * 0.35, 1.0);
    cairo_move_to(cr, start.x, start.y);
    cairo_line_to(cr, end.x, end.y);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void fill_rounded_rect(cairo_t* cr, double x, double y, double width, double height, double corner, Colour colour)
{
    const double half_pi = std::numbers::pi / 2.0;
    cairo_save(cr);
    // A new sub-path keeps the first arc from being joined by a line to any current point.
    cairo_new_sub_path(cr);
    // The corners go clockwise from the top right, a quarter turn each, and cairo joins
    // consecutive arcs with the straight sides.
    cairo_arc(cr, x + width - corner, y + corner, corner, -half_pi, 0.0);
    cairo_arc(cr, x + width - corner, y + height - corner, corner, 0.0, half_pi);
    cairo_arc(cr, x + corner, y + height - corner, corner, half_pi, 2.0 * half_pi);
    cairo_arc(cr, x + corner, y + corner, corner, 2.0 * half_pi, 3.0 * half_pi);
    cairo_close_path(cr);
    set_source(cr, colour);
    cairo_fill(cr);
    cairo_restore(cr);
}
