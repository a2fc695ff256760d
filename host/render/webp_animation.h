// An animated WebP written to its file as the frames come, so that a long flight
// takes no more memory than a short one: the writer keeps the last frame's pixels and
// the last changed frame's encoded rectangle, nothing more. The file is written under
// a temporary name beside its own and renamed when the animation ends; an animation
// dropped before its end removes the temporary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "result.h"
#include "surface.h"

// How hard the encoder works for a smaller file, from 0 (fastest) to 6 (smallest):
// at 0 the default flight takes under half the time of 4 for a file about a third
// larger.
inline constexpr int webp_fastest_effort = 0;
inline constexpr int webp_smallest_effort = 6;

class WebpAnimation {
public:
    // Starts the animation file `path` with a canvas of width x height pixels, its
    // frames encoded with `effort`.
    static Result<std::unique_ptr<WebpAnimation>> create(const std::filesystem::path& path, int32_t width,
                                                         int32_t height, int effort = webp_fastest_effort);
    ~WebpAnimation();
    WebpAnimation(const WebpAnimation&) = delete;
    WebpAnimation& operator=(const WebpAnimation&) = delete;

    // A frame of the canvas's size, shown from `timestamp_ms`, which is later than
    // the previous frame's.
    Status add(cairo_surface_t* frame, int64_t timestamp_ms);
    // Ends the animation at `end_ms`, after the last frame's time, and gives the file
    // its own name.
    Status finish(int64_t end_ms);

private:
    WebpAnimation(std::filesystem::path path, std::filesystem::path temporary, std::FILE* file, int32_t width,
                  int32_t height, int effort);

    Status write_bytes(const uint8_t* bytes, size_t size);
    // Writes the frame held back, now that it is known to last `duration_ms`.
    Status write_held_frame(int64_t duration_ms);
    void discard();

    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
    std::FILE* m_file; // null once finished or discarded
    int32_t m_width;
    int32_t m_height;
    int m_effort;
    uint64_t m_written = 0; // bytes in the file so far
    bool m_alpha = false;   // a frame carried an alpha chunk
    // The last frame added, as 0x00RRGGBB words (the alpha byte is not shown).
    std::vector<uint32_t> m_previous;
    // The ANMF chunk of the last frame that changed anything, whole but for its
    // duration, and the time it starts; held back until the next change or the end.
    std::vector<uint8_t> m_held;
    int64_t m_held_from_ms = 0;
    int64_t m_last_ms = 0;
    bool m_any = false;
};
