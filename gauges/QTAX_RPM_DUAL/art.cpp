// The tachometer's bitmaps: the face with both scales, the needle, and the two RPM
// patches cut from the face.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "bezel.h"
#include "canvas.h"
#include "dial.h"
#include "font.h"
#include "needle.h"
#include "painter.h"
#include "pixmap.h"
#include "rpm_dual_geometry.h"
#include "text.h"

namespace {

constexpr Point face_centre = {rpm_dual_face_size / 2.0, rpm_dual_face_size / 2.0};

// Where the needles turn, at the centres of their pixels.
constexpr Point left_pivot = {rpm_dual_left_pivot_x + 0.5, rpm_dual_left_pivot_y + 0.5};
constexpr Point right_pivot = {rpm_dual_right_pivot_x + 0.5, rpm_dual_right_pivot_y + 0.5};

// The RPM patches drawn over the needles' roots.
constexpr PixelRect right_patch = {rpm_dual_right_patch_x, rpm_dual_right_patch_y, rpm_dual_right_patch_width,
                                   rpm_dual_right_patch_height};
constexpr PixelRect left_patch = {rpm_dual_left_patch_x, rpm_dual_left_patch_y, rpm_dual_left_patch_width,
                                  rpm_dual_left_patch_height};

const Colour dial_black = Colour::rgb(16, 16, 18);
const Colour scale_panel = Colour::rgb(42, 50, 62);
const Colour scale_panel_edge = Colour::rgb(26, 31, 39);
const Colour marking_white = Colour::rgb(238, 238, 230);
const Colour redline = Colour::rgb(220, 34, 28);
const Colour needle_white = Colour::rgb(246, 246, 240);

// What the face's edge is laid over: the dark panel the gauge is set in.
constexpr Flattening face_flattening = {.matte = {34, 34, 36}, .key_below = 0.5};
// The needle turns over the near-black dial and the dark scale panel.
constexpr Flattening needle_flattening = {.matte = {24, 26, 30}, .key_below = 0.0};

// A scale through the needle table's points on it: the outer ends of the major marks.
Scale table_scale(Point pivot, std::span<const TablePoint> points)
{
    std::vector<ScalePoint> scale_points;
    for (const TablePoint& point : points) {
        if (point.value > rpm_dual_scale_top)
            continue;
        // Half a pixel past the point's centre, so the point's own pixel is covered.
        const Point centre = pixel_centre(point.x, point.y);
        const Point outward = unit(centre - pivot);
        scale_points.push_back({point.value, centre + outward * 0.5});
    }
    return point_scale(pivot, std::move(scale_points));
}

void paint_scale(cairo_t* cr, const Scale& scale, const DialFonts& fonts)
{
    const MarkStyle minor = {.length = 7.0, .width = 1.4, .colour = marking_white};
    draw_marks(cr, scale, 0.0, rpm_dual_scale_top, 200.0, minor, 5);
    for (int thousand = 0; thousand <= 5; ++thousand) {
        const ScalePlace place = scale(thousand * 1000.0);
        const MarkStyle major = {.length = 13.0, .width = 2.6, .colour = thousand == 4 ? redline : marking_white};
        draw_mark(cr, place, major);
        const TextStyle numeral = {.font = &fonts.bold, .size = 13.0, .colour = marking_white};
        draw_scale_label(cr, place, major.length + 3.0, numeral, std::to_string(thousand * 10));
    }
}

void paint_scale_panel(cairo_t* cr, double dial_radius)
{
    cairo_save(cr);
    cairo_arc(cr, face_centre.x, face_centre.y, dial_radius - 5.0, 0.0, 2.0 * std::numbers::pi);
    cairo_clip(cr);
    fill_rounded_rect(cr, 67.0, 20.0, 166.0, 262.0, 12.0, scale_panel_edge);
    fill_rounded_rect(cr, 68.5, 21.5, 163.0, 259.0, 11.0, scale_panel);
    cairo_restore(cr);
}

// The face, with its 255 colours chosen for it.
Result<IndexedImage> paint_face(const DialFonts& fonts)
{
    Canvas canvas(rpm_dual_face_size, rpm_dual_face_size);
    cairo_t* cr = canvas.cr();

    const Bezel bezel = {
        .centre = face_centre,
        .outer_radius = 150.0,
        .rim_width = 13.0,
        .rim_light = Colour::rgb(196, 198, 202),
        .rim_dark = Colour::rgb(52, 54, 58),
        .lip = Colour::rgb(8, 8, 9),
        .dial = dial_black,
    };
    draw_round_bezel(cr, bezel);
    const std::array<Point, 4> screws = {{{19.0, 19.0}, {283.0, 19.0}, {19.0, 283.0}, {283.0, 283.0}}};
    const std::array<double, 4> slot_angles = {35.0, 110.0, 160.0, 70.0};
    for (size_t i = 0; i < screws.size(); ++i)
        draw_screw(cr, screws[i], 10.0, slot_angles[i], Colour::rgb(200, 200, 196), Colour::rgb(70, 70, 68));

    paint_scale_panel(cr, bezel_dial_radius(bezel));
    paint_scale(cr, table_scale(left_pivot, rpm_dual_left_table_points), fonts);
    paint_scale(cr, table_scale(right_pivot, rpm_dual_right_table_points), fonts);

    const TextStyle heading = {.font = &fonts.bold, .size = 16.0, .colour = marking_white};
    draw_text_centred(cr, heading, "L", {135.0, 58.0});
    draw_text_centred(cr, heading, "R", {167.0, 58.0});
    const TextStyle legend = {.font = &fonts.condensed_bold, .size = 12.0, .colour = marking_white};
    draw_text_centred(cr, legend, "\u00d7100", {151.0, 246.0});

    const TextStyle rpm = {.font = &fonts.bold, .size = 17.0, .colour = marking_white};
    draw_text_stacked(cr, rpm, "RPM", {56.0, 154.0}, 19.0);
    draw_text_stacked(cr, rpm, "RPM", {245.0, 154.0}, 19.0);
    TRY(canvas.status());
    return quantize(flatten(canvas, face_flattening));
}

// A patch takes the face's own pixels, so it covers a needle's root without a seam.
Result<PaintedImage> paint_patch(const DialFonts& fonts, PixelRect patch)
{
    const IndexedImage face = TRY(paint_face(fonts));
    return PaintedImage(crop(face, patch));
}

Result<IndexedImage> paint_needle()
{
    Canvas canvas(rpm_dual_needle_length, rpm_dual_needle_width);
    // The root lies on the bitmap's left edge, across the middle of the pivot's row.
    const NeedleShape needle = {
        .pivot = {static_cast<double>(rpm_dual_needle_pivot_x), rpm_dual_needle_pivot_y + 0.5},
        .profile = {{0.0, 5.5}, {46.0, 3.1}, {76.0, 1.6}, {89.8, 0.0}},
        .colour = needle_white,
    };
    draw_needle(canvas.cr(), needle);
    TRY(canvas.status());
    return quantize(flatten(canvas, needle_flattening));
}

// The gauge's bitmaps: the face, the needle both engines share, and the patches.
constexpr ModuleBitmap bitmaps[] = {
    {.id = 255, .width = rpm_dual_face_size, .height = rpm_dual_face_size, .bits_per_pixel = 8,
     .paint = [](const DialFonts& fonts) { return painted(paint_face(fonts)); }},
    {.id = 4096, .width = rpm_dual_needle_length, .height = rpm_dual_needle_width, .bits_per_pixel = 8,
     .paint = [](const DialFonts&) { return painted(paint_needle()); }},
    {.id = 4112, .width = left_patch.width, .height = left_patch.height, .bits_per_pixel = 8,
     .paint = [](const DialFonts& fonts) { return paint_patch(fonts, left_patch); }},
    {.id = 4128, .width = right_patch.width, .height = right_patch.height, .bits_per_pixel = 8,
     .paint = [](const DialFonts& fonts) { return paint_patch(fonts, right_patch); }},
};

} // namespace

std::span<const ModuleBitmap> module_bitmaps()
{
    return bitmaps;
}
