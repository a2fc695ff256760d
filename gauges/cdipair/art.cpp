// The course deviation indicators' bitmaps: bezel, OBS knob, compass card, the two
// inner faces (course only, and course with glideslope), course index, deviation and
// glideslope bars, TO/FROM triangles and the two warning flags. Both gauges and both
// of their looks share them.
#include <cmath>
#include <numbers>
#include <string>

#include "bezel.h"
#include "canvas.h"
#include "cdi_geometry.h"
#include "dial.h"
#include "font.h"
#include "maker_mark.h"
#include "painter.h"
#include "pixmap.h"
#include "shapes.h"
#include "text.h"

namespace {

// The centre ring of each inner face, in face pixels: where the bars' middles cross at
// rest. The course-only face has no glideslope bar: its ring lies level with the pivot.
constexpr int course_face_centre_x = cdiva_bar_x + cdi_bar_thickness / 2 - cdi_face_x;
constexpr int course_face_centre_y = cdi_pivot_y - cdi_face_y;
constexpr int glideslope_face_centre_x = cdivg_bar_x + cdi_bar_thickness / 2 - cdi_face_x;
constexpr int glideslope_face_centre_y = cdivg_glideslope_bar_y + cdi_bar_thickness / 2 - cdi_face_y;

// The TO/FROM icons' place on the face, which the face's window lies behind.
constexpr int to_from_x = cdi_to_from_x - cdi_face_x;
constexpr int to_from_y = cdi_to_from_y - cdi_face_y;
constexpr int to_from_width = 26;
constexpr int to_from_height = 18;

const Colour bezel_grey_light = Colour::rgb(178, 178, 184);
const Colour bezel_grey_dark = Colour::rgb(72, 72, 77);
const Colour nearly_black = Colour::rgb(3, 3, 3);
const Colour card_black = Colour::rgb(20, 20, 22);
const Colour marking_white = Colour::rgb(244, 244, 238);
const Colour face_grey = Colour::rgb(52, 52, 55);
const Colour face_grey_edge = Colour::rgb(36, 36, 38);
const Colour band_grey = Colour::rgb(82, 82, 86);
const Colour window_black = Colour::rgb(10, 10, 11);
const Colour window_frame = Colour::rgb(110, 110, 116);
const Colour icon_grey = Colour::rgb(64, 64, 67);
const Colour index_yellow = Colour::rgb(255, 204, 40);
const Colour flag_red = Colour::rgb(214, 36, 30);
const Colour knob_metal_light = Colour::rgb(120, 120, 124);
const Colour knob_metal_dark = Colour::rgb(26, 26, 28);
const Colour logo_grey = Colour::rgb(160, 160, 166);

// The bezel's edge meets the panel; everything else lies on the dark instrument.
constexpr Flattening bezel_flattening = {.matte = {38, 40, 44}, .key_below = 0.3};
constexpr Flattening on_face_flattening = {.matte = {20, 20, 22}, .key_below = 0.5};
constexpr Flattening knob_flattening = {.matte = {38, 40, 44}, .key_below = 0.4};
constexpr Flattening solid_flattening = {.matte = {0, 0, 0}, .key_below = 0.5};

void fill_rect(cairo_t* cr, double x, double y, double width, double height, Colour colour)
{
    cairo_rectangle(cr, x, y, width, height);
    set_source(cr, colour);
    cairo_fill(cr);
}

void fill_triangle(cairo_t* cr, Point a, Point b, Point c, Colour colour)
{
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_line_to(cr, c.x, c.y);
    cairo_close_path(cr);
    set_source(cr, colour);
    cairo_fill(cr);
}

// 256: a grey ring around the nearly black instrument, pure black outside.
Result<PaintedImage> paint_bezel()
{
    Canvas canvas(256, 256);
    const Bezel bezel = {
        .centre = {128.0, 128.0},
        .outer_radius = 121.0,
        .rim_width = 6.0,
        .rim_light = bezel_grey_light,
        .rim_dark = bezel_grey_dark,
        .lip = nearly_black,
        .dial = nearly_black,
    };
    draw_round_bezel(canvas.cr(), bezel);
    return painted_rgb(canvas, bezel_flattening);
}

// 262: the OBS knob, knurled at its edge, its legend turning with it.
Result<PaintedImage> paint_knob(const DialFonts& fonts)
{
    Canvas canvas(41, 41);
    cairo_t* cr = canvas.cr();
    const Point centre = pixel_centre(cdi_knob_pivot_x, cdi_knob_pivot_y);

    constexpr int teeth = 28;
    for (int i = 0; i < 2 * teeth; ++i) {
        const double radius = i % 2 == 0 ? 20.0 : 18.6;
        const Point p = dial_point(centre, radius, 360.0 * i / (2.0 * teeth));
        if (i == 0)
            cairo_move_to(cr, p.x, p.y);
        else
            cairo_line_to(cr, p.x, p.y);
    }
    cairo_close_path(cr);
    cairo_pattern_t* metal = cairo_pattern_create_linear(0.0, 0.0, 41.0, 41.0);
    cairo_pattern_add_color_stop_rgb(metal, 0.0, knob_metal_light.r, knob_metal_light.g, knob_metal_light.b);
    cairo_pattern_add_color_stop_rgb(metal, 1.0, knob_metal_dark.r, knob_metal_dark.g, knob_metal_dark.b);
    cairo_set_source(cr, metal);
    cairo_fill(cr);
    cairo_pattern_destroy(metal);

    cairo_pattern_t* cap = cairo_pattern_create_radial(centre.x - 5.0, centre.y - 5.0, 1.0, centre.x, centre.y, 16.0);
    cairo_pattern_add_color_stop_rgb(cap, 0.0, 0.27, 0.27, 0.29);
    cairo_pattern_add_color_stop_rgb(cap, 1.0, 0.09, 0.09, 0.10);
    cairo_set_source(cr, cap);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, 15.5, 0.0, 2.0 * std::numbers::pi);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);

    const TextStyle legend = {.font = &fonts.condensed_bold, .size = 11.0, .colour = marking_white};
    draw_text_centred(cr, legend, "OBS", centre);
    return painted_rgb(canvas, knob_flattening);
}

