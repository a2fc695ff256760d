// The directional gyro's bitmaps: the case with its bezel ring, the compass card, the
// cover plate with the aircraft, the offset knob and the patch over the case's corner,
// the card, plate and bezel once in the unlit and once in the lit colours.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "bezel.h"
#include "canvas.h"
#include "cast_part.h"
#include "dirgyro_geometry.h"
#include "font.h"
#include "painter.h"
#include "pixmap.h"
#include "shapes.h"
#include "text.h"

namespace {

constexpr int knob_size = 49;
constexpr int patch_width = 72;
constexpr int patch_height = 70;

// The card's marks are laid one degree clockwise of their bearings: the gauge turns
// the card by 359 - heading, one degree short of a turn, and this brings the heading
// under the top index.
constexpr double card_mark_shift = 1.0;

// Radii about the card's centre, shared by the card and the plate that covers it:
// the plate's ring shows the outer scale, its window near the bottom the inner one.
constexpr double card_radius = 127.0;
constexpr double outer_scale_radius = 125.0;
constexpr double ring_inner_radius = 90.0;
constexpr double ring_outer_radius = 128.0;
constexpr double inner_scale_radius = 86.0;
constexpr double inner_letter_radius = 71.0;
constexpr double window_inner_radius = 59.0;
constexpr double window_outer_radius = 88.0;
constexpr double window_half_angle = 24.0; // degrees either side of straight down
constexpr double plate_radius = 134.5;
constexpr double bezel_inner_radius = 133.5;
constexpr double bezel_outer_radius = 146.0;
// The case's square outline: its margin inside the bitmap and its corner radius.
constexpr int case_margin = 2;
constexpr double case_corner = 34.0;

// The colours of one look.
struct Look {
    Colour card;
    Colour card_marking;
    Colour plate;
    Colour plate_edge;
    Colour plate_marking;
    Colour rim_light;
    Colour rim_dark;
};

const Look unlit = {
    .card = Colour::rgb(44, 44, 47),
    .card_marking = Colour::rgb(242, 242, 236),
    .plate = Colour::rgb(62, 63, 66),
    .plate_edge = Colour::rgb(30, 30, 32),
    .plate_marking = Colour::rgb(242, 242, 236),
    .rim_light = Colour::rgb(120, 120, 126),
    .rim_dark = Colour::rgb(18, 18, 20),
};

// Under the panel lights: cream on brown, and the metal warmed by the light.
const Look lit = {
    .card = Colour::rgb(86, 54, 32),
    .card_marking = Colour::rgb(250, 232, 184),
    .plate = Colour::rgb(70, 62, 52),
    .plate_edge = Colour::rgb(34, 28, 22),
    .plate_marking = Colour::rgb(250, 232, 184),
    .rim_light = Colour::rgb(168, 128, 84),
    .rim_dark = Colour::rgb(32, 22, 14),
};

constexpr Flattening hard_edges = {.matte = {30, 30, 32}, .key_below = 0.5};

// A label for a card bearing in degrees: letters at the cardinal points, tens of
// degrees elsewhere.
std::string card_label(int bearing)
{
    switch (bearing) {
    case 0:
        return "N";
    case 90:
        return "E";
    case 180:
        return "S";
    case 270:
        return "W";
    default:
        return std::to_string(bearing / 10);
    }
}

void radial_line(cairo_t* cr, Point centre, double angle, double from, double to, double width, Colour colour)
{
    const Point a = dial_point(centre, from, angle);
    const Point b = dial_point(centre, to, angle);
    cairo_save(cr);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    set_source(cr, colour);
    cairo_stroke(cr);
    cairo_restore(cr);
}

struct CardScale {
    double outer;        // where the ticks start
    double tick_5;       // lengths; 0 leaves the five-degree ticks out
    double tick_10;
    double tick_30;
    double letter_radius;
    double letter_size;
};

// One scale all round the card, the bearings increasing clockwise, letters upright
// when their bearing is at the top.
void draw_card_scale(cairo_t* cr, const DialFonts& fonts, Point centre, const CardScale& scale, Colour marking)
{
    for (int bearing = 0; bearing < 360; bearing += 5) {
        const double angle = bearing + card_mark_shift;
        if (bearing % 30 == 0)
            radial_line(cr, centre, angle, scale.outer, scale.outer - scale.tick_30, 2.6, marking);
        else if (bearing % 10 == 0)
            radial_line(cr, centre, angle, scale.outer, scale.outer - scale.tick_10, 1.8, marking);
        else if (scale.tick_5 > 0.0)
            radial_line(cr, centre, angle, scale.outer, scale.outer - scale.tick_5, 1.4, marking);
    }
    for (int bearing = 0; bearing < 360; bearing += 30) {
        const double angle = bearing + card_mark_shift;
        const bool cardinal = bearing % 90 == 0;
        const TextStyle style = {.font = cardinal ? &fonts.bold : &fonts.condensed_bold,
                                 .size = scale.letter_size * (cardinal ? 1.1 : 1.0), .colour = marking};
        draw_text_centred(cr, style, card_label(bearing), dial_point(centre, scale.letter_radius, angle), angle);
    }
}

Result<PaintedImage> paint_card(const DialFonts& fonts, const Look& look)
{
    Canvas canvas(dirgyro_card_size, dirgyro_card_size);
    cairo_t* cr = canvas.cr();
    const Point centre = pixel_centre(dirgyro_card_size / 2, dirgyro_card_size / 2);
    set_source(cr, look.card);
    fill_circle(cr, centre, card_radius);
    draw_card_scale(cr, fonts, centre,
                    {.outer = outer_scale_radius, .tick_5 = 7.0, .tick_10 = 11.0, .tick_30 = 15.0,
                     .letter_radius = dirgyro_outer_letter_radius, .letter_size = 19.0},
                    look.card_marking);
    draw_card_scale(cr, fonts, centre,
                    {.outer = inner_scale_radius, .tick_5 = 0.0, .tick_10 = 5.0, .tick_30 = 8.0,
                     .letter_radius = inner_letter_radius, .letter_size = 12.0},
                    look.card_marking);
    return painted_rgb(canvas, hard_edges);
}

// A small filled triangle on a bearing, its base at `base` and its tip pointing in.
void draw_index(cairo_t* cr, Point centre, double angle, double base, double tip, double half_width, Colour colour)
{
    const Point middle = dial_point(centre, base, angle);
    const Point across = {std::cos(radians(angle)), std::sin(radians(angle))};
    const Point point = dial_point(centre, tip, angle);
    cairo_save(cr);
    cairo_move_to(cr, middle.x + across.x * half_width, middle.y + across.y * half_width);
    cairo_line_to(cr, middle.x - across.x * half_width, middle.y - across.y * half_width);
    cairo_line_to(cr, point.x, point.y);
    cairo_close_path(cr);
    set_source(cr, colour);
    cairo_fill(cr);
    cairo_restore(cr);
}

// A light aircraft seen from above, nose up, centred on `at`.
void draw_aircraft(cairo_t* cr, Point at, Colour colour)
{
    cairo_save(cr);
    cairo_translate(cr, at.x, at.y);
    set_source(cr, colour);
    // Fuselage: a rounded nose tapering to the tail.
    cairo_move_to(cr, 0.0, -40.0);
    cairo_curve_to(cr, 4.5, -40.0, 5.0, -32.0, 5.0, -22.0);
    cairo_line_to(cr, 3.5, 10.0);
    cairo_line_to(cr, 2.0, 24.0);
    cairo_line_to(cr, -2.0, 24.0);
    cairo_line_to(cr, -3.5, 10.0);
    cairo_line_to(cr, -5.0, -22.0);
    cairo_curve_to(cr, -5.0, -32.0, -4.5, -40.0, 0.0, -40.0);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Straight wings with rounded tips, and the tailplane.
    fill_rounded_rect(cr, -42.0, -21.0, 84.0, 10.0, 4.0, colour);
    fill_rounded_rect(cr, -16.0, 16.0, 32.0, 7.0, 3.0, colour);
    // The propeller across the nose.
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, -9.0, -42.5);
    cairo_line_to(cr, 9.0, -42.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The maker's mark: a gyro rotor in its gimbal ring, and the name.
void draw_logo(cairo_t* cr, const DialFonts& fonts, Point at, Colour colour)
{
    cairo_save(cr);
    set_source(cr, colour);
    cairo_set_line_width(cr, 1.2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, at.x - 22.0, at.y, 5.0, 0.0, 2.0 * std::numbers::pi);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, at.x - 22.0, at.y);
    cairo_scale(cr, 1.0, 0.4);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.0, 0.0, 3.2, 0.0, 2.0 * std::numbers::pi);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_restore(cr);
    const TextStyle name = {.font = &fonts.condensed_bold, .size = 8.0, .colour = colour};
    draw_text_centred(cr, name, "TERNLINE", {at.x + 5.0, at.y});
}

