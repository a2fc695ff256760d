// The running panel's state in words, as the window's title and status line and the
// served page show it: the panel lights, the power and the feed.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "feed.h"
#include "panel.h"

// Light and power tokens the gauges read.
inline constexpr uint32_t token_panel_lights = 10;
inline constexpr uint32_t token_panel_lights_nav = 619;
inline constexpr uint32_t token_avionics_power = 773;

class LiveStatus {
public:
    // Times are milliseconds on one steady clock of the caller's; `started` is when the
    // feed began to be read.
    LiveStatus(LiveFeed* feed, uint64_t started) : m_feed(feed), m_started(started) {}

    // Takes note of the lines the feed has read, for its rate: every frame or so.
    void note_feed(uint64_t now);
    // "feed 18 lines/s", or "feed: no data for 12 s", and the last error or report;
    // empty without a feed.
    std::string feed_text(uint64_t now) const;
    // "lights on, power off, feed ...".
    std::string state_text(Panel& panel, uint64_t now) const;

private:
    LiveFeed* m_feed;
    uint64_t m_started;
    // Lines read by time (for lines per second) and when the last came.
    std::deque<std::pair<uint64_t, int64_t>> m_counts;
    int64_t m_lines = 0;
    std::optional<uint64_t> m_last_line;
};