// 268: the compass card. Unturned, course 0 stands at the left, 90 at the top, 180 at
// the right and 270 at the bottom, increasing clockwise; the card's table turns it so
// that the selected course comes to the top. Each number is upright when it is there.
Result<PaintedImage> paint_card(const DialFonts& fonts)
{
    Canvas canvas(225, 226);
    cairo_t* cr = canvas.cr();
    const Point centre = pixel_centre(cdi_card_pivot_x, cdi_card_pivot_y);
    fill_circle(cr, centre, 111.0, card_black);

    // A course's place on the card, in degrees clockwise from straight up.
    const auto card_angle = [](double course) { return course - 90.0; };
    const Scale rim = polar_scale(centre, 109.5, 0.0, card_angle(0.0), 360.0, card_angle(360.0));
    draw_marks(cr, rim, 0.0, 355.0, 5.0, {.length = 6.0, .width = 1.6, .colour = marking_white}, 2);
    draw_marks(cr, rim, 0.0, 350.0, 10.0, {.length = 11.0, .width = 2.2, .colour = marking_white});

    const TextStyle numeral = {.font = &fonts.bold, .size = 15.0, .colour = marking_white};
    for (int course = 0; course < 360; course += 30) {
        const double angle = card_angle(course);
        draw_text_centred(cr, numeral, std::to_string(course / 10), dial_point(centre, 90.0, angle), angle);
    }
    return painted_rgb(canvas, on_face_flattening);
}

// The maker's mark, small enough for the lower right of the face.
constexpr TernMarkSize face_mark = {.ring_radius = 6.5,
                                    .ring_width = 1.1,
                                    .wing_width = 1.3,
                                    .wing_tip = {4.5, -2.0},
                                    .first_control = {2.5, -0.5},
                                    .second_control = {1.2, 0.8},
                                    .body_drop = 2.0,
                                    .name_size = 6.0,
                                    .name_drop = 11.0};

// 291 and 281: the inner face. A dark disc crossed by two lighter bands that meet in
// the centre ring, white dots 12 pixels apart along the horizontal band (and, with the
// glideslope, along the vertical band too), the TO/FROM window at the upper right and
// the maker's mark at the lower right. Pure black outside the disc lets the card show.
Result<PaintedImage> paint_face(const DialFonts& fonts, int centre_x, int centre_y,
                  bool glideslope_dots)
{
    Canvas canvas(156, 156);
    cairo_t* cr = canvas.cr();
    const Point disc_centre = {78.0, 78.0};
    const Point ring = pixel_centre(centre_x, centre_y);

    cairo_save(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, disc_centre.x, disc_centre.y, 78.0, 0.0, 2.0 * std::numbers::pi);
    cairo_clip(cr);
    cairo_pattern_t* shade = cairo_pattern_create_radial(disc_centre.x, disc_centre.y, 20.0, disc_centre.x,
                                                         disc_centre.y, 78.0);
    cairo_pattern_add_color_stop_rgb(shade, 0.0, face_grey.r, face_grey.g, face_grey.b);
    cairo_pattern_add_color_stop_rgb(shade, 1.0, face_grey_edge.r, face_grey_edge.g, face_grey_edge.b);
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
    constexpr double band_half_width = 7.0;
    fill_rect(cr, ring.x - band_half_width, 0.0, 2.0 * band_half_width, 156.0, band_grey);
    fill_rect(cr, 0.0, ring.y - band_half_width, 156.0, 2.0 * band_half_width, band_grey);
    cairo_restore(cr);

    cairo_new_sub_path(cr);
    cairo_arc(cr, ring.x, ring.y, 8.0, 0.0, 2.0 * std::numbers::pi);
    cairo_set_line_width(cr, 2.0);
    set_source(cr, marking_white);
    cairo_stroke(cr);
    for (int k = 1; k <= cdi_dots_each_side; ++k) {
        for (double side : {-1.0, 1.0}) {
            fill_circle(cr, {ring.x + side * cdi_dot_spacing * k, ring.y}, 2.6, marking_white);
            if (glideslope_dots)
                fill_circle(cr, {ring.x, ring.y + side * cdi_dot_spacing * k}, 2.6, marking_white);
        }
    }

    // The window behind the TO/FROM icons, a pixel larger all round.
    fill_rect(cr, to_from_x - 2.0, to_from_y - 2.0, to_from_width + 4.0, to_from_height + 4.0, window_frame);
    fill_rect(cr, to_from_x - 1.0, to_from_y - 1.0, to_from_width + 2.0, to_from_height + 2.0, window_black);

    draw_tern_mark(cr, fonts, {118.0, 112.0}, face_mark, logo_grey);
    return painted_rgb(canvas, on_face_flattening);
}

