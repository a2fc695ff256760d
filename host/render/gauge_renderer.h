// Drawing a placed gauge: its element chain from the root outward, in face pixels,
// as the host core last computed it.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "fonts.h"
#include "panel_host.h"
#include "surface.h"

// Whether the host draws the element at `index` now: not hidden by its image flags
// and not hidden by an active failure.
bool element_shown(const Placement& placement, size_t index);

// Draws gauges into cairo contexts whose user space is the gauge's face in pixels.
// Keeps the surfaces it made of the images it drew, and checks an image's pixels
// before it uses a kept surface again, since a host frees an install's images at
// stop and a later install may get the same addresses.
class GaugeRenderer {
public:
    // Every shown element in chain order.
    Status draw_gauge(cairo_t* context, const Placement& placement);
    // One element, shown or not.
    Status draw_element(cairo_t* context, const Placement& placement, size_t index);

private:
    cairo_surface_t* surface_for(const LoadedImage& image, bool keyed);
    void draw_bitmap(cairo_t* context, cairo_surface_t* bitmap, const cairo_matrix_t& to_face);
    Status draw_text(cairo_t* context, const ElementTextString& text, const ElementState& state);

    struct KeptSurface {
        std::vector<uint32_t> pixels; // of the image it was made from
        int32_t width;
        SurfacePtr surface;
    };
    std::map<std::pair<const LoadedImage*, bool>, KeptSurface> m_surfaces;
    FontCache m_fonts;
};
