#include "png_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

namespace {

// An IDAT chunk carries at most this many compressed bytes.
constexpr size_t chunk_bytes = 256 * 1024;
// The fastest compression: panels are flat backgrounds and repeated art, which it
// already finds, and a render's time goes into the writing.
constexpr int compression_level = 1;

void put_be32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

Status write_chunk(ByteSink& sink, const char type[4], std::span<const uint8_t> data)
{
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(data.size()));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (!data.empty()) // a null buffer would start the checksum again
        crc = crc32_z(crc, data.data(), data.size());
    uint8_t tail[4];
    put_be32(tail, static_cast<uint32_t>(crc));
    TRY(sink.write(head));
    if (!data.empty())
        TRY(sink.write(data));
    return sink.write(tail);
}

// The compressed stream as IDAT chunks.
Status write_idat(ByteSink& sink, std::span<const uint8_t> compressed)
{
    while (!compressed.empty()) {
        const size_t size = std::min(compressed.size(), chunk_bytes);
        TRY(write_chunk(sink, "IDAT", compressed.first(size)));
        compressed = compressed.subspan(size);
    }
    return done();
}

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The rows of an RGB24 or ARGB32 surface as the file stores them: a filter byte (none)
// and 8-bit RGB, or RGBA with the colours divided by alpha.
class Rows {
public:
    explicit Rows(cairo_surface_t* surface)
        : m_data(cairo_image_surface_get_data(surface)),
          m_stride(cairo_image_surface_get_stride(surface)),
          m_width(static_cast<uint32_t>(cairo_image_surface_get_width(surface))),
          m_height(static_cast<uint32_t>(cairo_image_surface_get_height(surface)))
    {
        // A picture opaque throughout is written as RGB: a quarter fewer bytes.
        if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
            for (uint32_t y = 0; y < m_height && !m_alpha; ++y) {
                const uint32_t* row = pixel_row(y);
                uint32_t all = 0xffffffff;
                for (uint32_t x = 0; x < m_width; ++x)
                    all &= row[x];
                m_alpha = all >> 24 != 0xff;
            }
        }
    }

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    bool alpha() const { return m_alpha; }
    size_t row_bytes() const { return 1 + size_t{m_width} * (m_alpha ? 4 : 3); }

    // Row y's bytes, row_bytes() of them, to `out`.
    void file_row(uint32_t y, uint8_t* out) const
    {
        const uint32_t* row = pixel_row(y);
        *out++ = 0;
        if (!m_alpha) {
            for (uint32_t x = 0; x < m_width; ++x, out += 3) {
                const uint32_t pixel = row[x];
                out[0] = static_cast<uint8_t>(pixel >> 16);
                out[1] = static_cast<uint8_t>(pixel >> 8);
                out[2] = static_cast<uint8_t>(pixel);
            }
            return;
        }
        for (uint32_t x = 0; x < m_width; ++x, out += 4) {
            const uint32_t pixel = row[x];
            uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            const uint32_t a = pixel >> 24;
            if (a != 0xff) {
                // Cairo keeps colours multiplied by alpha; PNG keeps them apart.
                r = a == 0 ? 0 : (r * 255 + a / 2) / a;
                g = a == 0 ? 0 : (g * 255 + a / 2) / a;
                b = a == 0 ? 0 : (b * 255 + a / 2) / a;
            }
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(b);
            out[3] = static_cast<uint8_t>(a);
        }
    }

private:
    const uint32_t* pixel_row(uint32_t y) const
    {
        return reinterpret_cast<const uint32_t*>(m_data + static_cast<ptrdiff_t>(y) * m_stride);
    }

    const uint8_t* m_data;
    ptrdiff_t m_stride;
    uint32_t m_width;
    uint32_t m_height;
    bool m_alpha = false;
};

// The whole picture's rows at once, compressed by libdeflate in one call.
Status write_compressed_whole(const Rows& rows, ByteSink& sink)
{
    // Neither buffer is cleared first: every raw byte is written, and the compressed
    // stream, a fifth or so of its bound, touches no more of its buffer than it fills.
    const size_t row_bytes = rows.row_bytes();
    const size_t raw_size = row_bytes * rows.height();
    const auto raw = std::make_unique_for_overwrite<uint8_t[]>(raw_size);
    for (uint32_t y = 0; y < rows.height(); ++y)
        rows.file_row(y, raw.get() + y * row_bytes);
    // One compressor a thread, kept: making one costs more than compressing a frame.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(compression_level));
    if (compressor == nullptr)
        return Error{"cannot encode PNG: out of memory"};
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), raw_size);
    const auto compressed = std::make_unique_for_overwrite<uint8_t[]>(bound);
    const size_t size = libdeflate_zlib_compress(compressor.get(), raw.get(), raw_size, compressed.get(), bound);
    if (size == 0)
        return Error{"cannot encode PNG: the compressor found no room"};
    return write_idat(sink, {compressed.get(), size});
}

// Row by row through zlib's stream, for a picture too large to hold whole: memory
// stays at a row and a chunk.
Status write_compressed_streaming(const Rows& rows, ByteSink& sink)
{
    z_stream stream{};
    if (deflateInit(&stream, compression_level) != Z_OK)
        return Error{"cannot encode PNG: out of memory"};
    std::vector<uint8_t> row(rows.row_bytes());
    std::vector<uint8_t> out(chunk_bytes);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    Status sent = done();
    for (uint32_t y = 0; y <= rows.height() && sent; ++y) {
        const bool last = y == rows.height();
        if (!last) {
            rows.file_row(y, row.data());
            stream.next_in = row.data();
            stream.avail_in = static_cast<uInt>(row.size());
        }
        int result = Z_OK;
        while (sent && (stream.avail_in > 0 || (last && result != Z_STREAM_END))) {
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) {
                sent = Error{"cannot encode PNG: the compressor failed"};
                break;
            }
            if (stream.avail_out == 0 || (result == Z_STREAM_END && stream.next_out != out.data())) {
                sent = write_chunk(sink, "IDAT", {out.data(), static_cast<size_t>(stream.next_out - out.data())});
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
            }
        }
    }
    deflateEnd(&stream);
    return sent;
}

} // namespace

Status encode_png(cairo_surface_t* surface, ByteSink& sink, size_t most_held_bytes)
{
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)
        return Error{"cannot encode PNG: not an RGB24 or ARGB32 picture"};
    if (cairo_image_surface_get_width(surface) <= 0 || cairo_image_surface_get_height(surface) <= 0)
        return Error{"cannot encode PNG: the picture is empty"};
    cairo_surface_flush(surface);
    const Rows rows(surface);

    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t header[13];
    put_be32(header, rows.width());
    put_be32(header + 4, rows.height());
    header[8] = 8;                         // bits per channel
    header[9] = rows.alpha() ? 6 : 2;      // RGBA or RGB
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filters, not interlaced
    TRY(sink.write(signature));
    TRY(write_chunk(sink, "IHDR", header));
    const size_t raw_bytes = rows.row_bytes() * rows.height();
    TRY(raw_bytes <= most_held_bytes ? write_compressed_whole(rows, sink) : write_compressed_streaming(rows, sink));
    return write_chunk(sink, "IEND", {});
}
