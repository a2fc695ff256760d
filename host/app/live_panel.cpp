#include "live_panel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "mouse_areas.h"

namespace {

// While paused or waiting, the feed is read at least this often.
constexpr uint64_t feed_poll_ms = 20;
// Without a feed, while paused, the front end is asked this often whether to go on.
constexpr uint64_t idle_wait_ms = 250;

uint64_t now_ms()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

int window_number(const PanelWindow& window)
{
    return std::atoi(window.name.c_str() + 6);
}

Status LivePanel::run(LiveFrontEnd& front_end)
{
    const int64_t frames = m_options.quit_after_frames ? m_options.start_frame + *m_options.quit_after_frames
                                                       : std::numeric_limits<int64_t>::max() / 2;
    while (true) {
        m_panel = TRY(m_open_panel());
        if (m_feed != nullptr)
            m_feed->attach(m_panel->host());
        front_end.panel_opened();
        ScenarioPlayer player(m_panel->host(), m_scenario);
        player.set_live_input([&](int64_t frame) { apply_live_input(player, frame); });
        m_stop = Stop::None;
        restart_schedule();
        Status ran = m_panel->run(&player, frames,
                                  [this, &front_end](int64_t frame) { return after_frame(front_end, frame); });
        front_end.panel_closing();
        m_panel.reset();
        m_mouse_actions.clear();
        if (m_stop == Stop::Quit)
            return done();
        if (m_stop == Stop::Restart)
            continue;
        return ran;
    }
}

Status LivePanel::after_frame(LiveFrontEnd& front_end, int64_t frame)
{
    m_frame = frame;
    send_key_events(frame);
    if (frame < m_options.start_frame) {
        // The frames before the start run unseen, as fast as they can; input (a quit,
        // SIGINT or SIGTERM) is still taken every 50 ms.
        if (frame % 64 == 0 && now_ms() >= m_next_input_ms) {
            m_next_input_ms = now_ms() + 50;
            TRY(front_end.wait_for_input(0));
            if (m_stop != Stop::None)
                return Error{"stopped"};
        }
        return done();
    }
    const bool last = m_options.quit_after_frames && frame + 1 == m_options.start_frame + *m_options.quit_after_frames;
    TRY(front_end.show_frame(frame, last));
    return last ? done() : wait_for_next_frame(front_end);
}

void LivePanel::send_key_events(int64_t frame)
{
    std::vector<std::string> lines;
    if (m_feed != nullptr) {
        m_feed->send_key_events(m_panel->host(), frame, lines);
    } else {
        for (const auto& placement : m_panel->host().placements())
            for (const KeyEvent& event : placement->key_events)
                lines.push_back(key_event_json(frame, *placement, event));
    }
    for (const std::string& line : lines)
        std::fputs((line + "\n").c_str(), stdout);
    if (!lines.empty())
        std::fflush(stdout);
}

void LivePanel::restart_schedule()
{
    m_schedule_start = now_ms();
    m_schedule_frames = 0;
}

void LivePanel::toggle_pause()
{
    m_paused = !m_paused;
    restart_schedule();
}

// Input and the feed until the next frame is due; while paused, until a step or a
// resume. A quit or restart ends the run with an error the caller recognises.
Status LivePanel::wait_for_next_frame(LiveFrontEnd& front_end)
{
    ++m_schedule_frames;
    while (true) {
        read_feed();
        const uint64_t now = now_ms();
        const uint64_t due =
            m_schedule_start + static_cast<uint64_t>(std::llround(m_schedule_frames * 1000.0 / frames_per_second));
        if (m_paused) {
            if (m_step) {
                m_step = false;
                restart_schedule();
                break;
            }
        } else if (now >= due) {
            // A frame more than a few late starts a new schedule rather than racing to catch up.
            if (now > due + 200)
                restart_schedule();
            break;
        }
        // Without a feed nothing but the front end's own input comes meanwhile, which
        // ends the wait by itself: the process sleeps until the frame is due.
        const uint64_t poll_ms = m_feed != nullptr ? feed_poll_ms : idle_wait_ms;
        const uint64_t wait = m_paused ? poll_ms : std::min<uint64_t>(due - now, poll_ms);
        TRY(front_end.wait_for_input(std::max<uint64_t>(wait, 1)));
        if (m_stop != Stop::None)
            return Error{"stopped"};
    }
    return done();
}

void LivePanel::queue_toggle(uint32_t first_token, uint32_t second_token)
{
    if (m_panel == nullptr)
        return;
    const double value = m_panel->host().vars().get(first_token) != 0.0 ? 0.0 : 1.0;
    ScenarioAction action;
    action.kind = ScenarioAction::Kind::Set;
    for (uint32_t token : {first_token, second_token}) {
        if (token != first_token || action.settings.empty())
            action.settings.push_back({find_token(token), value});
    }
    m_actions.push_back(std::move(action));
}

void LivePanel::press(Placement& placement, PixelPoint point)
{
    m_mouse_actions.push_back({MouseAction::Kind::Press, &placement, point});
}

void LivePanel::release()
{
    m_mouse_actions.push_back({MouseAction::Kind::Release, nullptr, {0, 0}});
}

void LivePanel::wheel(Placement& placement, PixelPoint point, int steps)
{
    if (steps == 0)
        return;
    const auto click = wheel_click_point(placement, point, steps > 0);
    if (!click)
        return;
    for (int i = 0; i < std::min(std::abs(steps), 10); ++i)
        m_mouse_actions.push_back({MouseAction::Kind::Click, &placement, *click});
}

void LivePanel::read_feed()
{
    if (m_feed == nullptr || m_panel == nullptr)
        return;
    // Read as the next frame's: a replay's lines are due by their arrival frame.
    if (Status read = m_feed->read(m_frame + 1, m_actions); !read)
        m_feed->reports().report(read.error().message);
}

void LivePanel::apply_live_input(ScenarioPlayer& player, int64_t frame)
{
    read_feed();
    for (const ScenarioAction& action : m_actions)
        player.apply(action, frame);
    m_actions.clear();
    PanelHost& host = m_panel->host();
    for (const MouseAction& action : m_mouse_actions) {
        switch (action.kind) {
        case MouseAction::Kind::Press:
            host.release_buttons();
            host.press(*action.placement, action.point, mouse_hold_until_release);
            break;
        case MouseAction::Kind::Release:
            host.release_buttons();
            break;
        case MouseAction::Kind::Click:
            host.press(*action.placement, action.point, 0);
            break;
        }
    }
    m_mouse_actions.clear();
}

std::optional<std::pair<Placement*, PixelPoint>> LivePanel::gauge_at(double x, double y) const
{
    if (m_panel == nullptr)
        return std::nullopt;
    return ::gauge_at(*m_panel, x, y);
}
