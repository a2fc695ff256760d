#include "draw_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>

namespace {

// Windows DrawText layout bits the text elements use.
constexpr uint32_t text_centre = 0x1;
constexpr uint32_t text_right = 0x2;
constexpr uint32_t text_vertical_centre = 0x4;
constexpr uint32_t text_bottom = 0x8;

// How much of a text box's height the glyphs' em takes, at most.
constexpr double text_em_of_box_height = 0.8;

// Text strings placed and kept; a panel whose strings keep changing starts afresh.
constexpr size_t max_kept_placements = 256;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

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

// The text record's box within the gauge's face: a module's box reaches no further
// than the face.
void cut_box_to_face(TextLook& text, const ElementTextString& record, PixelSize face_size)
{
    double box_x = record.common.position.x;
    double box_y = record.common.position.y;
    double box_right = box_x + record.box.width;
    double box_bottom = box_y + record.box.height;
    if (face_size.width > 0 && face_size.height > 0) {
        box_x = std::clamp(box_x, 0.0, static_cast<double>(face_size.width));
        box_y = std::clamp(box_y, 0.0, static_cast<double>(face_size.height));
        box_right = std::clamp(box_right, 0.0, static_cast<double>(face_size.width));
        box_bottom = std::clamp(box_bottom, 0.0, static_cast<double>(face_size.height));
    }
    text.box_x = box_x;
    text.box_y = box_y;
    text.box_width = box_right - box_x;
    text.box_height = box_bottom - box_y;
}

} // namespace

bool TextLook::operator<(const TextLook& other) const
{
    auto fields = [](const TextLook& look) {
        return std::tie(look.text, look.face, look.weight, look.chars, look.foreground, look.background, look.layout,
                        look.box_x, look.box_y, look.box_width, look.box_height);
    };
    return fields(*this) < fields(other);
}

Result<TextPlacement> TextLayout::place(const TextLook& look)
{
    if (auto found = m_placed.find(look); found != m_placed.end())
        return found->second;
    TextPlacement placed;
    placed.font_file = TRY(font_file_for(look.face, look.weight));
    auto face = TRY(m_fonts.face(placed.font_file));

    // Laid out on a context of its own, in face pixels: a failure there (a font the
    // size will not go to, a string that is no UTF-8) harms no picture.
    if (m_measure == nullptr)
        m_measure.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    ContextPtr measure = make_context(m_measure.get());
    cairo_set_font_face(measure.get(), face);
    use_portable_font_options(measure.get());

    // The em fills most of the box's height, and narrower where the box could not
    // hold as many wide digits as the element has characters.
    double size = look.box_height * text_em_of_box_height;
    cairo_set_font_size(measure.get(), size);
    cairo_text_extents_t digits;
    const std::string widest(std::max<uint32_t>(look.chars, 1), '0');
    cairo_text_extents(measure.get(), widest.c_str(), &digits);
    if (digits.x_advance > look.box_width && digits.x_advance > 0)
        size *= look.box_width / digits.x_advance;
    cairo_set_font_size(measure.get(), size);

    cairo_font_extents_t font;
    cairo_font_extents(measure.get(), &font);
    cairo_text_extents_t extents;
    cairo_text_extents(measure.get(), look.text.c_str(), &extents);
    if (cairo_status(measure.get()) != CAIRO_STATUS_SUCCESS)
        return Error{std::string("cannot lay out its text: ") + cairo_status_to_string(cairo_status(measure.get()))};

    double x = look.box_x;
    if ((look.layout & text_centre) != 0)
        x = look.box_x + (look.box_width - extents.x_advance) / 2.0;
    else if ((look.layout & text_right) != 0)
        x = look.box_x + look.box_width - extents.x_advance;
    // Lines are placed by the font's ascent and descent, as Windows places them, so a
    // string's baseline does not move with the glyphs it holds.
    const double line_height = font.ascent + font.descent;
    double top = look.box_y;
    if ((look.layout & text_vertical_centre) != 0)
        top = look.box_y + (look.box_height - line_height) / 2.0;
    else if ((look.layout & text_bottom) != 0)
        top = look.box_y + look.box_height - line_height;
    placed.size = size;
    placed.x = x;
    placed.baseline = top + font.ascent;

    if (m_placed.size() >= max_kept_placements)
        m_placed.clear();
    m_placed.emplace(look, placed);
    return placed;
}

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
    // The bitmap's point (centre_x, centre_y) lands on the face point (x, y), the bitmap
    // turned by `degrees` clockwise and scaled about it. Pixel centres are matched, so
    // that at no turn and scale 1 every bitmap pixel lands on one face pixel.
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
        const auto* record = reinterpret_cast<const ElementTextString*>(element);
        TextLook& text = look.text;
        text.text = state.text;
        text.face.assign(record->font, strnlen(record->font, sizeof record->font));
        text.weight = record->weight;
        text.chars = record->chars;
        text.foreground = record->foreground;
        text.background = record->background;
        text.layout = record->layout;
        cut_box_to_face(text, *record, placement.face_size());
        placed_at(at.x, at.y);
        look.box_width = record->box.width;
        look.box_height = record->box.height;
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

cairo_matrix_t face_to_picture(const Panel& panel, size_t gauge_index, double scale, PixelPoint origin)
{
    const PanelGauge& gauge = panel.gauges()[gauge_index];
    const PanelWindow& window = panel.config().windows[gauge.window];
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, scale, scale);
    cairo_matrix_translate(&matrix, window.position.x - origin.x, window.position.y - origin.y);
    cairo_matrix_translate(&matrix, gauge.box.x, gauge.box.y);
    cairo_matrix_scale(&matrix, static_cast<double>(gauge.box.width) / gauge.face.width,
                       static_cast<double>(gauge.box.height) / gauge.face.height);
    return matrix;
}

void DrawList::update(const Panel& panel, std::optional<size_t> window)
{
    const std::vector<PanelGauge>& gauges = panel.gauges();
    m_looks.resize(gauges.size());
    for (size_t g = 0; g < gauges.size(); ++g) {
        std::vector<ElementLook>& looks = m_looks[g];
        if (window && gauges[g].window != *window) {
            looks.clear();
            continue;
        }
        const Placement& placement = *gauges[g].placement;
        looks.resize(placement.chain.size());
        for (size_t index = 0; index < placement.chain.size(); ++index) {
            ElementLook look = element_look(placement, index);
            // A hidden element draws nothing, whatever its values.
            if (!look.shown)
                look = ElementLook{.kind = look.kind};
            looks[index] = std::move(look);
        }
    }
}
