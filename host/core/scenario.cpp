/*
 * Turns scenario text into events sorted by frame, turns single feed lines into actions, and plays
 * both into a PanelHost. words_of and parse_action serve both kinds of input: parse_scenario
 * passes the words after a line's time, and parse_action_line passes a whole feed line.
 * ScenarioPlayer reads the sorted events through a cursor, m_next, so before_frame has to be
 * called with frames that never go down. Ramps are kept in m_ramps and recomputed from their start
 * frame at every frame until they end.
 */
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>
#include <sstream>

#include "input_file.h"
#include "input_limits.h"
#include "number_text.h"

namespace {

using std::to_string;

// Built once from max_frame and shared by every message about a time or ramp that runs too far.
const std::string frame_bound = "past the last frame a run may reach (" + to_string(max_frame) + ")";

// The words of a line up to its comment.
std::vector<std::string> words_of(std::string_view line)
{
    std::vector<std::string> words;
    // Everything from the first '#' on is dropped before the split on whitespace, so a line that
    // is only a comment gives no words.
    std::istringstream stream{std::string(line.substr(0, line.find('#')))};
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}


// Seconds from 0 to frames, rounded to the nearest frame; `frames` may lie past
// max_frame, which the caller reports.
bool parse_seconds(const std::string& text, int64_t& frames)
{
    double seconds = 0.0;
    // The negated test also refuses NaN, which fails every comparison, as well as negative values.
    if (!parse_number(text, seconds) || !(seconds >= 0.0))
        return false;
    // A count past max_frame is capped at max_frame + 1 before llround, so a huge number of
    // seconds cannot overflow int64_t; callers see a value above max_frame and report it. Example:
    // 2.5 s × 18 = 45 frames; 0.03 s × 18 = 0.54, which rounds to 1.
    frames = seconds * frames_per_second > static_cast<double>(max_frame) ? max_frame + 1
                                                                           : std::llround(seconds * frames_per_second);
    return true;
}

// The words of an action: a scenario line after its time, or a whole feed line. With
// `unknown_names`, a setting of a token name not in the catalogue is left out and its
// name added there instead of making the line an error.
Result<ScenarioAction> parse_action(std::span<const std::string> words, const std::string& where,
                                    std::vector<std::string>* unknown_names = nullptr)
{
    ScenarioAction action;
    // `words` must not be empty. parse_scenario passes at least one word after the time, and
    // parse_action_line returns before calling when there are none.
    const std::string& verb = words[0];
    const size_t count = words.size();
    if (verb == "set" || verb == "ramp") {
        action.kind = verb == "set" ? ScenarioAction::Kind::Set : ScenarioAction::Kind::Ramp;
        size_t end = count;
        if (action.kind == ScenarioAction::Kind::Ramp) {
            // The shortest ramp is four words: the verb, one setting, "over" and the seconds.
            if (count < 4 || words[count - 2] != "over")
                return Error{where + ": expected 'ramp TOKEN=VALUE ... over SECONDS'"};
            if (!parse_seconds(words[count - 1], action.ramp_frames))
                return Error{where + ": '" + words[count - 1] + "' is not a number of seconds"};
            if (action.ramp_frames > max_frame)
                return Error{where + ": the ramp ends " + frame_bound};
            // The settings are the words between the verb and "over".
            end = count - 2;
        }
        // Catches a bare "set", and a "ramp" that has nothing between the verb and "over".
        if (end <= 1)
            return Error{where + ": '" + verb + "' needs at least one TOKEN=VALUE"};
        for (size_t i = 1; i < end; ++i) {
            const size_t equals = words[i].find('=');
            // Only a word that has an '=' and names no catalogue token is set aside. A word with
            // no '=' still goes to parse_token_setting, so it cannot be dropped silently here.
            if (unknown_names != nullptr && equals != std::string::npos &&
                find_token(std::string_view(words[i]).substr(0, equals)) == nullptr) {
                unknown_names->push_back(words[i].substr(0, equals));
                continue;
            }
            auto setting = TRY(parse_token_setting(words[i], where));
            action.settings.push_back(setting);
        }
        return action;
    }
    if (verb == "click") {
        action.kind = ScenarioAction::Kind::Click;
        // A click is either four words, or six words whose fifth is "hold".
        if (count != 4 && !(count == 6 && words[4] == "hold"))
            return Error{where + ": expected 'click GAUGE X Y [hold FRAMES]'"};
        action.gauge = words[1];
        int64_t x = 0;
        int64_t y = 0;
        if (!parse_whole_number(words[2], -max_click_coordinate, max_click_coordinate, x) ||
            !parse_whole_number(words[3], -max_click_coordinate, max_click_coordinate, y))
            return Error{where + ": click point '" + words[2] + " " + words[3] +
                         "' is not two whole numbers of pixels from " + to_string(-max_click_coordinate) + " to " +
                         to_string(max_click_coordinate)};
        action.point = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
        // hold_frames is read only in the six-word form; otherwise it keeps its default of 0.
        if (count == 6 && !parse_whole_number(words[5], 0, max_frame, action.hold_frames))
            return Error{where + ": hold '" + words[5] + "' is not a whole number of frames from 0 to " +
                         to_string(max_frame)};
        return action;
    }
    if (verb == "fail" || verb == "repair") {
        action.kind = verb == "fail" ? ScenarioAction::Kind::Fail : ScenarioAction::Kind::Repair;
        int64_t key = 0;
        // Key 0 is refused, and the upper bound UINT32_MAX lets the cast below keep the value
        // unchanged.
        if (count != 2 || !parse_whole_number(words[1], 1, UINT32_MAX, key))
            return Error{where + ": expected '" + verb + " KEY' with a failure key from 1 to 4294967295"};
        action.failure_key = static_cast<uint32_t>(key);
        return action;
    }
    return Error{where + ": unknown action '" + verb + "' (expected set, ramp, click, fail or repair)"};
}

} // namespace

