// Scenarios: timed token settings, ramps, clicks and failures, one per line.
//
//   # comment
//   frame 0   set VERTICAL_SPEED=0 PANEL_LIGHTS=1
//   at 2.5    ramp 65=2600 over 4
//   at 7      click cdiva_nb 48 220 hold 18
//   frame 200 fail 20
//   frame 260 repair 20
//
// `at SECONDS` is frame SECONDS x 18, rounded to the nearest frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel_host.h"
#include "result.h"
#include "tokens.h"

inline constexpr double frames_per_second = 18.0;

struct ScenarioAction {
    enum class Kind { Set, Ramp, Click, Fail, Repair };
    Kind kind = Kind::Set;
    std::vector<TokenSetting> settings; // set, ramp
    int64_t ramp_frames = 0;            // ramp
    std::string gauge;                  // click: placement key, gauge name or module!gauge
    PixelPoint point = {0, 0};          // click
    int64_t hold_frames = 0;            // click
    uint32_t failure_key = 0;           // fail, repair
};

struct ScenarioEvent {
    int64_t frame;
    ScenarioAction action;
    std::string where; // "file:line", for errors found when the scenario runs
};

struct Scenario {
    std::vector<ScenarioEvent> events; // in frame order, file order within a frame
    // The last frame at which the scenario still changes something.
    int64_t last_frame() const;
};

Result<Scenario> parse_scenario(std::string_view text, const std::string& file_name);
Result<Scenario> load_scenario(const std::filesystem::path& path);

// One action without its time, as a live feed sends it (`set VERTICAL_SPEED=512`);
// nothing for a blank line or a comment. `where` opens error messages. With
// `unknown_names`, settings of token names not in the catalogue are left out and their
// names added there (a set or ramp left with none gives nothing).
Result<std::optional<ScenarioAction>> parse_action_line(std::string_view line, const std::string& where,
                                                        std::vector<std::string>* unknown_names = nullptr);

// Adds actions at frame 0, after the scenario's own at that frame.
void add_at_frame_zero(Scenario& scenario, std::vector<ScenarioAction> actions, const std::string& where);

// Plays a scenario into a host, frame by frame.
class ScenarioPlayer {
public:
    ScenarioPlayer(PanelHost& host, const Scenario& scenario) : m_host(host), m_scenario(scenario) {}

    // Every clicked gauge must be placed; an error names the scenario line.
    Status check_gauges() const;
    // Applies what is due at `frame`: the frame's events in order, then the live
    // input's, then running ramps.
    void before_frame(int64_t frame);
    // Applies one action now, at `frame`; a click on a gauge not placed does nothing.
    void apply(const ScenarioAction& action, int64_t frame);
    // Called at every frame after the scenario's events, to apply actions from outside.
    void set_live_input(std::function<void(int64_t frame)> input) { m_live_input = std::move(input); }

private:
    struct Ramp {
        uint32_t token;
        double from;
        double to;
        int64_t start_frame;
        int64_t frames;
    };

    PanelHost& m_host;
    const Scenario& m_scenario;
    size_t m_next = 0;
    std::vector<Ramp> m_ramps;
    std::function<void(int64_t frame)> m_live_input;
};
