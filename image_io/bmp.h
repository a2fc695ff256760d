// Decoding the bitmaps modules carry: 8-bit palettised and 24-bit, bottom-up or top-down.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bitmap.h"
#include "result.h"

// Where a BITMAP resource keeps its pixels, checked: decoding it cannot fail. The spans
// point into the resource's bytes.
struct BitmapLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_pixel = 0; // 8 or 24
    bool bottom_up = true;
    std::span<const uint8_t> palette; // RGBQUADs
    std::span<const uint8_t> pixels;  // the rows as stored, each padded to four bytes
    size_t row_size = 0;
};

// Reads and checks a BITMAP resource's header, palette and pixel indices; `what` names
// it in errors, for example "vsind.gau bitmap 4096".
Result<BitmapLayout> read_bitmap_layout(std::span<const uint8_t> data, const std::string& what);

// Row `y` (from the top) of the bitmap, as `width` pixels 0x00RRGGBB.
void decode_bitmap_row(const BitmapLayout& layout, int32_t y, uint32_t* out);

// The whole bitmap.
Image decode_bitmap(const BitmapLayout& layout);

// `data` is a BITMAP resource (BITMAPINFOHEADER, palette, pixels); `what` names it in
// errors, for example "vsind.gau bitmap 4096".
Result<Image> decode_bitmap_resource(std::span<const uint8_t> data, const std::string& what);