// The plate is opaque over the card except in the ring and the window, where it is
// cut back to the undrawn key.
void cut_openings(cairo_t* cr, Point centre)
{
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, ring_outer_radius, 0.0, 2.0 * std::numbers::pi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, ring_inner_radius, 0.0, 2.0 * std::numbers::pi);
    cairo_fill(cr);

    // The window: an annular sector about straight down (cairo angles: 90 is down).
    const double from = radians(90.0 - window_half_angle);
    const double to = radians(90.0 + window_half_angle);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, window_outer_radius, from, to);
    cairo_arc_negative(cr, centre.x, centre.y, window_inner_radius, to, from);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

Result<PaintedImage> paint_plate(const DialFonts& fonts, const Look& look)
{
    Canvas canvas(dirgyro_plate_size, dirgyro_plate_size);
    cairo_t* cr = canvas.cr();
    const Point centre = pixel_centre(dirgyro_card_centre_x - dirgyro_plate_x, dirgyro_card_centre_y - dirgyro_plate_y);

    set_source(cr, look.plate_edge);
    fill_circle(cr, centre, plate_radius);
    set_source(cr, look.plate);
    fill_circle(cr, centre, plate_radius - 2.0);
    cut_openings(cr, centre);

    // Dark lips around the openings give the plate its thickness.
    cairo_save(cr);
    set_source(cr, look.plate_edge);
    cairo_set_line_width(cr, 2.0);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, ring_inner_radius - 1.0, 0.0, 2.0 * std::numbers::pi);
    cairo_stroke(cr);
    cairo_restore(cr);

    // The lubber index at the top is the largest; the others mark every 45 and 90 degrees.
    draw_index(cr, centre, 0.0, plate_radius - 2.5, ring_outer_radius - 17.0, 8.0, look.plate_marking);
    for (double angle : {45.0, 90.0, 180.0, 270.0, 315.0})
        draw_index(cr, centre, angle, plate_radius - 2.5, ring_outer_radius - 12.0, 5.5, look.plate_marking);
    // Short white marks on the window's edges frame the reciprocal heading.
    draw_index(cr, centre, 180.0, window_inner_radius - 7.0, window_inner_radius + 2.0, 3.5, look.plate_marking);

    draw_aircraft(cr, {centre.x, centre.y - 6.0}, look.plate_marking);
    const TextStyle legend = {.font = &fonts.condensed_bold, .size = 8.5, .colour = look.plate_marking};
    draw_text_centred(cr, legend, "DIRECTIONAL GYRO", {centre.x, centre.y + 27.0});
    draw_logo(cr, fonts, {centre.x, centre.y + 41.0}, look.plate_marking);

    return painted_rgb(canvas, hard_edges);
}

