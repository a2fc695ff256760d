// Helpers of the renderer's tests: drawing into plain ARGB32 surfaces and reading
// pixels back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "gauge_renderer.h"
#include "surface.h"

// Cairo creates new image surfaces cleared, so drawing starts on fully transparent pixels.
inline SurfacePtr blank_surface(int32_t width, int32_t height)
{
    return SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

// The premultiplied 0xAARRGGBB pixel at (x, y).
inline uint32_t pixel(cairo_surface_t* surface, int32_t x, int32_t y)
{
    // Flushes pending drawing before each read; x and y must lie inside the surface, since nothing
    // checks them.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x];
}

inline uint32_t alpha(uint32_t argb)
{
    // The top byte of the word; in ARGB32 this is coverage, 0 to 255.
    return argb >> 24;
}

inline std::vector<uint32_t> all_pixels(cairo_surface_t* surface)
{
    // Row-major order, the same order in which the tests build their expected vectors.
    std::vector<uint32_t> pixels;
    const int32_t width = cairo_image_surface_get_width(surface);
    const int32_t height = cairo_image_surface_get_height(surface);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(pixel(surface, x, y));
    return pixels;
}

// The smallest box holding every pixel of at least half coverage; width 0 when none.
struct InkBox {
    int32_t left = 0;
    int32_t top = 0;
    // With right and bottom at -1, the default box has width and height 0.
    int32_t right = -1; // inclusive
    int32_t bottom = -1;
    int32_t width() const { return right - left + 1; }
    int32_t height() const { return bottom - top + 1; }
};

inline InkBox ink_box(cairo_surface_t* surface)
{
    // Starting at INT32_MAX and -1 lets the first inked pixel set all four sides.
    InkBox box{INT32_MAX, INT32_MAX, -1, -1};
    const int32_t width = cairo_image_surface_get_width(surface);
    const int32_t height = cairo_image_surface_get_height(surface);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // A threshold of 128 means at least half coverage, so faint antialiased edges do not
            // widen the box.
            if (alpha(pixel(surface, x, y)) < 128)
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    }
    // No pixel reached the threshold: returns the empty default box, not the sentinel values.
    if (box.right < 0)
        return InkBox{};
    return box;
}
