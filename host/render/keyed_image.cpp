/*
 * Turns host images into ARGB32 cairo surfaces, either by copying decoded pixels or by decoding a
 * module bitmap row by row straight into the surface. Both keyed_surface overloads go through
 * keyed_rows, which has each row filled with 0x00RRGGBB pixels and then rewrites it in place with
 * key_row.
 */
#include "keyed_image.h"

#include <cstdint>
#include <cstring>

namespace {

// Makes a row of 0x00RRGGBB pixels premultiplied ARGB, in place.
void key_row(uint32_t* row, int32_t width, bool keyed)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t rgb = row[x] & 0x00ffffff;
        // Zero alpha in premultiplied form needs zero colour too, so a keyed pixel becomes all
        // zero; every other pixel gets alpha 0xff and keeps its RGB, whatever its top byte held.
        row[x] = keyed && rgb == transparent_key ? 0x00000000 : 0xff000000 | rgb;
    }
}

// An ARGB32 surface of width x height whose rows `fill_row(y, row)` writes as
// 0x00RRGGBB pixels, keyed as keyed_surface says.
template <class FillRow>
SurfacePtr keyed_rows(int32_t width, int32_t height, bool keyed, FillRow&& fill_row)
{
    SurfacePtr surface = image_surface_to_overwrite(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return surface;
    // Cairo needs a flush before its data is written directly and mark_dirty afterwards, so that
    // it drops any copy it holds.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int32_t y = 0; y < height; ++y) {
        // The offset is taken in ptrdiff_t so that y times stride cannot overflow int on a tall
        // surface.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        fill_row(y, row);
        key_row(row, width, keyed);
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

} // namespace

SurfacePtr keyed_surface(const LoadedImage& image, bool keyed)
{
    // Pixels already decoded, or no resource layout to decode from, go through the Image overload.
    if (!image.image.pixels.empty() || !image.source.has_value())
        return keyed_surface(image.decoded(), keyed);
    const BitmapLayout& source = *image.source;
    return keyed_rows(source.width, source.height, keyed,
                      [&](int32_t y, uint32_t* row) { decode_bitmap_row(source, y, row); });
}

SurfacePtr keyed_surface(const Image& image, bool keyed)
{
    return keyed_rows(image.width, image.height, keyed, [&](int32_t y, uint32_t* row) {
        std::memcpy(row, &image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width)],
                    static_cast<size_t>(image.width) * sizeof(uint32_t));
    });
}
