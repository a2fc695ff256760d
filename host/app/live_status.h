// The running panel's state in words, as the window's title and status line and the
// served page show it: the panel lights, the power and the feed.
#pragma once

#include <cstdint>
#include <string>

#include "feed.h"
#include "panel_host.h"

// Light and power tokens the gauges read.
inline constexpr uint32_t token_panel_lights = 10;
inline constexpr uint32_t token_panel_lights_nav = 619;
inline constexpr uint32_t token_avionics_power = 773;

// "lights on, power off, feed 18 lines/s": the lights and power from the panel's
// tokens, the feed's part as the feed tells it (none without a feed).
std::string live_state_text(const SimVars& vars, const LiveFeed* feed);