int64_t Scenario::last_frame() const
{
    // An empty scenario gives 0. A ramp counts up to its end frame: an event at frame 45 ramping
    // over 72 frames gives 117.
    int64_t last = 0;
    for (const ScenarioEvent& event : events)
        last = std::max(last, event.frame + event.action.ramp_frames);
    return last;
}

Result<Scenario> parse_scenario(std::string_view text, const std::string& file_name)
{
    Scenario scenario;
    // The byte order mark is dropped first, so that the first line's "frame" or "at" compares
    // equal.
    std::istringstream lines{std::string(without_byte_order_mark(text))};
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // Each event keeps this "file:line" text, so that errors found later, such as in
        // check_gauges, can name the line.
        const std::string where = file_name + ":" + std::to_string(number);
        const auto words = words_of(line);
        if (words.empty())
            continue;
        // A line needs at least its time keyword, the time's value and an action verb.
        if (words.size() < 3)
            return Error{where + ": expected '<frame N | at SECONDS> <action> ...'"};
        int64_t frame = 0;
        if (words[0] == "frame") {
            if (!parse_whole_number(words[1], 0, max_frame, frame))
                return Error{where + ": frame '" + words[1] + "' is not a whole number from 0 to " + to_string(max_frame)};
        } else if (words[0] == "at") {
            if (!parse_seconds(words[1], frame))
                return Error{where + ": time '" + words[1] + "' is not a number of seconds from 0"};
            // parse_seconds caps too-large times at max_frame + 1, so this catches every time that
            // lies past the bound.
            if (frame > max_frame)
                return Error{where + ": time '" + words[1] + "' is " + frame_bound};
        } else {
            return Error{where + ": a line starts with 'frame N' or 'at SECONDS', not '" + words[0] + "'"};
        }
        // subspan(2) skips the two time words. With no unknown_names list, an unknown token name
        // is an error in a scenario.
        auto action = TRY(parse_action(std::span(words).subspan(2), where));
        // parse_action checks only the ramp's length. Here the start frame is added: at frame
        // max_frame - 10, a ramp of 20 frames is refused.
        if (action.kind == ScenarioAction::Kind::Ramp && frame + action.ramp_frames > max_frame)
            return Error{where + ": the ramp ends " + frame_bound};
        scenario.events.push_back({frame, std::move(action), where});
    }
    // A stable sort keeps file order within a frame, so "frame 5 set 65=1" followed by "frame 5
    // set 65=2" leaves 2.
    std::stable_sort(scenario.events.begin(), scenario.events.end(),
                     [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.frame < b.frame; });
    return scenario;
}

Result<std::optional<ScenarioAction>> parse_action_line(std::string_view line, const std::string& where,
                                                        std::vector<std::string>* unknown_names)
{
    const auto words = words_of(line);
    // A blank or comment-only line gives an empty optional rather than an error.
    if (words.empty())
        return std::optional<ScenarioAction>{};
    auto action = TRY(parse_action(words, where, unknown_names));
    // Every name unknown: nothing to do.
    if ((action.kind == ScenarioAction::Kind::Set || action.kind == ScenarioAction::Kind::Ramp) &&
        action.settings.empty())
        return std::optional<ScenarioAction>{};
    return std::optional<ScenarioAction>{std::move(action)};
}

