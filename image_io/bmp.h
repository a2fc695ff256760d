// Decoding the bitmaps modules carry: 8-bit palettised and 24-bit, bottom-up or top-down.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bitmap.h"
#include "result.h"

// `data` is a BITMAP resource (BITMAPINFOHEADER, palette, pixels); `what` names it in
// errors, for example "vsind.gau bitmap 4096".
Result<Image> decode_bitmap_resource(std::span<const uint8_t> data, const std::string& what);
