// Owning handles for cairo surfaces and contexts.
#pragma once

#include <cstdlib>
#include <memory>

#include <cairo.h>

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using ContextPtr = std::unique_ptr<cairo_t, ContextRelease>;

// An image surface whose pixels start as whatever the memory held, for a caller that
// writes every one of them: cairo's own surfaces start cleared, a pass over memory
// that a surface drawn whole at once does not need. Its status says if it failed.
inline SurfacePtr image_surface_to_overwrite(cairo_format_t format, int width, int height)
{
    const int stride = cairo_format_stride_for_width(format, width);
    if (stride <= 0 || height <= 0)
        return SurfacePtr(cairo_image_surface_create(format, width, height));
    void* pixels = std::malloc(static_cast<size_t>(stride) * static_cast<size_t>(height));
    if (pixels == nullptr)
        return SurfacePtr(cairo_image_surface_create(format, width, height));
    SurfacePtr surface(cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), format, width, height, stride));
    static const cairo_user_data_key_t owned_pixels{};
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface.get(), &owned_pixels, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
        std::free(pixels);
        return SurfacePtr(cairo_image_surface_create(format, width, height));
    }
    return surface;
}

inline ContextPtr make_context(cairo_surface_t* surface)
{
    return ContextPtr(cairo_create(surface));
}
