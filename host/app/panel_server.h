// The panel live in browsers: the host runs at 18 frames a second in real time, and
// every connected page draws the panel itself: it fetches the bitmaps and fonts once,
// then gets each frame the draw list's items that changed, over a WebSocket. Presses,
// holds and wheel turns on a page reach the gauges as the window's mouse does.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "feed.h"
#include "live_panel.h"
#include "result.h"

// 127.0.0.1:8018.
NetAddress default_listen_address();

struct ServeOptions {
    NetAddress listen = default_listen_address(); // judged by parse_net_address
    LiveRunOptions run;
    std::string title;  // the panel file, as given
    std::string token;  // the access token every request needs
    std::optional<int> window; // the window pages show unless they choose: 1 for [Window01]
    std::optional<std::filesystem::path> qr; // a PNG of the page's address as a QR code
};

// Bounds on what browsers may ask of the server.
inline constexpr size_t max_connections = 32;
inline constexpr size_t max_connections_per_address = 8;
inline constexpr size_t max_request_header_bytes = 8192;
inline constexpr size_t max_page_message_bytes = 256;
// Every message a connection sends counts, a page's pings too.
inline constexpr double page_messages_per_second = 60;
inline constexpr double page_message_burst = 120;
// A page gets every frame, with what changed in it or nothing, and hears from the
// server at least this often (a heartbeat) while no frames run.
inline constexpr std::chrono::milliseconds page_heartbeat{500};
// Frames sent to a page and not yet drawn there (a page says which it has drawn now
// and then, not after every frame): past this, the page gets nothing more until it
// catches up, and then what changed meanwhile, at once.
inline constexpr size_t max_frames_in_flight = 8;
// Of each frame, the time the server spends at most on the network before it returns
// to the panel (between frames it spends the rest of the wait there).
inline constexpr std::chrono::milliseconds network_time_per_frame{8};

// Listens, prints the page's address with its access token on standard error (and a
// QR code of it, on a terminal), and runs until interrupted (SIGINT, SIGTERM) or the
// frames run out. Key events the gauges send go to standard output and back over the
// feed, as in the window.
Status run_panel_server(const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed,
                        const ServeOptions& options);
