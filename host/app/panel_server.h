// The panel live in browsers: the host runs at 18 frames a second in real time, every
// connected page gets what changed each frame as PNG boxes over a WebSocket, and
// presses, holds and wheel turns on a page reach the gauges as the window's mouse does.
#pragma once

#include <cstdint>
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
    std::string title; // the panel file, as given
};

// Bounds on what browsers may ask of the server.
inline constexpr size_t max_connections = 32;
inline constexpr size_t max_request_header_bytes = 8192;
inline constexpr size_t max_page_message_bytes = 256;
inline constexpr double page_messages_per_second = 60;
inline constexpr double page_message_burst = 120;
// Distinct picture scales drawn at once; a page asking for another gets the nearest.
inline constexpr size_t max_views = 8;
inline constexpr double max_view_scale = 4.0;

// Listens, prints the page's address with its access token on standard error, and
// runs until interrupted (SIGINT, SIGTERM) or the frames run out. Key events the gauges
// send go to standard output and back over the feed, as in the window.
Status run_panel_server(const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed,
                        const ServeOptions& options);
