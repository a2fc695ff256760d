// Drawing a placed gauge: its element chain from the root outward, as the host core
// last computed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "fonts.h"
#include "panel_host.h"
#include "surface.h"

// Whether the host draws the element at `index` now: not hidden by its image flags
// and not hidden by an active failure.
bool element_shown(const Placement& placement, size_t index);

// Everything an element's pixels depend on at one moment. A bitmap lands on the face
// at `at`, turned by `degrees` (clockwise on screen) and scaled by `scale` about its
// own point `centre`; a text string's pixels depend on its record and text, kept in
// `text`. A sprite's `underlay` is drawn first, keyed, at the face's origin. Two
// equal looks draw the same pixels.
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
    std::string text;
    // A text string's box on the face, from `at`: what the string draws stays inside it.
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

// Draws gauges' elements into cairo contexts. Keeps the surfaces it made of the
// images it drew, by image serial number, and the copies it scaled of them.
class GaugeRenderer {
public:
    // Every shown element in chain order, into a context whose user space is the face
    // in pixels.
    Status draw_gauge(cairo_t* context, const Placement& placement);
    // One element, shown or not, the same way.
    Status draw_element(cairo_t* context, const Placement& placement, size_t index);

    // One element as `look` has it, into a context whose user space is device pixels,
    // the face lying on the device through `face_to_device`. A bitmap that does not
    // turn is scaled once, at its place within a pixel, and then copied by whole pixels;
    // one that turns and is shrunk so far that the filter would average boxes of pixels
    // is scaled once and then only turned; any other is drawn as draw_element draws it. The copies are made with the
    // same filter draw_element uses.
    Status draw_element_on_device(cairo_t* context, const Placement& placement, size_t index, const ElementLook& look,
                                  const cairo_matrix_t& face_to_device);

    // Lets go of the surfaces made of `image`'s pixels: a bitmap drawn into a kept layer
    // needs its own pixels again only when that layer is drawn again.
    void forget_surfaces(const LoadedImage& image);

private:
    Status draw_look(cairo_t* context, const Placement& placement, size_t index, const ElementLook& look);
    cairo_surface_t* surface_for(const LoadedImage& image, bool keyed);
    Status draw_text(cairo_t* context, const Placement& placement, const ElementTextString& text,
                     const ElementState& state);

    struct Placed {
        SurfacePtr surface;
        double width;  // of the bitmap's own rectangle, in the surface's pixels
        double height;
    };
    Placed* placed_copy(const ElementLook& look, const cairo_matrix_t& to_device);
    Placed* scaled_copy(const ElementLook& look, double scale_x, double scale_y);

    std::map<std::pair<uint64_t, bool>, SurfacePtr> m_surfaces; // by image serial, keyed
    // Copies placed within a pixel: serial, keyed, scale x, y, offset within the pixel x, y.
    std::map<std::tuple<uint64_t, bool, double, double, double, double>, Placed> m_placed;
    // Copies scaled for turning: serial, keyed, scale x, y.
    std::map<std::tuple<uint64_t, bool, double, double>, Placed> m_scaled;
    FontCache m_fonts;
    SurfacePtr m_measure; // where text is laid out before it is drawn
    // The elements left out because they could not be drawn, by placement and index.
    std::set<std::pair<const Placement*, size_t>> m_skipped;
};
