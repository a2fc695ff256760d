// A decoded bitmap as the host keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A number no other image made in this process has. Whoever keeps something made from
// an image's pixels (the renderer's scaled copies) keys it by this number, since an
// image's address may be reused once it is freed.
uint64_t new_image_serial();

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_pixel = 0; // of the bitmap it was decoded from: 8 or 24
    // Row by row from the top, 0x00RRGGBB; pure black 0x000000 is the transparent key.
    std::vector<uint32_t> pixels;
    // Pixels are not changed once an image is in use; a different picture is a new image.
    uint64_t serial = new_image_serial();

    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

inline constexpr uint32_t transparent_key = 0x000000;
