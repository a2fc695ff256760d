// A decoded bitmap as the host keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_pixel = 0; // of the bitmap it was decoded from: 8 or 24
    // Row by row from the top, 0x00RRGGBB; pure black 0x000000 is the transparent key.
    std::vector<uint32_t> pixels;

    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

inline constexpr uint32_t transparent_key = 0x000000;
