// Drawing a placed gauge: its element chain from the root outward, as the host core
// last computed it. The cairo executor of the draw list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "draw_list.h"
#include "panel_host.h"
#include "surface.h"

// Draws gauges' elements into cairo contexts. Keeps the surfaces it made of the
// images it drew, by image serial number, and the copies it scaled of them.
class GaugeRenderer {
public:
    // Every shown element in chain order, into a context whose user space is the face
    // in pixels.
    Status draw_gauge(cairo_t* context, const Placement& placement);
    // One element, shown or not, the same way.
    Status draw_element(cairo_t* context, const Placement& placement, size_t index);
    // One element as `look` has it, the same way.
    Status draw_look(cairo_t* context, const Placement& placement, size_t index, const ElementLook& look);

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

    // Where the text strings drawn are laid out, with the fonts they are drawn in.
    TextLayout& text_layout() { return m_text; }

private:
    cairo_surface_t* surface_for(const LoadedImage& image, bool keyed);
    Status draw_text(cairo_t* context, const TextLook& text);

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
    TextLayout m_text;
    // The elements left out because they could not be drawn, by placement and index.
    std::set<std::pair<const Placement*, size_t>> m_skipped;
};
