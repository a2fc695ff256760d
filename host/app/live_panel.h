// The panel running live at 18 frames a second in real time: the scenario and a feed
// drive it, presses, holds and wheel turns reach its gauges, and the key events they
// send go out. A front end (the window, the server) shows each frame and takes input
// while the panel waits for the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "feed.h"
#include "panel.h"

// A panel window's number: 1 for [Window01].
int window_number(const PanelWindow& window);

// Opens the panel as at the start (on launch, and again on restart).
using PanelOpener = std::function<Result<std::unique_ptr<Panel>>()>;

struct LiveRunOptions {
    int64_t start_frame = 0; // frames before this one run unseen, as fast as they can
    // When set: the run ends after this many frames from the start frame.
    std::optional<int64_t> quit_after_frames;
};

// What shows the running panel and gathers its input.
class LiveFrontEnd {
public:
    // The panel has opened: on launch and after each restart.
    virtual void panel_opened() = 0;
    // The panel is about to close: whatever draws it lets go of it.
    virtual void panel_closing() = 0;
    // A frame from the start frame on has run; `last` when the run ends after it.
    virtual Status show_frame(int64_t frame, bool last) = 0;
    // Takes input for up to `wait_ms` milliseconds (returning earlier is fine).
    virtual Status wait_for_input(uint64_t wait_ms) = 0;

protected:
    ~LiveFrontEnd() = default;
};

class LivePanel {
public:
    LivePanel(const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed, LiveRunOptions options)
        : m_open_panel(open_panel), m_scenario(scenario), m_feed(feed), m_options(options)
    {
    }

    // Runs until quit, the frames running out, or an error; a restart opens the panel
    // afresh and plays the scenario from frame 0 again.
    Status run(LiveFrontEnd& front_end);

    // The open panel, while the run lasts (null between a close and the next open).
    Panel* panel() const { return m_panel.get(); }
    int64_t frame() const { return m_frame; }
    bool paused() const { return m_paused; }
    bool stopping() const { return m_stop != Stop::None; }
    // The scenario has been played to its end.
    bool ended() const { return !m_scenario.events.empty() && m_frame >= m_scenario.last_frame(); }

    // The gauge under a panel point (in panel pixels) and the face point it falls on,
    // the topmost where gauges overlap (see gauge_at in mouse_areas.h).
    std::optional<std::pair<Placement*, PixelPoint>> gauge_at(double x, double y) const;

    // Pointer input, applied at the start of the next frame. A press holds, repeating
    // by the host's rule, until the release; a press releases any earlier one first.
    void press(Placement& placement, PixelPoint point);
    void release();
    // Steps a knob under the pointer, one click a notch (up: increase), at most ten.
    void wheel(Placement& placement, PixelPoint point, int steps);
    // Switches a pair of tokens together: both to 1 if the first is off, else both to 0.
    void queue_toggle(uint32_t first_token, uint32_t second_token);

    void toggle_pause();
    // One frame, while paused.
    void step() { m_step = m_paused; }
    void restart() { m_stop = Stop::Restart; }
    void quit() { m_stop = Stop::Quit; }

private:
    enum class Stop { None, Restart, Quit };

    // A pointer action, applied at the start of the next frame.
    struct MouseAction {
        enum class Kind { Press, Release, Click };
        Kind kind;
        Placement* placement;
        PixelPoint point;
    };

    Status after_frame(LiveFrontEnd& front_end, int64_t frame);
    Status wait_for_next_frame(LiveFrontEnd& front_end);
    void send_key_events(int64_t frame);
    void read_feed();
    void apply_live_input(ScenarioPlayer& player, int64_t frame);
    void restart_schedule();

    const PanelOpener& m_open_panel;
    const Scenario& m_scenario;
    LiveFeed* m_feed;
    LiveRunOptions m_options;

    std::unique_ptr<Panel> m_panel;
    bool m_paused = false;
    bool m_step = false;
    Stop m_stop = Stop::None;
    int64_t m_frame = 0;
    // While the frames before the start run, input is taken from this time on.
    uint64_t m_next_input_ms = 0;
    // Frames run on a schedule from a start time, so that they keep 18 a second
    // without drifting; a pause or a late frame starts a new schedule.
    uint64_t m_schedule_start = 0;
    int64_t m_schedule_frames = 0;
    std::vector<MouseAction> m_mouse_actions;
    std::vector<ScenarioAction> m_actions;
};
