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

template <typename Field>
void append_bytes(std::string& out, const Field& field)
{
    out.append(reinterpret_cast<const char*>(&field), sizeof field);
}

// Cairo's good filter averages a box of pixels only where a bitmap is shrunk below
// this scale, which costs far more than the bilinear sampling it uses above it.
constexpr double box_filter_below = 0.75;

// Bounds on the scaled copies kept; a gauge whose copies keep changing size starts
// afresh rather than growing without end.
constexpr size_t max_kept_copies = 512;

} // namespace

bool element_shown(const Placement& placement, size_t index)
{
    if ((placement.chain[index]->image_flags & image_flag_hidden) != 0)
        return false;
    const uint32_t action = placement.states[index].failure_action;
    return action == 0 || action == failure_action_freeze || action == failure_action_zero;
}

cairo_matrix_t ElementLook::to_face() const
{
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, at_x, at_y);
    cairo_matrix_rotate(&matrix, radians(degrees));
    cairo_matrix_scale(&matrix, scale_x, scale_y);
    cairo_matrix_translate(&matrix, -centre_x, -centre_y);
    return matrix;
}

ElementLook ElementLook::underlay_look() const
{
    ElementLook look;
    look.shown = shown;
    look.image = underlay;
    look.image_serial = underlay_serial;
    look.keyed = true;
    return look;
}

ElementLook element_look(const Placement& placement, size_t index)
{
    Element* element = placement.chain[index];
    const ElementState& state = placement.states[index];
    ElementLook look;
    look.shown = element_shown(placement, index);
    look.kind = element->kind;
    const PixelPoint at = element->position;
    // A bitmap turned and scaled about its point `centre`, which lands on the face point
    // (x, y). Pixel centres are matched, so that at no turn and scale 1 every bitmap
    // pixel lands on one face pixel.
    // The bitmap's point (centre_x, centre_y) lands on the face point (x, y), the bitmap
    // turned by `degrees` clockwise and scaled about it; pixel centres are matched.
    auto turned_about = [&look](double centre_x, double centre_y, double x, double y, double degrees, double scale_x,
                                double scale_y) {
        look.at_x = x + 0.5;
        look.at_y = y + 0.5;
        look.degrees = degrees;
        look.scale_x = scale_x;
        look.scale_y = scale_y;
        look.centre_x = centre_x + 0.5;
        look.centre_y = centre_y + 0.5;
    };
    auto placed_at = [&look](double x, double y) {
        look.at_x = x;
        look.at_y = y;
    };

    switch (element->kind) {
    case ElementKind::TextString: {
        const auto* text = reinterpret_cast<const ElementTextString*>(element);
        append_bytes(look.text, at);
        append_bytes(look.text, text->box);
        append_bytes(look.text, text->chars);
        append_bytes(look.text, text->foreground);
        append_bytes(look.text, text->background);
        append_bytes(look.text, text->weight);
        append_bytes(look.text, text->layout);
        look.text.append(text->font, strnlen(text->font, sizeof text->font));
        look.text += '\0';
        look.text += state.text;
        placed_at(at.x, at.y);
        look.box_width = text->box.width;
        look.box_height = text->box.height;
        return look;
    }
    case ElementKind::Needle:
        // The offset is the pivot inside the bitmap, placed on the pivot on the face.
        turned_about(element->offset.x, element->offset.y, at.x, at.y, std::fmod(state.angle, 360.0), 1.0, 1.0);
        break;
    case ElementKind::Slider:
    case ElementKind::MovingImage:
        placed_at(at.x + state.shown_x, at.y + state.shown_y);
        break;
    case ElementKind::Sprite: {
        // The bitmap's middle lands on position + texture centre, shifted by the axes,
        // and the bitmap scales and turns about it, counter-clockwise for a positive
        // rotation.
        const auto* sprite = reinterpret_cast<const ElementSprite*>(element);
        const PixelPoint texture_centre = element->offset;
        const LoadedImage* image = placement.image_at(index);
        const double middle_x = image != nullptr ? (image->image.width - 1) / 2.0 : 0.0;
        const double middle_y = image != nullptr ? (image->image.height - 1) / 2.0 : 0.0;
        turned_about(middle_x, middle_y, at.x + texture_centre.x + state.shown_x, at.y + texture_centre.y + state.shown_y,
                     -state.shown_degrees, sprite->texture_scale[0], sprite->texture_scale[1]);
        look.underlay = placement.underlay_at(index);
        look.underlay_serial = look.underlay != nullptr ? look.underlay->image.serial : 0;
        break;
    }
    case ElementKind::StaticImage:
    case ElementKind::Icon:
        placed_at(at.x, at.y);
        break;
    }
    look.image = placement.image_at(index);
    look.image_serial = look.image != nullptr ? look.image->image.serial : 0;
    look.keyed = (element->image_flags & image_flag_transparent) != 0;
    return look;
}

namespace {

// The whole device pixels the rectangle (left, top) to (right, bottom) covers through
// `to_device`, and a pixel beyond for the filter and the smoothed edge; no answer where
// that is not a box.
std::optional<PixelBox> device_box(double left, double top, double right, double bottom, const cairo_matrix_t& to_device)
{
    double device_left = HUGE_VAL, device_top = HUGE_VAL, device_right = -HUGE_VAL, device_bottom = -HUGE_VAL;
    for (auto [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}}) {
        cairo_matrix_transform_point(&to_device, &x, &y);
        device_left = std::min(device_left, x), device_right = std::max(device_right, x);
        device_top = std::min(device_top, y), device_bottom = std::max(device_bottom, y);
    }
    // Far beyond any picture means the whole picture.
    constexpr double far = 1 << 24;
    device_left = std::clamp(std::floor(device_left) - 1, -far, far);
    device_top = std::clamp(std::floor(device_top) - 1, -far, far);
    device_right = std::clamp(std::ceil(device_right) + 1, -far, far);
    device_bottom = std::clamp(std::ceil(device_bottom) + 1, -far, far);
    if (!(device_right > device_left && device_bottom > device_top))
        return std::nullopt;
    return PixelBox{static_cast<int32_t>(device_left), static_cast<int32_t>(device_top),
                    static_cast<int32_t>(device_right - device_left), static_cast<int32_t>(device_bottom - device_top)};
}

} // namespace

