// PNG output reads back to the pixels drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "image_files.h"
#include "render_support.h"

namespace {

struct ReadState {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length)
{
    auto* state = static_cast<ReadState*>(closure);
    if (state->at + length > state->bytes->size())
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, state->bytes->data() + state->at, length);
    state->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// A gradient in every channel, so that every byte value and row difference appears.
SurfacePtr gradient(cairo_format_t format, uint32_t alpha_of_row_mod)
{
    SurfacePtr surface(cairo_image_surface_create(format, 67, 41));
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int32_t y = 0; y < 41; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < 67; ++x) {
            const uint32_t a = alpha_of_row_mod == 0 ? 0xff : (y % alpha_of_row_mod == 0 ? 0 : 0xff);
            const uint32_t r = (x * 4) & 0xff, g = (y * 6) & 0xff, b = (x * y) & 0xff;
            row[x] = a == 0 ? 0 : (a << 24 | r << 16 | g << 8 | b);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

TEST(PngOutput, ReadsBackToThePixelsDrawn)
{
    for (auto [format, transparent_rows] : {std::pair{CAIRO_FORMAT_RGB24, 0u}, {CAIRO_FORMAT_ARGB32, 3u}}) {
        SurfacePtr drawn = gradient(format, transparent_rows);
        auto bytes = png_bytes(drawn.get());
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        ReadState state{&bytes.value()};
        SurfacePtr read(cairo_image_surface_create_from_png_stream(read_bytes, &state));
        ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_format(read.get()), format);
        auto expected = all_pixels(drawn.get());
        auto got = all_pixels(read.get());
        if (format == CAIRO_FORMAT_RGB24) {
            for (uint32_t& pixel : expected)
                pixel |= 0xff000000; // the unused byte reads back as opaque
            for (uint32_t& pixel : got)
                pixel |= 0xff000000;
        }
        EXPECT_EQ(got, expected) << "format " << format;
    }
}

} // namespace