void add_at_frame_zero(Scenario& scenario, std::vector<ScenarioAction> actions, const std::string& where)
{
    // Events are sorted by frame, so inserting before the first event past frame 0 (or at end() if
    // none is) puts the added actions after the scenario's own frame-0 events and keeps the order.
    auto after_zero = std::find_if(scenario.events.begin(), scenario.events.end(),
                                   [](const ScenarioEvent& event) { return event.frame > 0; });
    std::vector<ScenarioEvent> added;
    // All the added events share the one `where`, and they keep the order of `actions`.
    for (ScenarioAction& action : actions)
        added.push_back({0, std::move(action), where});
    scenario.events.insert(after_zero, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

Result<Scenario> load_scenario(const std::filesystem::path& path)
{
    // The read is bounded by max_text_file_size before any parsing happens.
    auto bytes = TRY(read_input_file(path, "scenario", max_text_file_size));
    return parse_scenario(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.string());
}

Status ScenarioPlayer::check_gauges() const
{
    // Only clicks name gauges. Checking them before the run turns a mistyped gauge into an error,
    // instead of a click that apply quietly skips.
    for (const ScenarioEvent& event : m_scenario.events)
        if (event.action.kind == ScenarioAction::Kind::Click && m_host.find_placement(event.action.gauge) == nullptr)
            return Error{event.where + ": " + m_host.no_placement_named(event.action.gauge)};
    return done();
}

void ScenarioPlayer::before_frame(int64_t frame)
{
    // Every event up to and including `frame` is applied. If frames are skipped, the missed events
    // all apply at the later frame, and a ramp among them starts from that frame.
    for (; m_next < m_scenario.events.size() && m_scenario.events[m_next].frame <= frame; ++m_next)
        apply(m_scenario.events[m_next].action, frame);
    // Live input comes after the scenario's events, so a feed action at the same frame wins over
    // the scenario's.
    if (m_live_input)
        m_live_input(frame);
    SimVars& vars = m_host.vars();
    for (const Ramp& ramp : m_ramps) {
        // ramp.frames is never 0 here, because apply sets zero-length ramps at once. Example: a
        // ramp from 0 to 100, started at frame 10 over 4 frames, gives progress 0.5 at frame 12
        // and a value of 50. A ramp added during this call has progress 0 and holds its `from`
        // value.
        const double progress = static_cast<double>(frame - ramp.start_frame) / static_cast<double>(ramp.frames);
        vars.set(ramp.token, progress >= 1.0 ? ramp.to : ramp.from + (ramp.to - ramp.from) * progress);
    }
    // A ramp is dropped only after the pass above has set its final `to` value, at frame
    // start_frame + frames.
    std::erase_if(m_ramps, [frame](const Ramp& ramp) { return frame >= ramp.start_frame + ramp.frames; });
}

void ScenarioPlayer::apply(const ScenarioAction& action, int64_t frame)
{
    SimVars& vars = m_host.vars();
    // A new set or ramp of a token ends any ramp already running on it, so the latest action wins
    // and an old ramp cannot overwrite it on later frames.
    auto stop_ramps = [this](uint32_t token) {
        std::erase_if(m_ramps, [token](const Ramp& ramp) { return ramp.token == token; });
    };
    switch (action.kind) {
    case ScenarioAction::Kind::Set:
        for (const TokenSetting& setting : action.settings) {
            stop_ramps(setting.token->number);
            vars.set(setting.token->number, setting.value);
        }
        break;
    case ScenarioAction::Kind::Ramp:
        for (const TokenSetting& setting : action.settings) {
            stop_ramps(setting.token->number);
            if (action.ramp_frames == 0)
                vars.set(setting.token->number, setting.value);
            else
                m_ramps.push_back({setting.token->number, vars.get(setting.token->number), setting.value, frame,
                                   action.ramp_frames});
        }
        break;
    case ScenarioAction::Kind::Click:
        // A click on a gauge that is not placed does nothing; check_gauges reports such clicks for
        // scenarios, but live actions may still name one.
        if (Placement* placement = m_host.find_placement(action.gauge))
            m_host.press(*placement, action.point, action.hold_frames);
        break;
    case ScenarioAction::Kind::Fail:
        m_host.fail(action.failure_key);
        break;
    case ScenarioAction::Kind::Repair:
        m_host.repair(action.failure_key);
        break;
    }
}
