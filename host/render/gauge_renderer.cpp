#include "gauge_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "chain.h"
#include "keyed_image.h"
#include "printable.h"

namespace {

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

void set_windows_colour(cairo_t* context, ColorRef colour)
{
    cairo_set_source_rgb(context, (colour & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
                         ((colour >> 16) & 0xff) / 255.0);
}

// Element kinds whose bitmap stays where its record puts it, whatever the values.
bool stays_in_place(ElementKind kind)
{
    return kind == ElementKind::StaticImage || kind == ElementKind::Icon;
}

// The bitmap through `to_device`, filling its own `width` x `height` rectangle.
void draw_bitmap(cairo_t* context, cairo_surface_t* bitmap, const cairo_matrix_t& to_device, double width, double height)
{
    // A transform that cannot be undone (a texture scale of 0, say) draws nothing.
    cairo_matrix_t inverse = to_device;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_save(context);
    cairo_transform(context, &to_device);
    cairo_set_source_surface(context, bitmap, 0, 0);
    // Filtered sampling, and the edge pixels repeated outward so that the bitmap's
    // own rectangle ends cleanly instead of fading into what lies outside it.
    cairo_pattern_t* pattern = cairo_get_source(context);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(context, 0, 0, width, height);
    cairo_fill(context);
    cairo_restore(context);
}

// The bitmap through `to_device` painted over the context's clip, its samples beyond
// the bitmap's own rectangle transparent. Cheaper than filling the turned rectangle,
// which hands the compositor one span per row; its edge is smoothed by the filter
// instead of by the rectangle's coverage, which differs by a few levels at most.
void paint_bitmap(cairo_t* context, cairo_surface_t* bitmap, const cairo_matrix_t& to_device)
{
    cairo_matrix_t inverse = to_device;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bitmap);
    cairo_pattern_set_matrix(pattern, &inverse);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_set_source(context, pattern);
    cairo_paint(context);
    cairo_pattern_destroy(pattern);
}

// A bitmap drawn no larger than it is is painted; an enlarged one, whose edge the
// filter would spread over more than half a device pixel, fills its rectangle.
void draw_or_paint_bitmap(cairo_t* context, cairo_surface_t* bitmap, const cairo_matrix_t& to_device, double width,
                          double height)
{
    const bool enlarged = std::hypot(to_device.xx, to_device.yx) > 1.0 || std::hypot(to_device.xy, to_device.yy) > 1.0;
    if (enlarged)
        draw_bitmap(context, bitmap, to_device, width, height);
    else
        paint_bitmap(context, bitmap, to_device);
}

// Cairo's good filter averages a box of pixels only where a bitmap is shrunk below
// this scale, which costs far more than the bilinear sampling it uses above it.
constexpr double box_filter_below = 0.75;

// Bounds on the scaled copies kept; a gauge whose copies keep changing size starts
// afresh rather than growing without end.
constexpr size_t max_kept_copies = 512;

} // namespace

Status GaugeRenderer::draw_gauge(cairo_t* context, const Placement& placement)
{
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        if (!element_shown(placement, index))
            continue;
        TRY(draw_element(context, placement, index));
    }
    return done();
}

Status GaugeRenderer::draw_element(cairo_t* context, const Placement& placement, size_t index)
{
    return draw_look(context, placement, index, element_look(placement, index));
}

Status GaugeRenderer::draw_look(cairo_t* context, const Placement& placement, size_t index, const ElementLook& look)
{
    Status drawn = done();
    if (look.kind == ElementKind::TextString) {
        drawn = draw_text(context, look.text);
    } else if (look.image == nullptr) {
        drawn = Error{"it has no loaded bitmap"};
    } else {
        if (look.underlay != nullptr)
            drawn = draw_look(context, placement, index, look.underlay_look());
        const Image& image = look.image->image;
        draw_bitmap(context, surface_for(*look.image, look.keyed), look.to_face(), image.width, image.height);
    }
    // An element that cannot be drawn is left out, and the rest of the panel drawn; it
    // is named once.
    if (!drawn && m_skipped.insert({&placement, index}).second)
        say(placement.gauge_name() + ": element " + std::to_string(index) + " cannot be drawn and is left out (" +
            drawn.error().message + ")");
    return done();
}

