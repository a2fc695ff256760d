// Painted bitmaps as the BMP writers take them: 24-bit pixels, or 8-bit indices into a
// palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A bitmap pixel.
struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// The colour the host leaves undrawn. A drawing uses it nowhere else.
inline constexpr Rgb key_black = {0, 0, 0};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // row by row from the top

    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    Rgb& at(int x, int y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// A bitmap of palette indices. Index 0 is the key, pure black; no other entry is pure
// black.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::array<Rgb, 256> palette = {};
    std::vector<uint8_t> indices; // row by row from the top

    Rgb at(int x, int y) const { return palette[indices[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]]; }
};

inline constexpr uint8_t key_index = 0;
