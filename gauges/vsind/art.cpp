// The vertical speed indicator's bitmaps: the bezel, the dial and the needle, the
// dial and the needle once with white markings and once in the lit warm yellow.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bezel.h"
#include "canvas.h"
#include "dial.h"
#include "font.h"
#include "maker_mark.h"
#include "needle.h"
#include "painter.h"
#include "pixmap.h"
#include "text.h"
#include "vsi_geometry.h"

namespace {

// The dial's centre in its own bitmap: the needle's pivot.
constexpr Point dial_centre = {vsi_pivot_x - vsi_dial_x + 0.5, vsi_pivot_y - vsi_dial_y + 0.5};

// Radii from the dial centre. Marks start outside at the scale's outer edge (or at a
// table point beyond it) and run inward; a major mark reaches at least as far in as
// its table point, so every point lies on its mark.
constexpr double scale_outer_radius = 146.0;
constexpr double major_mark_length = 22.0;
constexpr double minor_mark_length = 10.0;
constexpr double dial_radius = 153.0;

const Colour face_black = Colour::rgb(19, 19, 21);
const Colour marking_white = Colour::rgb(240, 240, 232);
const Colour lit_yellow = Colour::rgb(255, 204, 104);
const Colour hub_dark = Colour::rgb(44, 44, 47);
const Colour hub_edge = Colour::rgb(84, 84, 88);

// The bezel's edge meets the panel; the dial and the needle lie on the near-black face.
constexpr Flattening bezel_flattening = {.matte = {38, 38, 40}, .key_below = 0.5};
constexpr Flattening dial_flattening = {.matte = {19, 19, 21}, .key_below = 0.5};
constexpr Flattening needle_flattening = {.matte = {19, 19, 21}, .key_below = 0.3};

// A table point in dial pixels, at the centre of its pixel.
Point dial_point_of(const TablePoint& point)
{
    return pixel_centre(point.x - vsi_dial_x, point.y - vsi_dial_y);
}

double distance_from_centre(const TablePoint& point)
{
    return length(dial_point_of(point) - dial_centre);
}

// The outer end of a table value's mark: on the scale's edge in the direction of its
// point, or half a pixel past the point where the point lies beyond the edge.
Point mark_outer_end(const TablePoint& point)
{
    const Point outward = unit(dial_point_of(point) - dial_centre);
    const double radius = std::max(scale_outer_radius, distance_from_centre(point) + 0.5);
    return dial_centre + outward * radius;
}

// The scale through the outer ends of the major marks.
Scale vsi_scale()
{
    std::vector<ScalePoint> points;
    for (const TablePoint& point : vsi_table_points)
        points.push_back({point.value, mark_outer_end(point)});
    return point_scale(dial_centre, std::move(points));
}

// The length of a major mark: the usual one, or down to half a pixel past a table
// point that lies further in.
double major_length(const TablePoint& point)
{
    const double outer = length(mark_outer_end(point) - dial_centre);
    return std::max(major_mark_length, outer - distance_from_centre(point) + 0.5);
}

void paint_scale(cairo_t* cr, const DialFonts& fonts, Colour marking)
{
    const Scale scale = vsi_scale();
    const MarkStyle minor = {.length = minor_mark_length, .width = 2.2, .colour = marking};
    draw_marks(cr, scale, -2000.0, 2000.0, 100.0, minor, 5);

    const TextStyle numeral = {.font = &fonts.bold, .size = 25.0, .colour = marking};
    for (const TablePoint& point : vsi_table_points) {
        const ScalePlace place = scale(point.value);
        const MarkStyle major = {.length = major_length(point), .width = 4.2, .colour = marking};
        draw_mark(cr, place, major);
        // Numerals in hundreds of feet per minute, all at the same distance in.
        const ScalePlace numeral_place = {inward_of(place, major_mark_length), place.inward};
        const int hundreds = static_cast<int>(std::abs(point.value) / 100.0);
        draw_scale_label(cr, numeral_place, 6.0, numeral, std::to_string(hundreds));
    }
}

// A small filled triangle pointing up (direction -1) or down (+1).
void draw_arrow(cairo_t* cr, Point tip, double direction, Colour colour)
{
    cairo_save(cr);
    cairo_move_to(cr, tip.x, tip.y);
    cairo_line_to(cr, tip.x - 5.0, tip.y - direction * 8.0);
    cairo_line_to(cr, tip.x + 5.0, tip.y - direction * 8.0);
    cairo_close_path(cr);
    set_source(cr, colour);
    cairo_fill(cr);
    cairo_restore(cr);
}

// The maker's mark, beside the dial's centre.
constexpr TernMarkSize dial_mark = {.ring_radius = 10.0,
                                    .ring_width = 1.4,
                                    .wing_width = 1.8,
                                    .wing_tip = {7.0, -3.0},
                                    .first_control = {4.0, -1.0},
                                    .second_control = {2.0, 1.0},
                                    .body_drop = 3.0,
                                    .name_size = 8.0,
                                    .name_drop = 18.0};

void paint_legends(cairo_t* cr, const DialFonts& fonts, Colour marking)
{
    const Point c = dial_centre;
    const TextStyle title = {.font = &fonts.bold, .size = 14.0, .colour = marking};
    draw_text_centred(cr, title, "VERTICAL SPEED", {c.x + 6.0, c.y - 46.0});
    const TextStyle unit = {.font = &fonts.condensed_bold, .size = 11.5, .colour = marking};
    draw_text_centred(cr, unit, "100 FEET PER MIN", {c.x + 6.0, c.y + 44.0});

    const TextStyle direction = {.font = &fonts.bold, .size = 13.0, .colour = marking};
    draw_text_centred(cr, direction, "UP", {c.x - 78.0, c.y - 36.0});
    draw_arrow(cr, {c.x - 78.0, c.y - 56.0}, -1.0, marking);
    draw_text_centred(cr, direction, "DOWN", {c.x - 78.0, c.y + 36.0});
    draw_arrow(cr, {c.x - 78.0, c.y + 56.0}, 1.0, marking);

    draw_tern_mark(cr, fonts, {c.x + 62.0, c.y - 4.0}, dial_mark, marking);
}

Result<PaintedImage> paint_dial(const DialFonts& fonts, Colour marking)
{
    Canvas canvas(vsi_dial_size, vsi_dial_size);
    cairo_t* cr = canvas.cr();
    cairo_new_sub_path(cr);
    cairo_arc(cr, dial_centre.x, dial_centre.y, dial_radius, 0.0, 2.0 * std::numbers::pi);
    set_source(cr, face_black);
    cairo_fill(cr);
    paint_scale(cr, fonts, marking);
    paint_legends(cr, fonts, marking);
    return painted_rgb(canvas, dial_flattening);
}

// The case: a dark body with a raised rim around the near-black face, and a mounting
// boss at its lower left.
Result<PaintedImage> paint_bezel()
{
    Canvas canvas(vsi_bezel_size, vsi_bezel_size);
    cairo_t* cr = canvas.cr();
    const Point centre = pixel_centre(vsi_pivot_x, vsi_pivot_y);

    // The boss stands out of the body at the lower left, with its fixing screw.
    const Point boss = dial_point(centre, 166.0, 225.0);
    cairo_pattern_t* boss_shade = cairo_pattern_create_linear(boss.x - 16.0, boss.y - 16.0, boss.x + 16.0, boss.y + 16.0);
    cairo_pattern_add_color_stop_rgb(boss_shade, 0.0, 0.36, 0.36, 0.38);
    cairo_pattern_add_color_stop_rgb(boss_shade, 1.0, 0.08, 0.08, 0.09);
    cairo_set_source(cr, boss_shade);
    cairo_new_sub_path(cr);
    cairo_arc(cr, boss.x, boss.y, 16.0, 0.0, 2.0 * std::numbers::pi);
    cairo_fill(cr);
    cairo_pattern_destroy(boss_shade);
    draw_screw(cr, dial_point(centre, 171.0, 225.0), 6.5, 20.0, Colour::rgb(150, 150, 154), Colour::rgb(40, 40, 43));

    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, 172.0, 0.0, 2.0 * std::numbers::pi);
    set_source(cr, Colour::rgb(30, 30, 33));
    cairo_fill(cr);

