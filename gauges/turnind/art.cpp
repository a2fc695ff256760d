// The turn coordinator's bitmaps: the case, the dial with the ball's tube, the airplane
// symbol, the ball, the power flag, the band of L and R marks that lies over symbol
// and ball, the patch over the bezel, and the lit instrument in warm brown and cream.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "bezel.h"
#include "canvas.h"
#include "cast_part.h"
#include "dial.h"
#include "font.h"
#include "needle.h"
#include "painter.h"
#include "pixmap.h"
#include "shapes.h"
#include "text.h"
#include "turnco_geometry.h"

namespace {

// The direction, in degrees clockwise from straight right, in which the right wing
// points for a table value; the left wing points the opposite way.
double wing_angle(double value)
{
    for (const TablePoint& point : turnco_table_points)
        if (point.value == value)
            return degrees(std::atan2(point.y - turnco_pivot_y, point.x - turnco_pivot_x));
    return 0.0;
}

// Dial geometry, in the dial bitmap's pixels.
constexpr Point dial_pivot = {turnco_pivot_x - turnco_dial_x + 0.5, turnco_pivot_y - turnco_dial_y + 0.5};
constexpr double dial_radius = 146.0;
// How far the wings reach from the pivot: the right one a little further, so that it
// is the symbol's tip as a needle.
constexpr double right_wing_reach = 102.0;
constexpr double left_wing_reach = 100.0;
// Level marks lie beyond the wing tips; the lower turn marks start inside them, so
// the tips at the stops pass behind them.
constexpr double level_mark_inner = 106.0;
constexpr double turn_mark_inner = 92.0;
constexpr double mark_outer = 132.0;
constexpr double mark_width = 6.0;

// The ball's centre in the dial for a deflection.
Point ball_centre(double deflection)
{
    return {turnco_ball_x - turnco_dial_x + turnco_ball_width / 2.0 + turnco_ball_step_x * deflection,
            turnco_ball_y - turnco_dial_y + turnco_ball_height / 2.0 - turnco_ball_step_y * std::abs(deflection)};
}

// The tube runs along the ball's path, with room around the ball at either end.
constexpr double tube_glass_half_height = 24.0;
constexpr double tube_wall = 2.5;
constexpr double tube_straight_deflection = 82.0 / turnco_ball_step_x;

struct Palette {
    Colour face;      // the dial's ground
    Colour marking;   // lettering and marks
    Colour glass_edge;
    Colour glass_middle;
    Colour tube_wall;
    Colour window;    // the flag's window
    Colour rim_light;
    Colour rim_dark;
    Colour lip;
    Colour bezel_face;
    Rgb face_rgb;     // the face as a matte for the symbol's edges
};

const Palette unlit = {
    .face = Colour::rgb(52, 52, 55),
    .marking = Colour::rgb(238, 238, 232),
    .glass_edge = Colour::rgb(168, 170, 166),
    .glass_middle = Colour::rgb(226, 228, 222),
    .tube_wall = Colour::rgb(112, 112, 110),
    .window = Colour::rgb(12, 12, 13),
    .rim_light = Colour::rgb(150, 150, 156),
    .rim_dark = Colour::rgb(20, 20, 22),
    .lip = Colour::rgb(8, 8, 9),
    .bezel_face = Colour::rgb(24, 24, 26),
    .face_rgb = {52, 52, 55},
};

// The lit instrument: warm brown where the unlit one is grey, cream for white.
const Palette lit = {
    .face = Colour::rgb(98, 60, 34),
    .marking = Colour::rgb(252, 236, 198),
    .glass_edge = Colour::rgb(196, 160, 112),
    .glass_middle = Colour::rgb(246, 228, 186),
    .tube_wall = Colour::rgb(150, 104, 62),
    .window = Colour::rgb(30, 17, 8),
    .rim_light = Colour::rgb(184, 128, 80),
    .rim_dark = Colour::rgb(40, 23, 11),
    .lip = Colour::rgb(20, 11, 5),
    .bezel_face = Colour::rgb(46, 28, 15),
    .face_rgb = {98, 60, 34},
};

const Colour ball_dark = Colour::rgb(14, 14, 16);
const Colour ball_light = Colour::rgb(76, 76, 82);
const Colour flag_red = Colour::rgb(206, 28, 24);
const Colour fuselage_hub = Colour::rgb(40, 40, 44);

Point along(Point from, double angle, double distance)
{
    return {from.x + std::cos(radians(angle)) * distance, from.y + std::sin(radians(angle)) * distance};
}

void draw_radial_mark(cairo_t* cr, double angle, double inner, Colour colour)
{
    const Point from = along(dial_pivot, angle, inner);
    const Point to = along(dial_pivot, angle, mark_outer);
    cairo_save(cr);
    cairo_set_line_width(cr, mark_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    set_source(cr, colour);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The L and R letters sit below the outer ends of the lower turn marks, clear of the
// tube's ends.
constexpr double letter_offset_x = 116.5;
constexpr double letter_y = 216.0;

// What the band repeats over the symbol and the ball: the lower turn marks and the
// letters L and R.
void draw_band_marks(cairo_t* cr, const DialFonts& fonts, Colour colour)
{
    const double right_turn = wing_angle(-45.0);
    const double left_turn = wing_angle(45.0) + 180.0;
    draw_radial_mark(cr, right_turn, turn_mark_inner, colour);
    draw_radial_mark(cr, left_turn, turn_mark_inner, colour);
    const TextStyle letter = {.font = &fonts.bold, .size = 17.0, .colour = colour};
    draw_text_centred(cr, letter, "L", {dial_pivot.x - letter_offset_x, letter_y});
    draw_text_centred(cr, letter, "R", {dial_pivot.x + letter_offset_x, letter_y});
}

// The glass tube: a shallow V along the ball's path, round at both ends, shaded
// light in the middle, with the two lines the ball centres between.
void draw_tube(cairo_t* cr, const Palette& palette)
{
    const Point left = ball_centre(-tube_straight_deflection);
    const Point bottom = ball_centre(0.0);
    const Point right = ball_centre(tube_straight_deflection);
    auto trace = [&] {
        cairo_new_path(cr);
        cairo_move_to(cr, left.x, left.y);
        cairo_line_to(cr, bottom.x, bottom.y);
        cairo_line_to(cr, right.x, right.y);
    };
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    trace();
    cairo_set_line_width(cr, 2.0 * (tube_glass_half_height + tube_wall));
    set_source(cr, palette.tube_wall);
    cairo_stroke(cr);

    const double top = right.y - tube_glass_half_height;
    const double foot = bottom.y + tube_glass_half_height;
    cairo_pattern_t* shade = cairo_pattern_create_linear(0.0, top, 0.0, foot);
    const auto stop = [&](double offset, Colour c) { cairo_pattern_add_color_stop_rgb(shade, offset, c.r, c.g, c.b); };
    stop(0.0, palette.glass_edge);
    stop(0.35, palette.glass_middle);
    stop(0.7, palette.glass_middle);
    stop(1.0, palette.glass_edge);
    trace();
    cairo_set_line_width(cr, 2.0 * tube_glass_half_height);
    cairo_set_source(cr, shade);
    cairo_stroke(cr);
    cairo_pattern_destroy(shade);

    cairo_set_line_width(cr, 2.0);
    set_source(cr, ball_dark);
    for (double side : {-1.0, 1.0}) {
        const double x = bottom.x + side * (turnco_ball_width / 2.0 + 2.5);
        cairo_move_to(cr, x, bottom.y - tube_glass_half_height + 1.0);
        cairo_line_to(cr, x, bottom.y + tube_glass_half_height - 1.0);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The dial in its own pixels: ground, tube, marks, legends and the flag's window.
void draw_dial(cairo_t* cr, const DialFonts& fonts, const Palette& palette)
{
    fill_circle(cr, dial_pivot, dial_radius, palette.face);
    draw_tube(cr, palette);

    // Level marks where the wings point at 0.
    draw_radial_mark(cr, wing_angle(0.0), level_mark_inner, palette.marking);
    draw_radial_mark(cr, wing_angle(0.0) + 180.0, level_mark_inner, palette.marking);
    draw_band_marks(cr, fonts, palette.marking);

    const TextStyle source = {.font = &fonts.condensed_bold, .size = 11.0, .colour = palette.marking};
    draw_text_centred(cr, source, "D.C.  ELEC.", {dial_pivot.x, 40.0});
    const TextStyle title = {.font = &fonts.condensed_bold, .size = 14.0, .colour = palette.marking};
    draw_text_centred(cr, title, "TURN COORDINATOR", {dial_pivot.x, 62.0});
    const TextStyle minutes = {.font = &fonts.bold, .size = 14.0, .colour = palette.marking};
    draw_text_centred(cr, minutes, "2 MIN.", {dial_pivot.x, 251.0});
    const TextStyle notice = {.font = &fonts.condensed_bold, .size = 9.5, .colour = palette.marking};
    draw_text_centred(cr, notice, "NO PITCH INFORMATION", {dial_pivot.x, 270.0});

    // The window the flag fills, framed.
    const double wx = turnco_flag_x - turnco_dial_x;
    const double wy = turnco_flag_y - turnco_dial_y;
    cairo_save(cr);
    cairo_rectangle(cr, wx - 2.0, wy - 2.0, turnco_flag_width + 4.0, turnco_flag_height + 4.0);
    set_source(cr, palette.marking);
    cairo_fill(cr);
    cairo_rectangle(cr, wx, wy, turnco_flag_width, turnco_flag_height);
    set_source(cr, palette.window);
    cairo_fill(cr);
    cairo_restore(cr);
}

// The round case centred on the pivot, its face a little larger than the dial.
void draw_case(cairo_t* cr, const Palette& palette)
{
    const Point centre = pixel_centre(turnco_pivot_x, turnco_pivot_y);
    const Bezel bezel = {
        .centre = centre,
        .outer_radius = 172.0,
        .rim_width = 22.0,
        .rim_light = palette.rim_light,
        .rim_dark = palette.rim_dark,
        .lip = palette.lip,
        .dial = palette.bezel_face,
    };
    draw_round_bezel(cr, bezel);
}

// The edge of the case meets the panel.
constexpr Flattening case_flattening = {.matte = {38, 40, 44}, .key_below = 0.5};

Result<RgbImage> painted_case_image()
{
    Canvas canvas(turnco_case_size, turnco_case_size);
    draw_case(canvas.cr(), unlit);
    TRY(canvas.status());
    return flatten(canvas, case_flattening);
}

Result<RgbImage> painted_dial(const DialFonts& fonts)
{
    Canvas canvas(turnco_dial_size, turnco_dial_size);
    draw_dial(canvas.cr(), fonts, unlit);
    TRY(canvas.status());
    return flatten(canvas, {.matte = {24, 24, 26}, .key_below = 0.5});
}

Result<RgbImage> painted_lit_instrument(const DialFonts& fonts)
{
    Canvas canvas(turnco_case_size, turnco_case_size);
    cairo_t* cr = canvas.cr();
    draw_case(cr, lit);
    cairo_translate(cr, turnco_dial_x, turnco_dial_y);
    draw_dial(cr, fonts, lit);
    TRY(canvas.status());
    return flatten(canvas, case_flattening);
}

// The band: the pixels of the dial under its marks and letters, pure black elsewhere.
// `at` is where the band's top-left corner lies in `dial`, whose dial starts at
// `dial_origin`.
Result<RgbImage> band_of(const RgbImage& dial, PixelRect at, Point dial_origin, const DialFonts& fonts)
{
    Canvas mask(at.width, at.height);
    cairo_t* cr = mask.cr();
    cairo_translate(cr, dial_origin.x - at.x, dial_origin.y - at.y);
    draw_band_marks(cr, fonts, Colour::rgb(255, 255, 255));
    TRY(mask.status());
    const RgbImage covered = flatten(mask, {.matte = {0, 0, 0}, .key_below = 0.5});
    RgbImage band = crop(dial, at);
    for (size_t i = 0; i < band.pixels.size(); ++i)
        if (covered.pixels[i] == key_black)
            band.pixels[i] = key_black;
    return band;
}

// The symbol from behind: wings level through the fuselage's centre, the fin above.
Result<PaintedImage> paint_symbol(int width, Colour colour, Rgb matte)
{
    Canvas canvas(width, turnco_symbol_height);
    cairo_t* cr = canvas.cr();
    const Point pivot = pixel_centre(turnco_symbol_pivot_x, turnco_symbol_pivot_y);
    for (auto [reach, angle] : {std::pair{right_wing_reach, 0.0}, {left_wing_reach, 180.0}}) {
        const NeedleShape wing = {
            .pivot = pivot,
            .profile = {{0.0, 5.0}, {reach - 3.0, 3.3}, {reach - 1.0, 2.0}, {reach, 0.0}},
            .colour = colour,
        };
        draw_needle(cr, wing, angle);
    }
    const NeedleShape fin = {
        .pivot = pivot,
        .profile = {{0.0, 3.6}, {turnco_symbol_pivot_y - 6.0, 1.8}, {turnco_symbol_pivot_y - 2.0, 1.2}, {turnco_symbol_pivot_y - 1.0, 0.0}},
        .colour = colour,
    };
    draw_needle(cr, fin, -90.0);
    fill_circle(cr, pivot, 12.0, colour);
    fill_circle(cr, pivot, 3.5, fuselage_hub);
    return painted_rgb(canvas, {.matte = matte, .key_below = 0.5});
}

// The ball: a dark oval with a dull highlight at its upper left.
Result<PaintedImage> paint_ball()
{
    Canvas canvas(turnco_ball_width, turnco_ball_height);
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_translate(cr, turnco_ball_width / 2.0, turnco_ball_height / 2.0);
    cairo_scale(cr, (turnco_ball_width / 2.0 - 0.4), (turnco_ball_height / 2.0 - 0.4));
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
    cairo_pattern_t* shade = cairo_pattern_create_radial(-0.35, -0.4, 0.05, 0.0, 0.0, 1.0);
    cairo_pattern_add_color_stop_rgb(shade, 0.0, ball_light.r, ball_light.g, ball_light.b);
    cairo_pattern_add_color_stop_rgb(shade, 0.6, ball_dark.r, ball_dark.g, ball_dark.b);
    cairo_pattern_add_color_stop_rgb(shade, 1.0, ball_dark.r * 0.6, ball_dark.g * 0.6, ball_dark.b * 0.6);
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    cairo_restore(cr);
    // The glass around the ball.
    return painted_rgb(canvas, {.matte = {226, 228, 222}, .key_below = 0.5});
}

// The flag fills its whole box: no key pixel.
Result<PaintedImage> paint_flag()
{
    Canvas canvas(turnco_flag_width, turnco_flag_height);
    cairo_rectangle(canvas.cr(), 0.0, 0.0, turnco_flag_width, turnco_flag_height);
    set_source(canvas.cr(), flag_red);
    cairo_fill(canvas.cr());
    return painted_rgb(canvas, {});
}

// A cast grey boss with rounded edges over the bezel's upper left, lying partly on the
// rim and partly beyond it, its shadow on the rim below and to the right.
Result<PaintedImage> paint_patch()
{
    const RgbImage case_image = TRY(painted_case_image());
    const RgbImage case_under = crop(case_image, {turnco_patch_x, turnco_patch_y, turnco_patch_width, turnco_patch_height});
    // The boss keeps clear of the bitmap's right and lower edges, where its shadow falls.
    constexpr double w = turnco_patch_width - 4.0;
    constexpr double h = turnco_patch_height - 4.0;
    constexpr double cx = w / 2.0;
    constexpr double cy = h / 2.0;
    const CastPart boss = {
        .outline =
            [](cairo_t* cr) {
                cairo_move_to(cr, cx, 1.0);
                cairo_curve_to(cr, cx + 16.0, 0.5, w - 1.0, cy - 13.0, w - 1.5, cy + 1.0);
                cairo_curve_to(cr, w - 2.0, cy + 15.0, cx + 11.0, h - 1.0, cx - 1.5, h - 1.5);
                cairo_curve_to(cr, cx - 17.0, h - 2.0, 1.0, cy + 11.0, 1.0, cy - 2.0);
                cairo_curve_to(cr, 1.5, cy - 16.0, cx - 13.0, 1.5, cx, 1.0);
                cairo_close_path(cr);
            },
        .face = Colour::rgb(140, 140, 136),
        .seed = 0x7a3c91u,
    };
    return PaintedImage(TRY(paint_cast_part(boss, case_under, case_flattening.matte)));
}

// The band of marks over the dial, cut from the unlit dial or the lit instrument.
Result<PaintedImage> paint_band(const DialFonts& fonts)
{
    RgbImage dial = TRY(painted_dial(fonts));
    const PixelRect band_in_dial = {turnco_band_x - turnco_dial_x, turnco_band_y - turnco_dial_y, turnco_band_width,
                                    turnco_band_height};
    return painted(band_of(dial, band_in_dial, {0.0, 0.0}, fonts));
}

Result<PaintedImage> paint_lit_band(const DialFonts& fonts)
{
    RgbImage instrument = TRY(painted_lit_instrument(fonts));
    const PixelRect band_in_instrument = {turnco_band_x, turnco_band_y, turnco_band_width, turnco_band_height};
    return painted(band_of(instrument, band_in_instrument, {turnco_dial_x, turnco_dial_y}, fonts));
}

// The gauge's bitmaps in resource order: the case, the patch, the ball, the dial, the
// symbol, the flag and the band unlit; the lit instrument, symbol and band.
constexpr ModuleBitmap bitmaps[] = {
    {.id = 4096, .width = turnco_case_size, .height = turnco_case_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return painted(painted_case_image()); }},
    {.id = 4097, .width = turnco_patch_width, .height = turnco_patch_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_patch(); }},
    {.id = 4098, .width = turnco_ball_width, .height = turnco_ball_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_ball(); }},
    {.id = 4099, .width = turnco_dial_size, .height = turnco_dial_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return painted(painted_dial(fonts)); }},
    {.id = 4100, .width = turnco_unlit_symbol_width, .height = turnco_symbol_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_symbol(turnco_unlit_symbol_width, unlit.marking, unlit.face_rgb); }},
    {.id = 4101, .width = turnco_flag_width, .height = turnco_flag_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_flag(); }},
    {.id = 4102, .width = turnco_band_width, .height = turnco_band_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_band(fonts); }},
    {.id = 4104, .width = turnco_case_size, .height = turnco_case_size, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return painted(painted_lit_instrument(fonts)); }},
    {.id = 4105, .width = turnco_lit_symbol_width, .height = turnco_symbol_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts&) { return paint_symbol(turnco_lit_symbol_width, lit.marking, lit.face_rgb); }},
    {.id = 4106, .width = turnco_band_width, .height = turnco_band_height, .bits_per_pixel = 24,
     .paint = [](const DialFonts& fonts) { return paint_lit_band(fonts); }},
};

} // namespace

std::span<const ModuleBitmap> module_bitmaps()
{
    return bitmaps;
}
