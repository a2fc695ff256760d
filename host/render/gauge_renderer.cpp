#include "gauge_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "chain.h"
#include "keyed_image.h"

namespace {

// Windows DrawText layout bits the text elements use.
constexpr uint32_t text_centre = 0x1;
constexpr uint32_t text_right = 0x2;
constexpr uint32_t text_vertical_centre = 0x4;
constexpr uint32_t text_bottom = 0x8;

// How much of a text box's height the glyphs' em takes, at most.
constexpr double text_em_of_box_height = 0.8;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

void set_windows_colour(cairo_t* context, ColorRef colour)
{
    cairo_set_source_rgb(context, (colour & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
                         ((colour >> 16) & 0xff) / 255.0);
}

// The matrix that takes bitmap pixels to face pixels for a bitmap turned by `degrees`
// (clockwise on screen) and scaled about its point `centre`, which lands on the face
// point `at`. Pixel centres are matched, so that at no turn and scale 1 every bitmap
// pixel lands on one face pixel.
cairo_matrix_t turned_about(PixelPoint centre, double at_x, double at_y, double degrees, double scale_x, double scale_y)
{
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, at_x + 0.5, at_y + 0.5);
    cairo_matrix_rotate(&matrix, radians(degrees));
    cairo_matrix_scale(&matrix, scale_x, scale_y);
    cairo_matrix_translate(&matrix, -(centre.x + 0.5), -(centre.y + 0.5));
    return matrix;
}

cairo_matrix_t placed_at(double x, double y)
{
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, x, y);
    return matrix;
}

} // namespace

bool element_shown(const Placement& placement, size_t index)
{
    if ((placement.chain[index]->image_flags & image_flag_hidden) != 0)
        return false;
    const uint32_t action = placement.states[index].failure_action;
    return action == 0 || action == failure_action_freeze || action == failure_action_zero;
}

Status GaugeRenderer::draw_gauge(cairo_t* context, const Placement& placement)
{
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        if (!element_shown(placement, index))
            continue;
        if (Status drawn = draw_element(context, placement, index); !drawn)
            return drawn;
    }
    return done();
}

Status GaugeRenderer::draw_element(cairo_t* context, const Placement& placement, size_t index)
{
    Element* element = placement.chain[index];
    const ElementState& state = placement.states[index];
    if (element->kind == ElementKind::TextString)
        return draw_text(context, *reinterpret_cast<const ElementTextString*>(element), state);

    const LoadedImage* image = placement.image_at(index);
    if (image == nullptr)
        return Error{placement.gauge_name() + ": element " + std::to_string(index) + " has no loaded bitmap"};
    cairo_surface_t* bitmap = surface_for(*image, (element->image_flags & image_flag_transparent) != 0);
    const PixelPoint at = element->position;

    switch (element->kind) {
    case ElementKind::Needle:
        // The offset is the pivot inside the bitmap, placed on the pivot on the face.
        draw_bitmap(context, bitmap, turned_about(element->offset, at.x, at.y, std::fmod(state.angle, 360.0), 1.0, 1.0));
        break;
    case ElementKind::Slider:
    case ElementKind::MovingImage:
        draw_bitmap(context, bitmap, placed_at(at.x + state.shown_x, at.y + state.shown_y));
        break;
    case ElementKind::Sprite: {
        // The texture centre lands on position + texture centre, shifted by the axes;
        // the bitmap turns and scales about it.
        const auto* sprite = reinterpret_cast<const ElementSprite*>(element);
        const PixelPoint centre = element->offset;
        draw_bitmap(context, bitmap,
                    turned_about(centre, at.x + centre.x + state.shown_x, at.y + centre.y + state.shown_y,
                                 state.shown_degrees, sprite->texture_scale[0], sprite->texture_scale[1]));
        break;
    }
    case ElementKind::StaticImage:
    case ElementKind::Icon:
    case ElementKind::TextString:
        draw_bitmap(context, bitmap, placed_at(at.x, at.y));
        break;
    }
    return done();
}

cairo_surface_t* GaugeRenderer::surface_for(const LoadedImage& image, bool keyed)
{
    KeptSurface& kept = m_surfaces[std::make_pair(&image, keyed)];
    if (kept.surface == nullptr || kept.width != image.image.width || kept.pixels != image.image.pixels) {
        kept.pixels = image.image.pixels;
        kept.width = image.image.width;
        kept.surface = keyed_surface(image.image, keyed);
    }
    return kept.surface.get();
}

void GaugeRenderer::draw_bitmap(cairo_t* context, cairo_surface_t* bitmap, const cairo_matrix_t& to_face)
{
    // A transform that cannot be undone (a texture scale of 0, say) draws nothing.
    cairo_matrix_t inverse = to_face;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_save(context);
    cairo_transform(context, &to_face);
    cairo_set_source_surface(context, bitmap, 0, 0);
    // Filtered sampling, and the edge pixels repeated outward so that the bitmap's
    // own rectangle ends cleanly instead of fading into what lies outside it.
    cairo_pattern_t* pattern = cairo_get_source(context);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(context, 0, 0, cairo_image_surface_get_width(bitmap), cairo_image_surface_get_height(bitmap));
    cairo_fill(context);
    cairo_restore(context);
}

Status GaugeRenderer::draw_text(cairo_t* context, const ElementTextString& text, const ElementState& state)
{
    const Element& element = text.common;
    const double box_x = element.position.x;
    const double box_y = element.position.y;
    const double box_width = text.box.width;
    const double box_height = text.box.height;

    cairo_save(context);
    set_windows_colour(context, text.background);
    cairo_rectangle(context, box_x, box_y, box_width, box_height);
    cairo_fill_preserve(context);
    cairo_clip(context);

    const std::string face_name(text.font, strnlen(text.font, sizeof text.font));
    auto face = m_fonts.face(font_file_for(face_name, text.weight));
    if (!face) {
        cairo_restore(context);
        return face.error();
    }
    cairo_set_font_face(context, face.value());
    use_portable_font_options(context);

    // The em fills most of the box's height, and narrower where the box could not
    // hold as many wide digits as the element has characters.
    double size = box_height * text_em_of_box_height;
    cairo_set_font_size(context, size);
    cairo_text_extents_t digits;
    const std::string widest(std::max<uint32_t>(text.chars, 1), '0');
    cairo_text_extents(context, widest.c_str(), &digits);
    if (digits.x_advance > box_width && digits.x_advance > 0)
        size *= box_width / digits.x_advance;
    cairo_set_font_size(context, size);

    cairo_font_extents_t font;
    cairo_font_extents(context, &font);
    cairo_text_extents_t extents;
    cairo_text_extents(context, state.text.c_str(), &extents);

    double x = box_x;
    if ((text.layout & text_centre) != 0)
        x = box_x + (box_width - extents.x_advance) / 2.0;
    else if ((text.layout & text_right) != 0)
        x = box_x + box_width - extents.x_advance;
    // Lines are placed by the font's ascent and descent, as Windows places them, so a
    // string's baseline does not move with the glyphs it holds.
    const double line_height = font.ascent + font.descent;
    double top = box_y;
    if ((text.layout & text_vertical_centre) != 0)
        top = box_y + (box_height - line_height) / 2.0;
    else if ((text.layout & text_bottom) != 0)
        top = box_y + box_height - line_height;

    set_windows_colour(context, text.foreground);
    cairo_move_to(context, x, top + font.ascent);
    cairo_show_text(context, state.text.c_str());
    cairo_restore(context);
    return done();
}