Status GaugeRenderer::draw_element_on_device(cairo_t* context, const Placement& placement, size_t index,
                                             const ElementLook& look, const cairo_matrix_t& face_to_device)
{
    if (look.kind == ElementKind::TextString || look.image == nullptr) {
        cairo_save(context);
        cairo_transform(context, &face_to_device);
        Status drawn = draw_look(context, placement, index, look);
        cairo_restore(context);
        return drawn;
    }
    if (look.underlay != nullptr)
        TRY(draw_element_on_device(context, placement, index, look.underlay_look(), face_to_device));
    const cairo_matrix_t to_face = look.to_face();
    cairo_matrix_t to_device;
    cairo_matrix_multiply(&to_device, &to_face, &face_to_device);

    if (stays_in_place(look.kind) && to_device.xy == 0.0 && to_device.yx == 0.0 && to_device.xx > 0.0 &&
        to_device.yy > 0.0) {
        const Placed* placed = placed_copy(look, to_device);
        if (placed == nullptr)
            return Error{placement.gauge_name() + ": element " + std::to_string(index) + ": cannot scale its bitmap"};
        const double x = std::floor(to_device.x0);
        const double y = std::floor(to_device.y0);
        cairo_set_source_surface(context, placed->surface.get(), x, y);
        cairo_rectangle(context, x, y, placed->width, placed->height);
        cairo_fill(context);
        return done();
    }

    // The face's scale on the device is the same both ways (or the bitmap does not
    // turn), so scaling the bitmap first and turning it after is the same placement.
    const double face_scale_x = face_to_device.xx;
    const double face_scale_y = face_to_device.yy;
    const double scale_x = face_scale_x * look.scale_x;
    const double scale_y = face_scale_y * look.scale_y;
    const bool scales_then_turns =
        face_to_device.xy == 0.0 && face_to_device.yx == 0.0 && (look.degrees == 0.0 || face_scale_x == face_scale_y);
    if (scales_then_turns && scale_x > 0.0 && scale_y > 0.0 && (scale_x < box_filter_below || scale_y < box_filter_below)) {
        const Placed* scaled = scaled_copy(look, scale_x, scale_y);
        if (scaled == nullptr)
            return Error{placement.gauge_name() + ": element " + std::to_string(index) + ": cannot scale its bitmap"};
        double at_x = look.at_x;
        double at_y = look.at_y;
        cairo_matrix_transform_point(&face_to_device, &at_x, &at_y);
        cairo_matrix_t turned;
        cairo_matrix_init_translate(&turned, at_x, at_y);
        cairo_matrix_rotate(&turned, radians(look.degrees));
        cairo_matrix_translate(&turned, -look.centre_x * scale_x, -look.centre_y * scale_y);
        draw_or_paint_bitmap(context, scaled->surface.get(), turned, scaled->width, scaled->height);
        return done();
    }

    draw_or_paint_bitmap(context, surface_for(*look.image, look.keyed), to_device, look.image->image.width,
                         look.image->image.height);
    return done();
}

GaugeRenderer::Placed* GaugeRenderer::placed_copy(const ElementLook& look, const cairo_matrix_t& to_device)
{
    const double offset_x = to_device.x0 - std::floor(to_device.x0);
    const double offset_y = to_device.y0 - std::floor(to_device.y0);
    const auto key = std::make_tuple(look.image_serial, look.keyed, to_device.xx, to_device.yy, offset_x, offset_y);
    if (auto found = m_placed.find(key); found != m_placed.end())
        return &found->second;
    if (m_placed.size() >= max_kept_copies)
        m_placed.clear();

    // The bitmap drawn as it is drawn in place, moved by whole pixels to the copy's origin.
    const Image& image = look.image->image;
    cairo_matrix_t within = to_device;
    within.x0 = offset_x;
    within.y0 = offset_y;
    const int32_t width = std::max(1, static_cast<int32_t>(std::ceil(offset_x + image.width * to_device.xx)));
    const int32_t height = std::max(1, static_cast<int32_t>(std::ceil(offset_y + image.height * to_device.yy)));
    SurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    {
        ContextPtr context = make_context(copy.get());
        draw_bitmap(context.get(), surface_for(*look.image, look.keyed), within, image.width, image.height);
    }
    cairo_surface_flush(copy.get());
    return &m_placed.emplace(key, Placed{std::move(copy), static_cast<double>(width), static_cast<double>(height)}).first->second;
}

GaugeRenderer::Placed* GaugeRenderer::scaled_copy(const ElementLook& look, double scale_x, double scale_y)
{
    const auto key = std::make_tuple(look.image_serial, look.keyed, scale_x, scale_y);
    if (auto found = m_scaled.find(key); found != m_scaled.end())
        return &found->second;
    if (m_scaled.size() >= max_kept_copies)
        m_scaled.clear();

    // Every pixel of the copy is sampled, its last row and column from the bitmap's
    // repeated edge and covered as far as the scaled rectangle reaches into them, so
    // that the copy painted turned ends where the bitmap's rectangle does.
    const Image& image = look.image->image;
    const double width = image.width * scale_x;
    const double height = image.height * scale_y;
    SurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, static_cast<int32_t>(std::ceil(width))),
                                               std::max(1, static_cast<int32_t>(std::ceil(height)))));
    if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    {
        ContextPtr context = make_context(copy.get());
        cairo_scale(context.get(), scale_x, scale_y);
        cairo_set_source_surface(context.get(), surface_for(*look.image, look.keyed), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(context.get()), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(context.get()), CAIRO_EXTEND_PAD);
        cairo_rectangle(context.get(), 0, 0, image.width, image.height);
        cairo_fill(context.get());
    }
    cairo_surface_flush(copy.get());
    return &m_scaled.emplace(key, Placed{std::move(copy), width, height}).first->second;
}

void GaugeRenderer::forget_surfaces(const LoadedImage& image)
{
    for (bool keyed : {false, true})
        m_surfaces.erase(std::make_pair(image.image.serial, keyed));
}

cairo_surface_t* GaugeRenderer::surface_for(const LoadedImage& image, bool keyed)
{
    SurfacePtr& kept = m_surfaces[std::make_pair(image.image.serial, keyed)];
    if (kept == nullptr)
        kept = keyed_surface(image, keyed);
    return kept.get();
}

Status GaugeRenderer::draw_text(cairo_t* context, const TextLook& text)
{
    if (!(text.box_width > 0.0 && text.box_height > 0.0))
        return done();
    const TextPlacement placed = TRY(m_text.place(text));
    auto face = TRY(m_text.fonts().face(placed.font_file));
    cairo_save(context);
    set_windows_colour(context, text.background);
    cairo_rectangle(context, text.box_x, text.box_y, text.box_width, text.box_height);
    cairo_fill_preserve(context);
    cairo_clip(context);
    cairo_set_font_face(context, face);
    use_portable_font_options(context);
    cairo_set_font_size(context, placed.size);
    set_windows_colour(context, text.foreground);
    cairo_move_to(context, placed.x, placed.baseline);
    cairo_show_text(context, text.text.c_str());
    cairo_restore(context);
    return done();
}
