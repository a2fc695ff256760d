// The PNG encoder of the renderer's pictures: the chunks are written here, the
// compression is libdeflate's (zlib's stream for a picture too large to hold), and the
// file goes out chunk by chunk as it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "result.h"
#include "surface.h"

// Takes a file's bytes in order, a piece at a time.
class ByteSink {
public:
    // An error stops the encoding, which returns it.
    virtual Status write(std::span<const uint8_t> bytes) = 0;

protected:
    ~ByteSink() = default;
};

// Encodes an RGB24 or ARGB32 image surface: 8-bit RGB when every pixel is opaque,
// else 8-bit RGBA with the colours divided by alpha. Rows are stored unfiltered. A
// picture whose rows take at most `most_held_bytes` is compressed whole, in one call
// (the fastest way); a larger one a row at a time, in memory of a row and a chunk.
constexpr size_t png_most_held_bytes = size_t{64} << 20;
Status encode_png(cairo_surface_t* surface, ByteSink& sink, size_t most_held_bytes = png_most_held_bytes);