// 272: the course index, a yellow triangle at the top pointing up and one at the
// bottom pointing down.
Result<PaintedImage> paint_course_index()
{
    Canvas canvas(19, 167);
    cairo_t* cr = canvas.cr();
    fill_triangle(cr, {9.5, 0.0}, {1.0, 14.0}, {18.0, 14.0}, index_yellow);
    fill_triangle(cr, {9.5, 167.0}, {1.0, 153.0}, {18.0, 153.0}, index_yellow);
    return painted_rgb(canvas, on_face_flattening);
}

// 265 and 287: the bars, solid white; the glideslope bar's last column stays pure black.
Result<PaintedImage> paint_bar(int width, int height, int painted_width)
{
    Canvas canvas(width, height);
    fill_rect(canvas.cr(), 0.0, 0.0, painted_width, height, marking_white);
    return painted_rgb(canvas, solid_flattening);
}

// 294 and 297: a white triangle on dark grey, pointing down (FROM) or up (TO).
Result<PaintedImage> paint_to_from(bool pointing_up)
{
    Canvas canvas(to_from_width, to_from_height);
    cairo_t* cr = canvas.cr();
    fill_rect(cr, 0.0, 0.0, to_from_width, to_from_height, icon_grey);
    const double tip = pointing_up ? 3.0 : 15.0;
    const double base = pointing_up ? 15.0 : 3.0;
    fill_triangle(cr, {13.0, tip}, {5.0, base}, {21.0, base}, marking_white);
    return painted_rgb(canvas, solid_flattening);
}

// 259: the NAV flag, a red frame open at the bottom.
Result<PaintedImage> paint_nav_flag()
{
    Canvas canvas(29, 10);
    cairo_t* cr = canvas.cr();
    fill_rect(cr, 0.0, 0.0, 29.0, 3.0, flag_red);
    fill_rect(cr, 0.0, 0.0, 3.0, 10.0, flag_red);
    fill_rect(cr, 26.0, 0.0, 3.0, 10.0, flag_red);
    return painted_rgb(canvas, solid_flattening);
}

// 284: the glideslope flag, a closed red frame around black.
Result<PaintedImage> paint_glideslope_flag()
{
    Canvas canvas(10, 29);
    cairo_t* cr = canvas.cr();
    cairo_rectangle(cr, 0.0, 0.0, 10.0, 29.0);
    cairo_rectangle(cr, 3.0, 3.0, 4.0, 23.0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    set_source(cr, flag_red);
    cairo_fill(cr);
    return painted_rgb(canvas, solid_flattening);
}

// Every bitmap of the module, both gauges' and both looks' alike.
constexpr ModuleBitmap bitmaps[] = {
    {.id = 256, .width = 256, .height = 256, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_bezel(); }},
    {.id = 259, .width = 29, .height = 10, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_nav_flag(); }},
    {.id = 262, .width = 41, .height = 41, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_knob(fonts); }},
    {.id = 265, .width = cdi_bar_thickness, .height = 137, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_bar(cdi_bar_thickness, 137, cdi_bar_thickness); }},
    {.id = 268, .width = 225, .height = 226, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_card(fonts); }},
    {.id = 272, .width = 19, .height = 167, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_course_index(); }},
    {.id = 281, .width = 156, .height = 156, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) {
         return paint_face(fonts, glideslope_face_centre_x, glideslope_face_centre_y, true);
     }},
    {.id = 284, .width = 10, .height = 29, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_glideslope_flag(); }},
    {.id = 287, .width = 138, .height = cdi_bar_thickness, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_bar(138, cdi_bar_thickness, 137); }},
    {.id = 291, .width = 156, .height = 156, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) {
         return paint_face(fonts, course_face_centre_x, course_face_centre_y, false);
     }},
    {.id = 294, .width = to_from_width, .height = to_from_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_to_from(false); }},
    {.id = 297, .width = to_from_width, .height = to_from_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_to_from(true); }},
};

} // namespace

std::span<const ModuleBitmap> module_bitmaps()
{
    return bitmaps;
}
