// Writing pictures: a file appears whole or not at all (it is written under a
// temporary name in the same folder and renamed), so an interrupted run leaves no
// broken image behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "result.h"
#include "surface.h"

Status write_file_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The surface as PNG bytes, and as a PNG file.
Result<std::vector<uint8_t>> png_bytes(cairo_surface_t* surface);
Status write_png(cairo_surface_t* surface, const std::filesystem::path& path);

// An animated WebP built frame by frame in memory, written whole at the end.
class WebpAnimation {
public:
    static Result<std::unique_ptr<WebpAnimation>> create(int32_t width, int32_t height);
    ~WebpAnimation();
    WebpAnimation(const WebpAnimation&) = delete;
    WebpAnimation& operator=(const WebpAnimation&) = delete;

    // A frame of the animation's size, shown from `timestamp_ms`.
    Status add(cairo_surface_t* frame, int64_t timestamp_ms);
    // Ends the animation at `end_ms` and writes it.
    Status write(const std::filesystem::path& path, int64_t end_ms);

private:
    WebpAnimation(void* encoder, int32_t width, int32_t height) : m_encoder(encoder), m_width(width), m_height(height) {}

    void* m_encoder; // WebPAnimEncoder
    int32_t m_width;
    int32_t m_height;
};
