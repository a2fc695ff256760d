#include "panel_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "list_limit.h"

namespace {

// What lies outside every window.
constexpr double outside_grey = 0.12;

struct Rgb {
    double r;
    double g;
    double b;
};

// The colour of a hotspot by its cursor: increase, decrease, toggle, any other.
Rgb cursor_colour(int32_t cursor)
{
    switch (cursor) {
    case cursor_increase:
        return {0.2, 0.9, 0.3};
    case cursor_decrease:
        return {1.0, 0.55, 0.1};
    case cursor_toggle:
        return {0.2, 0.8, 1.0};
    default:
        return {1.0, 0.2, 0.9};
    }
}

// A mark in the rectangle's centre that says what a click there does: + increases,
// - decreases, a ring toggles; any other cursor shows its code.
void draw_cursor_mark(cairo_t* context, cairo_font_face_t* label_face, double cx, double cy, double size, int32_t cursor)
{
    const double half = size / 2.0;
    cairo_new_path(context);
    switch (cursor) {
    case cursor_increase:
        cairo_move_to(context, cx - half, cy);
        cairo_line_to(context, cx + half, cy);
        cairo_move_to(context, cx, cy - half);
        cairo_line_to(context, cx, cy + half);
        cairo_stroke(context);
        break;
    case cursor_decrease:
        cairo_move_to(context, cx - half, cy);
        cairo_line_to(context, cx + half, cy);
        cairo_stroke(context);
        break;
    case cursor_toggle:
        cairo_arc(context, cx, cy, half * 0.8, 0, 2 * std::numbers::pi);
        cairo_stroke(context);
        cairo_arc(context, cx, cy, half * 0.25, 0, 2 * std::numbers::pi);
        cairo_fill(context);
        break;
    default: {
        const std::string code = std::to_string(cursor);
        cairo_set_font_face(context, label_face);
        cairo_set_font_size(context, size);
        cairo_text_extents_t extents;
        cairo_text_extents(context, code.c_str(), &extents);
        cairo_move_to(context, cx - extents.x_advance / 2.0, cy + extents.height / 2.0);
        cairo_show_text(context, code.c_str());
        break;
    }
    }
}

} // namespace

PixelSize scaled_size(PixelSize size, double scale)
{
    return {std::max(1, static_cast<int32_t>(std::lround(size.width * scale))),
            std::max(1, static_cast<int32_t>(std::lround(size.height * scale)))};
}

Result<SurfacePtr> PanelRenderer::draw()
{
    const PixelSize size = scaled_size(m_panel.size(), m_options.scale);
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Error{"cannot make a " + std::to_string(size.width) + " x " + std::to_string(size.height) + " picture"};
    ContextPtr context = make_context(surface.get());
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, outside_grey, outside_grey, outside_grey);
    cairo_paint(cr);
    cairo_scale(cr, m_options.scale, m_options.scale);

    const auto& windows = m_panel.config().windows;
    for (size_t w = 0; w < windows.size(); ++w) {
        const PanelWindow& window = windows[w];
        cairo_save(cr);
        cairo_translate(cr, window.position.x, window.position.y);
        cairo_rectangle(cr, 0, 0, window.size.width, window.size.height);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, window.background.r / 255.0, window.background.g / 255.0, window.background.b / 255.0);
        cairo_paint(cr);
        for (const PanelGauge& gauge : m_panel.gauges()) {
            if (gauge.window != w)
                continue;
            cairo_save(cr);
            cairo_translate(cr, gauge.box.x, gauge.box.y);
            cairo_scale(cr, static_cast<double>(gauge.box.width) / gauge.face.width,
                        static_cast<double>(gauge.box.height) / gauge.face.height);
            Status drawn = m_gauges.draw_gauge(cr, *gauge.placement);
            if (drawn.ok() && m_options.hotspots)
                drawn = draw_hotspots(cr, *gauge.placement);
            cairo_restore(cr);
            if (!drawn) {
                cairo_restore(cr);
                return drawn.error();
            }
        }
        cairo_restore(cr);
    }
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return Error{std::string("drawing the panel failed: ") + cairo_status_to_string(cairo_status(cr))};
    cairo_surface_flush(surface.get());
    return surface;
}

Status PanelRenderer::draw_hotspots(cairo_t* cr, const Placement& placement)
{
    const MouseRectList* list = placement.installed ? placement.mouse_list() : nullptr;
    if (list == nullptr)
        return done();
    auto label = m_fonts.face(label_font_file());
    if (!label)
        return label.error();

    // Lines and marks keep their size on the page whatever the gauge's scale.
    double unit_x = 1.0;
    double unit_y = 0.0;
    cairo_device_to_user_distance(cr, &unit_x, &unit_y);
    const double unit = std::hypot(unit_x, unit_y);
    cairo_set_line_width(cr, 1.5 * unit);

    for (size_t i = 0; i < max_list_entries && list[i].kind != MouseRectKind::EndOfList; ++i) {
        const MouseRectList& record = list[i];
        PixelBox box = record.box;
        if (record.kind == MouseRectKind::Parent && box.width == 0 && box.height == 0 && !placement.is_700())
            box = {0, 0, placement.mouse_parent_size.width, placement.mouse_parent_size.height};
        if (box.width <= 0 || box.height <= 0)
            continue;
        if (record.kind == MouseRectKind::Parent) {
            // The gauge's whole mouse area: dashed, so the clickable children stand out.
            const double dash = 4.0 * unit;
            cairo_set_dash(cr, &dash, 1, 0);
            cairo_set_source_rgba(cr, 1.0, 1.0, 0.3, 0.8);
            cairo_rectangle(cr, box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            continue;
        }
        if (record.kind != MouseRectKind::Child)
            continue;
        const Rgb colour = cursor_colour(record.cursor);
        cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, 0.25);
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        cairo_rectangle(cr, box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1);
        cairo_stroke(cr);
        const double mark = std::min(std::min(box.width, box.height) * 0.6, 14.0 * unit);
        cairo_set_line_width(cr, 2.5 * unit);
        draw_cursor_mark(cr, label.value(), box.x + box.width / 2.0, box.y + box.height / 2.0, mark, record.cursor);
        cairo_set_line_width(cr, 1.5 * unit);
    }
    return done();
}