// The case: a square bezel with rounded corners, wider on the left where the knob
// sits, with a round opening about the card's centre that is pure black, as is all
// outside the bezel; a bevelled ring around the opening and two screws on the right.
Result<RgbImage> painted_bezel(const Look& look)
{
    Canvas canvas(dirgyro_case_width, dirgyro_case_height);
    cairo_t* cr = canvas.cr();
    const Point centre = pixel_centre(dirgyro_card_centre_x, dirgyro_card_centre_y);

    cairo_pattern_t* body = cairo_pattern_create_linear(0.0, 0.0, dirgyro_case_width, dirgyro_case_height);
    cairo_pattern_add_color_stop_rgb(body, 0.0, look.rim_light.r * 0.55, look.rim_light.g * 0.55, look.rim_light.b * 0.55);
    cairo_pattern_add_color_stop_rgb(body, 1.0, look.rim_dark.r, look.rim_dark.g, look.rim_dark.b);
    cairo_save(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, case_corner + case_margin, case_corner + case_margin, case_corner, std::numbers::pi, 1.5 * std::numbers::pi);
    cairo_arc(cr, dirgyro_case_width - case_corner - case_margin, case_corner + case_margin, case_corner, -0.5 * std::numbers::pi, 0.0);
    cairo_arc(cr, dirgyro_case_width - case_corner - case_margin, dirgyro_case_height - case_corner - case_margin, case_corner, 0.0,
              0.5 * std::numbers::pi);
    cairo_arc(cr, case_corner + case_margin, dirgyro_case_height - case_corner - case_margin, case_corner, 0.5 * std::numbers::pi,
              std::numbers::pi);
    cairo_close_path(cr);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(body);

    const Bezel bezel = {
        .centre = centre,
        .outer_radius = bezel_outer_radius,
        .rim_width = bezel_outer_radius - bezel_inner_radius - 2.0,
        .rim_light = look.rim_light,
        .rim_dark = look.rim_dark,
        .lip = look.plate_edge,
        .dial = Colour::rgb(0, 0, 0),
    };
    draw_round_bezel(cr, bezel);
    for (int y : {case_margin + 22, dirgyro_case_height - case_margin - 22})
        draw_screw(cr, {dirgyro_case_width - case_margin - 22.0, static_cast<double>(y)}, 7.0, 35.0, look.rim_light,
                   look.rim_dark);

    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    fill_circle(cr, centre, bezel_inner_radius);
    cairo_restore(cr);
    TRY(canvas.status());
    return flatten(canvas, hard_edges);
}

