// The PNG encoder of the renderer's pictures, made for speed on panels: flat
// backgrounds, gauges drawn from the same bitmaps, needles and antialiased edges.
// It compresses the pixels in place, with no copy of the picture: matches are found
// between whole pixels of the surface (a run of one colour, the row above, and an
// earlier stretch of up to about 32 KB of the file's rows through a small hash
// table), each block of rows gets its own Huffman codes, and the file goes out
// chunk by chunk as it is made, through buffers of a few tens of kilobytes.
#pragma once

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
// else 8-bit RGBA with the colours divided by alpha. Rows are stored unfiltered.
Status encode_png(cairo_surface_t* surface, ByteSink& sink);
