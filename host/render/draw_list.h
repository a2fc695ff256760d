// What a panel shows at one moment, element by element, in drawing order: each
// bitmap and where it lands, each text string and how it is laid out. Every
// executor (the cairo one behind render, play and window, the page in a browser)
// draws from this, so the geometry is decided here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "fonts.h"
#include "panel.h"
#include "panel_host.h"
#include "surface.h"

// Whether the host draws the element at `index` now: not hidden by its image flags
// and not hidden by an active failure.
bool element_shown(const Placement& placement, size_t index);

// What a text string's pixels depend on: its string, the face and weight its record
// names, its colours and layout bits, and its box on the face (cut to the face). The
// background fills the box and the string is clipped to it.
struct TextLook {
    std::string text;
    std::string face; // the Windows face name the record gives ("ARIAL")
    int32_t weight = 0;
    uint32_t chars = 0; // the widest string the box is meant to hold, in digits
    ColorRef foreground = 0;
    ColorRef background = 0;
    uint32_t layout = 0; // Windows DrawText bits
    double box_x = 0.0;
    double box_y = 0.0;
    double box_width = 0.0;
    double box_height = 0.0;

    bool operator==(const TextLook&) const = default;
    bool operator<(const TextLook& other) const;
};

// Where a text string goes, in face pixels: the font file that stands in for its face,
// the em, and the start of its baseline.
struct TextPlacement {
    std::filesystem::path font_file;
    double size = 0.0;
    double x = 0.0;
    double baseline = 0.0;
};

// Lays text strings out as Windows places them in their boxes: the em fills most of the
// box's height, narrower where `chars` wide digits would not fit; the line is placed by
// the font's ascent and descent and aligned by the layout bits. Keeps the fonts it
// loaded and the last strings it placed.
class TextLayout {
public:
    Result<TextPlacement> place(const TextLook& look);
    FontCache& fonts() { return m_fonts; }

private:
    FontCache m_fonts;
    SurfacePtr m_measure;
    std::map<TextLook, TextPlacement> m_placed;
};

// Everything an element's pixels depend on at one moment. A bitmap lands on the face
// at `at`, turned by `degrees` (clockwise on screen) and scaled by `scale` about its
// own point `centre`; a text string's are in `text`. A sprite's `underlay` is drawn
// first, keyed, at the face's origin. Two equal looks draw the same pixels; a hidden
// element's look holds its kind alone.
struct ElementLook {
    bool shown = false;
    ElementKind kind = ElementKind::StaticImage;
    const LoadedImage* image = nullptr; // null for text, and for a bitmap not loaded
    uint64_t image_serial = 0;
    bool keyed = false;
    double at_x = 0.0;
    double at_y = 0.0;
    double degrees = 0.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    double centre_x = 0.0;
    double centre_y = 0.0;
    const LoadedImage* underlay = nullptr;
    uint64_t underlay_serial = 0;
    TextLook text;
    // A text string's box on the face as its record gives it, from `at`: what the
    // string draws stays inside it.
    double box_width = 0.0;
    double box_height = 0.0;

    bool operator==(const ElementLook&) const = default;
    // Bitmap pixels to face pixels.
    cairo_matrix_t to_face() const;
    // The underlay as a look of its own, a keyed image at the face's origin.
    ElementLook underlay_look() const;
};

ElementLook element_look(const Placement& placement, size_t index);

// The whole device pixels a look may touch when drawn through `face_to_device`: its
// bitmap's, or a text string's box; none for a hidden element.
std::optional<PixelBox> look_footprint(const ElementLook& look, const cairo_matrix_t& face_to_device);

// A gauge's face pixels to the pixels of a picture of the panel at `scale` whose top
// left corner is the panel point `origin`.
cairo_matrix_t face_to_picture(const Panel& panel, size_t gauge, double scale, PixelPoint origin = {0, 0});

// The looks of every element of every gauge the list shows, gauge by gauge in panel
// order and element by element in chain order: the order they are drawn in.
class DrawList {
public:
    // Reads the looks afresh: of every gauge, or of one window's gauges alone (the
    // others' lists stay empty).
    void update(const Panel& panel, std::optional<size_t> window = std::nullopt);
    // A gauge's looks, by chain index; empty for a gauge the list does not show.
    const std::vector<ElementLook>& looks(size_t gauge) const { return m_looks[gauge]; }
    size_t gauges() const { return m_looks.size(); }

private:
    std::vector<std::vector<ElementLook>> m_looks;
};