// The offset knob from the front: a grey disc in a bright knurled rim, with a white
// mark so that its turn shows.
Result<PaintedImage> paint_knob()
{
    Canvas canvas(knob_size, knob_size);
    cairo_t* cr = canvas.cr();
    const Point centre = pixel_centre(dirgyro_knob_pivot_x, dirgyro_knob_pivot_y);
    cairo_pattern_t* rim = cairo_pattern_create_linear(centre.x - 23.0, centre.y - 23.0, centre.x + 23.0, centre.y + 23.0);
    cairo_pattern_add_color_stop_rgb(rim, 0.0, 0.86, 0.86, 0.88);
    cairo_pattern_add_color_stop_rgb(rim, 1.0, 0.42, 0.42, 0.45);
    cairo_set_source(cr, rim);
    fill_circle(cr, centre, 23.0);
    cairo_pattern_destroy(rim);
    for (int notch = 0; notch < 36; ++notch)
        radial_line(cr, centre, notch * 10.0, 23.0, 19.5, 1.3, Colour::rgb(70, 70, 74));

    cairo_pattern_t* face = cairo_pattern_create_radial(centre.x - 5.0, centre.y - 5.0, 2.0, centre.x, centre.y, 18.0);
    cairo_pattern_add_color_stop_rgb(face, 0.0, 0.55, 0.55, 0.57);
    cairo_pattern_add_color_stop_rgb(face, 1.0, 0.30, 0.30, 0.32);
    cairo_set_source(cr, face);
    fill_circle(cr, centre, 18.0);
    cairo_pattern_destroy(face);
    radial_line(cr, centre, 0.0, 16.0, 7.0, 3.0, Colour::rgb(240, 240, 236));
    return painted_rgb(canvas, hard_edges);
}

