// bmp_to_png IN.bmp OUT.png [SCALE]: shows a painted bitmap, pure black key as a
// checkerboard so the undrawn area stands out, optionally enlarged.
#include <cstdio>
#include <cstdlib>

#include <cairo.h>

#include "bmp_file.h"

int main(int argc, char** argv)
{
    // Wrong usage exits with 2 and failures exit with 1.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s IN.bmp OUT.png [SCALE]\n", argv[0]);
        return 2;
    }
    const Result<BmpFile> bmp = read_bmp(argv[1]);
    if (!bmp.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], bmp.error().message.c_str());
        return 1;
    }
    // atoi gives 0 for text that is not a number, and the range check then rejects it.
    const int scale = argc == 4 ? std::atoi(argv[3]) : 1;
    if (scale < 1 || scale > 16) {
        std::fprintf(stderr, "%s: scale must be 1 to 16\n", argv[0]);
        return 2;
    }
    const RgbImage& image = bmp->image;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width * scale, image.height * scale);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height * scale; ++y) {
        // Rows are stride bytes apart, which can be more than four bytes per pixel.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width * scale; ++x) {
            // Nearest-neighbour enlargement: with scale 3, output columns 0 to 2 all read source
            // column 0.
            const Rgb p = image.at(x / scale, y / scale);
            // The checker squares are 4 output pixels across, whatever the scale.
            const bool light_square = ((x / 4) + (y / 4)) % 2 == 0;
            // Key pixels become two shades of magenta in turn. Every other pixel is packed as
            // 0x00RRGGBB, the layout RGB24 expects.
            row[x] = p == key_black ? (light_square ? 0xff00ffu : 0x800080u)
                                    : static_cast<uint32_t>(p.r) << 16 | static_cast<uint32_t>(p.g) << 8 | p.b;
        }
    }
    // cairo must be told about the direct writes to the surface's memory before it encodes the
    // PNG.
    cairo_surface_mark_dirty(surface);
    const cairo_status_t written = cairo_surface_write_to_png(surface, argv[2]);
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], cairo_status_to_string(written));
        return 1;
    }
    return 0;
}