    const Bezel bezel = {
        .centre = centre,
        .outer_radius = 169.0,
        .rim_width = 13.0,
        .rim_light = Colour::rgb(178, 178, 184),
        .rim_dark = Colour::rgb(24, 24, 27),
        .lip = Colour::rgb(8, 8, 9),
        .dial = face_black,
    };
    draw_round_bezel(cr, bezel);
    return painted_rgb(canvas, bezel_flattening);
}

// The needle points right from its hub; a short tail balances it on the other side.
Result<PaintedImage> paint_needle(Colour colour)
{
    Canvas canvas(vsi_needle_width, vsi_needle_height);
    cairo_t* cr = canvas.cr();
    const Point pivot = pixel_centre(vsi_needle_pivot_x, vsi_needle_pivot_y);
    const double reach = vsi_needle_width - pivot.x - 0.2;
    const NeedleShape pointer = {
        .pivot = pivot,
        .profile = {{0.0, 4.2}, {20.0, 3.6}, {reach - 30.0, 2.4}, {reach - 9.0, 1.6}, {reach, 0.0}},
        .colour = colour,
    };
    draw_needle(cr, pointer);
    const NeedleShape tail = {
        .pivot = pivot,
        .profile = {{0.0, 3.6}, {24.0, 3.0}, {26.0, 4.4}, {36.0, 4.4}, {37.0, 0.0}},
        .colour = colour,
    };
    draw_needle(cr, tail, 180.0);

    cairo_new_sub_path(cr);
    cairo_arc(cr, pivot.x, pivot.y, 9.0, 0.0, 2.0 * std::numbers::pi);
    set_source(cr, hub_edge);
    cairo_fill(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, pivot.x, pivot.y, 7.6, 0.0, 2.0 * std::numbers::pi);
    set_source(cr, hub_dark);
    cairo_fill(cr);
    return painted_rgb(canvas, needle_flattening);
}

// The gauge's bitmaps: the bezel, then the dial and the needle unlit and lit.
constexpr ModuleBitmap bitmaps[] = {
    {.id = 4096, .width = vsi_bezel_size, .height = vsi_bezel_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_bezel(); }},
    {.id = 4101, .width = vsi_dial_size, .height = vsi_dial_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_dial(fonts, marking_white); }},
    {.id = 4112, .width = vsi_dial_size, .height = vsi_dial_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_dial(fonts, lit_yellow); }},
    {.id = 4117, .width = vsi_needle_width, .height = vsi_needle_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_needle(marking_white); }},
    {.id = 4128, .width = vsi_needle_width, .height = vsi_needle_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_needle(lit_yellow); }},
};

} // namespace

std::span<const ModuleBitmap> module_bitmaps()
{
    return bitmaps;
}
