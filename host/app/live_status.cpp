/*
 * Builds a one-line state summary from three tokens, followed by the feed's own text when there is
 * a feed.
 */
#include "live_status.h"

std::string live_state_text(const SimVars& vars, const LiveFeed* feed)
{
    const bool lights = vars.get(token_panel_lights) != 0.0;
    const bool nav_lights = vars.get(token_panel_lights_nav) != 0.0;
    std::string text = std::string("lights ") + (lights ? "on" : "off");
    // The nav lights are named only when they differ from the panel lights.
    if (nav_lights != lights)
        text += std::string(" (nav ") + (nav_lights ? "on" : "off") + ")";
    text += std::string(", power ") + (vars.get(token_avionics_power) != 0.0 ? "on" : "off");
    if (feed != nullptr)
        text += ", " + feed->status_text();
    return text;
}
