// Windows BMP files as the modules' resources take them: BITMAPINFOHEADER, bottom-up
// rows, 24 bits per pixel or 8 bits with a 256-entry palette. Files are written whole:
// to a temporary name first, then renamed into place.
#pragma once

#include <filesystem>
#include <vector>

#include "result.h"
#include "rgb_image.h"

// Writes `bytes` under a temporary name, then renames the file into place.
Status write_file_whole(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

Status write_bmp24(const std::filesystem::path& file, const RgbImage& image);
Status write_bmp8(const std::filesystem::path& file, const IndexedImage& image);

struct BmpFile {
    int bits_per_pixel = 0;
    RgbImage image;
    IndexedImage indexed; // 8-bit files only
};

// Reads an uncompressed 8- or 24-bit BMP file, bottom-up or top-down.
Result<BmpFile> read_bmp(const std::filesystem::path& file);
