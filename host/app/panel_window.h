// The panel live in a window: the host runs at 18 frames a second, the picture
// follows, and mouse clicks reach the gauge under the pointer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "panel.h"

struct WindowOptions {
    double scale = 1.0;
    // When set: close after this many frames and save the last one as a PNG.
    std::optional<int64_t> quit_after_frames;
    std::optional<std::filesystem::path> screenshot;
};

// Runs until the window is closed (or the frames run out); a scenario, if given,
// plays from frame 0 and the panel keeps running after it ends.
Status run_panel_window(Panel& panel, const Scenario* scenario, const WindowOptions& options);
