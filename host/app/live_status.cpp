#include "live_status.h"

void LiveStatus::note_feed(uint64_t now)
{
    if (m_feed == nullptr)
        return;
    const int64_t lines = m_feed->lines_read();
    if (lines != m_lines) {
        m_lines = lines;
        m_last_line = now;
    }
    m_counts.emplace_back(now, lines);
    while (m_counts.size() > 1 && now - m_counts.front().first > 1000)
        m_counts.pop_front();
}

std::string LiveStatus::feed_text(uint64_t now) const
{
    if (m_feed == nullptr)
        return {};
    std::string text;
    if (!m_feed->failure().empty()) {
        text = "feed ended: " + m_feed->failure();
    } else if (m_last_line && now - *m_last_line < 2000) {
        const int64_t lines = m_counts.empty() ? 0 : m_counts.back().second - m_counts.front().second;
        const uint64_t span = m_counts.empty() ? 0 : m_counts.back().first - m_counts.front().first;
        text = "feed " + std::to_string(span >= 500 ? lines * 1000 / static_cast<int64_t>(span) : lines) + " lines/s";
    } else {
        const uint64_t since = m_last_line.value_or(m_started);
        text = "feed: no data for " + std::to_string((now - since) / 1000) + " s";
    }
    if (const std::string& last = m_feed->reports().last(); !last.empty())
        text += ", last error: " + last;
    return text;
}

std::string LiveStatus::state_text(Panel& panel, uint64_t now) const
{
    const SimVars& vars = panel.host().vars();
    const bool lights = vars.get(token_panel_lights) != 0.0;
    const bool nav_lights = vars.get(token_panel_lights_nav) != 0.0;
    std::string text = std::string("lights ") + (lights ? "on" : "off");
    if (nav_lights != lights)
        text += std::string(" (nav ") + (nav_lights ? "on" : "off") + ")";
    text += std::string(", power ") + (vars.get(token_avionics_power) != 0.0 ? "on" : "off");
    if (const std::string feed = feed_text(now); !feed.empty())
        text += ", " + feed;
    return text;
}
