// Fuzzing the PNG writer: any picture it is given reads back through libpng to the
// pixels drawn, compressed whole or row by row.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <png.h>

#include "png_encoder.h"

namespace {

class BytesSink final : public ByteSink {
public:
    Status write(std::span<const uint8_t> bytes) override
    {
        written.insert(written.end(), bytes.begin(), bytes.end());
        return done();
    }
    std::vector<uint8_t> written;
};

// What PNG stores for a cairo pixel: the colours divided by alpha, as RGBA.
uint32_t stored_rgba(uint32_t pixel, bool rgb24)
{
    if (rgb24)
        pixel |= 0xff000000;
    const uint32_t a = pixel >> 24;
    uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    if (a != 0xff) {
        r = a == 0 ? 0 : (r * 255 + a / 2) / a;
        g = a == 0 ? 0 : (g * 255 + a / 2) / a;
        b = a == 0 ? 0 : (b * 255 + a / 2) / a;
    }
    return r | g << 8 | b << 16 | a << 24; // the bytes R, G, B, A in memory
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The picture's shape from the first bytes, its pixels from the rest, repeated.
    if (size < 5)
        return 0;
    const int32_t width = 1 + data[0] % 96;
    const int32_t height = 1 + data[1] % 64;
    const bool rgb24 = (data[2] & 1) != 0;
    const bool row_by_row = (data[2] & 2) != 0;
    const int32_t padding = (data[2] >> 2) & 3;
    const std::span<const uint8_t> bytes(data + 3, size - 3);

    const int32_t stride = (width + padding) * 4;
    std::vector<uint32_t> pixels(static_cast<size_t>(width + padding) * static_cast<size_t>(height));
    size_t at = 0;
    for (uint32_t& pixel : pixels) {
        uint8_t p[4];
        for (uint8_t& byte : p)
            byte = bytes[at++ % bytes.size()];
        uint32_t a = p[3], r = p[2], g = p[1], b = p[0];
        if (!rgb24) {
            // Cairo's pixels are premultiplied: no colour above alpha.
            r = r > a ? a : r;
            g = g > a ? a : g;
            b = b > a ? a : b;
        }
        pixel = a << 24 | r << 16 | g << 8 | b;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                            rgb24 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height, stride);
    BytesSink sink;
    const Status encoded = encode_png(surface, sink, row_by_row ? 0 : png_most_held_bytes);
    cairo_surface_destroy(surface);
    if (!encoded)
        __builtin_trap();

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, sink.written.data(), sink.written.size()))
        __builtin_trap();
    if (image.width != static_cast<uint32_t>(width) || image.height != static_cast<uint32_t>(height))
        __builtin_trap();
    const bool file_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> read(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!png_image_finish_read(&image, nullptr, read.data(), 0, nullptr))
        __builtin_trap();
    bool opaque = true;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t drawn = pixels[static_cast<size_t>(y) * static_cast<size_t>(width + padding) + x];
            const uint32_t expected = stored_rgba(drawn, rgb24);
            opaque = opaque && expected >> 24 == 0xff;
            if (read[static_cast<size_t>(y) * static_cast<size_t>(width) + x] != expected)
                __builtin_trap();
        }
    }
    // RGB exactly when every pixel is opaque.
    if (file_alpha == opaque)
        __builtin_trap();
    return 0;
}