std::optional<PixelBox> look_footprint(const ElementLook& look, const cairo_matrix_t& face_to_device)
{
    if (!look.shown)
        return PixelBox{0, 0, 0, 0};
    if (look.kind == ElementKind::TextString) {
        // The string fills its box and is drawn clipped to it (cut to the face too).
        if (!(look.box_width > 0.0 && look.box_height > 0.0))
            return PixelBox{0, 0, 0, 0};
        return device_box(look.at_x, look.at_y, look.at_x + look.box_width, look.at_y + look.box_height,
                          face_to_device);
    }
    if (look.image == nullptr)
        return PixelBox{0, 0, 0, 0};
    if (look.underlay != nullptr) {
        ElementLook alone = look;
        alone.underlay = nullptr;
        const auto over = look_footprint(alone, face_to_device);
        const auto under = look_footprint(look.underlay_look(), face_to_device);
        if (!over || !under)
            return std::nullopt;
        const int32_t left = std::min(over->x, under->x);
        const int32_t top = std::min(over->y, under->y);
        return PixelBox{left, top, std::max(over->x + over->width, under->x + under->width) - left,
                        std::max(over->y + over->height, under->y + under->height) - top};
    }
    const cairo_matrix_t to_face = look.to_face();
    cairo_matrix_t to_device;
    cairo_matrix_multiply(&to_device, &to_face, &face_to_device);
    // The filter reaches half a bitmap pixel beyond the bitmap's own rectangle, which
    // a bitmap drawn enlarged spreads over several device pixels.
    return device_box(-0.5, -0.5, look.image->image.width + 0.5, look.image->image.height + 0.5, to_device);
}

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
        drawn = draw_text(context, placement, *reinterpret_cast<const ElementTextString*>(placement.chain[index]),
                          placement.states[index]);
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

Status GaugeRenderer::draw_text(cairo_t* context, const Placement& placement, const ElementTextString& text,
                                const ElementState& state)
{
    // The box within the gauge's face: a module's box reaches no further than the face.
    const Element& element = text.common;
    double box_x = element.position.x;
    double box_y = element.position.y;
    double box_right = box_x + text.box.width;
    double box_bottom = box_y + text.box.height;
    const PixelSize face_size = placement.face_size();
    if (face_size.width > 0 && face_size.height > 0) {
        box_x = std::clamp(box_x, 0.0, static_cast<double>(face_size.width));
        box_y = std::clamp(box_y, 0.0, static_cast<double>(face_size.height));
        box_right = std::clamp(box_right, 0.0, static_cast<double>(face_size.width));
        box_bottom = std::clamp(box_bottom, 0.0, static_cast<double>(face_size.height));
    }
    const double box_width = box_right - box_x;
    const double box_height = box_bottom - box_y;
    if (!(box_width > 0.0 && box_height > 0.0))
        return done();

    const std::string face_name(text.font, strnlen(text.font, sizeof text.font));
    auto face = TRY(m_fonts.face(font_file_for(face_name, text.weight)));

    // The text is laid out on a context of its own first, with the same transform: a
    // failure there (a font the size will not go to) leaves the picture's context
    // unharmed, and then the text is not drawn.
    if (m_measure == nullptr)
        m_measure.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    ContextPtr measure = make_context(m_measure.get());
    cairo_matrix_t transform;
    cairo_get_matrix(context, &transform);
    cairo_set_matrix(measure.get(), &transform);
    cairo_set_font_face(measure.get(), face);
    use_portable_font_options(measure.get());

    // The em fills most of the box's height, and narrower where the box could not
    // hold as many wide digits as the element has characters.
    double size = box_height * text_em_of_box_height;
    cairo_set_font_size(measure.get(), size);
    cairo_text_extents_t digits;
    const std::string widest(std::max<uint32_t>(text.chars, 1), '0');
    cairo_text_extents(measure.get(), widest.c_str(), &digits);
    if (digits.x_advance > box_width && digits.x_advance > 0)
        size *= box_width / digits.x_advance;
    cairo_set_font_size(measure.get(), size);

    cairo_font_extents_t font;
    cairo_font_extents(measure.get(), &font);
    cairo_text_extents_t extents;
    cairo_text_extents(measure.get(), state.text.c_str(), &extents);
    if (cairo_status(measure.get()) != CAIRO_STATUS_SUCCESS)
        return Error{std::string("cannot lay out its text: ") + cairo_status_to_string(cairo_status(measure.get()))};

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

    cairo_save(context);
    set_windows_colour(context, text.background);
    cairo_rectangle(context, box_x, box_y, box_width, box_height);
    cairo_fill_preserve(context);
    cairo_clip(context);
    cairo_set_font_face(context, face);
    use_portable_font_options(context);
    cairo_set_font_size(context, size);
    set_windows_colour(context, text.foreground);
    cairo_move_to(context, x, top + font.ascent);
    cairo_show_text(context, state.text.c_str());
    cairo_restore(context);
    return done();
}
