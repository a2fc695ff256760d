// The panel live in windows, one for each window of the panel: the host runs at 18
// frames a second in real time, each picture follows its window's size, and the mouse,
// the keys and a live feed drive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "feed.h"
#include "live_panel.h"
#include "panel.h"

// Where a window opens: a display (0 is the first) and a point on it, from the
// display's top left corner.
struct ScreenPlace {
    std::optional<int> display;
    std::optional<PixelPoint> position;
};

struct WindowOptions {
    // Of the windows at the start: at most what fits in the usable area of their
    // display (1 when not given).
    std::optional<double> scale;
    bool fullscreen = false;
    bool borderless = false;
    std::optional<int> only_window; // its number: 1 for [Window01]
    ScreenPlace place;               // every window's
    std::map<int, ScreenPlace> window_places; // by window number, before `place`
    int64_t start_frame = 0; // frames before this one run unseen, as fast as they can
    // When set: close after this many frames from the start frame and save the last
    // one as a PNG.
    std::optional<int64_t> quit_after_frames;
    std::optional<std::filesystem::path> screenshot;
    std::filesystem::path shots_dir = "."; // where the S key saves pictures
    std::string title;                     // the panel file, as given
};

struct SdlLibrary;

// From here until the window's toolkit starts, SIGINT and SIGTERM are only noted, so
// that one arriving while the modules load and the panel opens ends the window as
// cleanly (exit status 0) as one arriving later. The toolkit takes them over when it
// starts, and a noted one is handed to it then.
void note_quit_signals();
bool quit_signal_noted();

// Runs until the window is closed (or the frames run out); the scenario plays from
// frame 0 and the panel keeps running after it ends. Key events the gauges send are
// written to standard output as JSON lines and sent on by the feed. SDL is the
// loaded library's (see sdl_library.h); it is shut down when the window ends.
Status run_panel_window(const SdlLibrary& sdl, const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed,
                        const WindowOptions& options);