// A cast grey lug clamped over the case's upper-left corner: rounded outside, cut
// concave along the bezel ring so that the ring's inner part shows, its shadow on the
// case and the ring below and to the right.
Result<PaintedImage> paint_patch()
{
    const RgbImage bezel_image = TRY(painted_bezel(unlit));
    const RgbImage case_under = crop(bezel_image, {dirgyro_patch_x, dirgyro_patch_y, patch_width, patch_height});
    const CastPart lug = {
        .outline =
            [](cairo_t* cr) {
                // Clear of the bitmap's right and lower edges, where the shadow falls; its
                // lower right corner is cut concave along the ring.
                const Point ring = pixel_centre(dirgyro_card_centre_x - dirgyro_patch_x, dirgyro_card_centre_y - dirgyro_patch_y);
                const double cut = bezel_inner_radius + 8.0;
                const double r = 16.0;
                const double right = patch_width - 5.0;
                const double bottom = patch_height - 5.0;
                const double cut_on_right = std::atan2(-std::sqrt(cut * cut - (right - ring.x) * (right - ring.x)), right - ring.x);
                const double cut_on_bottom = std::atan2(bottom - ring.y, -std::sqrt(cut * cut - (bottom - ring.y) * (bottom - ring.y)));
                cairo_new_sub_path(cr);
                cairo_arc(cr, right - r, 1.0 + r, r, -std::numbers::pi / 2.0, 0.0);
                cairo_arc_negative(cr, ring.x, ring.y, cut, cut_on_right, cut_on_bottom);
                cairo_arc(cr, 1.0 + r, bottom - r, r, std::numbers::pi / 2.0, std::numbers::pi);
                cairo_arc(cr, 1.0 + r, 1.0 + r, r, std::numbers::pi, 1.5 * std::numbers::pi);
                cairo_close_path(cr);
            },
        .face = Colour::rgb(128, 128, 132),
        .edge_rounding = 5.0,
        .seed = 0x5eedu,
    };
    return PaintedImage(TRY(paint_cast_part(lug, case_under, hard_edges.matte)));
}

// A near-black disc in the case's size.
Result<PaintedImage> paint_disc()
{
    Canvas canvas(dirgyro_case_width, dirgyro_case_height);
    cairo_t* cr = canvas.cr();
    set_source(cr, Colour::rgb(1, 1, 1));
    fill_circle(cr, pixel_centre(dirgyro_disc_centre_x, dirgyro_disc_centre_y), dirgyro_disc_radius);
    return painted_rgb(canvas, {.matte = {1, 1, 1}, .key_below = 0.5});
}

// The gauge's bitmaps in resource order: the case, plate and card unlit, the two
// discs, the knob, the case and plate lit (the lit card between the discs), the patch.
constexpr ModuleBitmap bitmaps[] = {
    {.id = 4096, .width = dirgyro_case_width, .height = dirgyro_case_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return painted(painted_bezel(unlit)); }},
    {.id = 4099, .width = dirgyro_plate_size, .height = dirgyro_plate_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_plate(fonts, unlit); }},
    {.id = 4102, .width = dirgyro_card_size, .height = dirgyro_card_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_card(fonts, unlit); }},
    {.id = 4103, .width = dirgyro_case_width, .height = dirgyro_case_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_disc(); }},
    {.id = 4105, .width = dirgyro_card_size, .height = dirgyro_card_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_card(fonts, lit); }},
    {.id = 4106, .width = dirgyro_case_width, .height = dirgyro_case_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_disc(); }},
    {.id = 4109, .width = knob_size, .height = knob_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_knob(); }},
    {.id = 4112, .width = dirgyro_case_width, .height = dirgyro_case_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return painted(painted_bezel(lit)); }},
    {.id = 4114, .width = dirgyro_plate_size, .height = dirgyro_plate_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_plate(fonts, lit); }},
    {.id = 4116, .width = patch_width, .height = patch_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_patch(); }},
};

} // namespace

std::span<const ModuleBitmap> module_bitmaps()
{
    return bitmaps;
}
