#include "keyed_image.h"

#include <cstdint>
#include <cstring>

SurfacePtr keyed_surface(const Image& image, bool keyed)
{
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return surface;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int32_t y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t rgb = image.at(x, y) & 0x00ffffff;
            row[x] = keyed && rgb == transparent_key ? 0x00000000 : 0xff000000 | rgb;
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}
