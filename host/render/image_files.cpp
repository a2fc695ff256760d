#include "image_files.h"

#include <csetjmp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include <png.h>
#include <unistd.h>

namespace {

cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// PNG compression chosen for speed: zlib's fastest level, rows stored unfiltered. On
// the default panel this encodes about three times as fast as libpng's default (level
// 6, a filter chosen per row) for files the same size at 1:1 and a fifth larger at 2:1;
// run-length coding was faster still but made files half as large again.
constexpr int png_compression_level = 1;
constexpr int png_row_filter = PNG_FILTER_NONE;

void write_png_bytes(png_structp png, png_bytep data, size_t length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

} // namespace

std::filesystem::path temporary_beside(const std::filesystem::path& path)
{
    // The temporary name keeps at most the first 200 bytes of the file's name, so that
    // it fits wherever the name itself fits (255 bytes on common file systems).
    return path.parent_path() / ("." + path.filename().string().substr(0, 200) + ".part-" + std::to_string(getpid()));
}

Status write_file_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    const std::filesystem::path temporary = temporary_beside(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return Error{path.string() + ": cannot write (cannot create the temporary file " +
                         temporary.filename().string() + ": " + std::strerror(errno) + ")"};
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return Error{path.string() + ": cannot write (disk full?)"};
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Error{path.string() + ": cannot write (" + error.message() + ")"};
    }
    return done();
}

Result<std::vector<uint8_t>> png_bytes(cairo_surface_t* surface)
{
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    std::vector<uint8_t> bytes;
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
        if (cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png_bytes, &bytes);
            status != CAIRO_STATUS_SUCCESS)
            return Error{std::string("cannot encode PNG: ") + cairo_status_to_string(status)};
        return bytes;
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Error{"cannot encode PNG: out of memory"};
    }
    const int32_t width = cairo_image_surface_get_width(surface);
    const int32_t height = cairo_image_surface_get_height(surface);
    const bool alpha = format == CAIRO_FORMAT_ARGB32;
    const size_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
    // libpng reports its errors by jumping back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Error{"cannot encode PNG"};
    }
    png_set_write_fn(png, &bytes, write_png_bytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, png_compression_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, png_row_filter);
    png_write_info(png, info);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        uint8_t* out = row.data();
        for (int32_t x = 0; x < width; ++x, out += channels) {
            const uint32_t pixel = pixels[x];
            const uint32_t a = pixel >> 24;
            uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (alpha && a != 0xff) {
                // Cairo keeps colours multiplied by alpha; PNG keeps them apart.
                r = a == 0 ? 0 : (r * 255 + a / 2) / a;
                g = a == 0 ? 0 : (g * 255 + a / 2) / a;
                b = a == 0 ? 0 : (b * 255 + a / 2) / a;
            }
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(b);
            if (alpha)
                out[3] = static_cast<uint8_t>(a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

Status write_png(cairo_surface_t* surface, const std::filesystem::path& path)
{
    auto bytes = png_bytes(surface);
    if (!bytes)
        return Error{path.string() + ": " + bytes.error().message};
    return write_file_whole(path, bytes.value());
}
