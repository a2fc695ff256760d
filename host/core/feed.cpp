/*
 * Parses --feed and --events-to arguments, splits arriving bytes into lines, and decodes them into
 * scenario actions for a running panel. LiveFeed must be attached to a host before read yields
 * anything. read polls the Feed, decodes the lines and drops stale echoes of the key events that
 * send_key_events recorded, then appends the actions up to max_pending_actions. note_lines tracks
 * line rates and cuts the power tokens while the feed is silent. read_feed_for_frame_zero instead
 * folds a whole feed into frame-0 actions through FrameZeroActions. FeedReports limits how many
 * reports reach the sink.
 */
#include "feed.h"

#include <algorithm>
#include <cstddef>
#include <chrono>
#include <cmath>

#include "input_limits.h"
#include "json.h"
#include "number_text.h"
#include "flightgear_map.h"
#include "printable.h"

using std::to_string;


Result<FeedSource> parse_feed_source(std::string_view text)
{
    // The argument as given, used to prefix every error.
    const std::string quoted = "--feed '" + std::string(text) + "'";
    FeedSource source;
    // "-" gives the default source: standard input in the text format.
    if (text == "-")
        return source;
    std::string_view rest = text;
    // The prefix only sets the format. The rest is then parsed as a replay or UDP source, which
    // gives flightgear:replay:FILE and flightgear:udp:ADDRESS:PORT.
    if (rest.substr(0, 11) == "flightgear:") {
        source.format = FeedSource::Format::FlightGear;
        rest.remove_prefix(11);
    }
    // Everything after "replay:" is the path, colons included.
    if (rest.substr(0, 7) == "replay:") {
        source.kind = FeedSource::Kind::Replay;
        source.path = std::string(rest.substr(7));
        if (source.path.empty())
            return Error{quoted + " needs a file: replay:FILE"};
        return source;
    }
    if (rest.substr(0, 4) != "udp:")
        return Error{quoted + " is not '-' (standard input), udp:ADDRESS:PORT, flightgear:udp:ADDRESS:PORT, "
                              "flightgear:replay:FILE or replay:FILE"};
    rest.remove_prefix(4);
    source.kind = FeedSource::Kind::Udp;
    // GROUP:PORT@INTERFACE joins a multicast group there, so that one simulator's
    // stream feeds several panels; without an interface a group is refused as any
    // listening address that is not this machine's is.
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        source.address = TRY(parse_net_address(rest.substr(0, at), AddressUse::Join, quoted, {}));
        if (source.address.port == 0)
            return Error{quoted + ": a multicast group needs its port, from 1 to 65535"};
        source.interface_name = std::string(rest.substr(at + 1));
        // The interface name is resolved to its index here, so an unknown name fails at parse
        // time.
        source.interface_index = TRY(local_interface(source.interface_name, quoted));
        return source;
    }
    // This result is not passed through TRY at first. A refusal whose message says the address is
    // multicast is recognised by its text and extended with the @INTERFACE form; any other error
    // goes out unchanged through TRY below.
    auto address = parse_net_address(rest, AddressUse::Listen, quoted);
    if (!address && address.error().message.find("it is a multicast address") != std::string::npos)
        return Error{address.error().message + "; to join a multicast group name its interface: udp:GROUP:PORT@INTERFACE"};
    source.address = TRY(std::move(address));
    return source;
}

Result<NetAddress> parse_events_to(std::string_view text)
{
    const std::string quoted = "--events-to '" + std::string(text) + "'";
    // Only the udp: form is taken. Port 0 is refused, because datagrams need a definite
    // destination port.
    if (text.substr(0, 4) != "udp:")
        return Error{quoted + " is not udp:ADDRESS:PORT"};
    auto address = TRY(parse_net_address(text.substr(4), AddressUse::SendTo, quoted));
    if (address.port == 0)
        return Error{quoted + ": key events need a port from 1 to 65535"};
    return address;
}

// m_last changes on every report, shown or not, so the status can show the newest. With shown =
// 20, reports 1 to 20 reach the sink, the 20th with the note appended; later ones only raise
// m_unshown.
void FeedReports::report(const std::string& message)
{
    m_last = printable(message);
    if (m_left > 0) {
        --m_left;
        m_sink(printable(message) + (m_left == 0 ? " (further reports are only counted)" : ""));
    } else {
        ++m_unshown;
    }
}

// The count is reset after it is printed, so the destructor's own call to finish does not print it
// again.
void FeedReports::finish()
{
    if (m_unshown > 0)
        m_sink("feed: " + to_string(m_unshown) + " more reports not shown");
    m_unshown = 0;
}

// m_line counts blank lines too, so the numbers in reports match positions in the feed. A line of
// only spaces, tabs and CRs is skipped without a report unless it was cut for length.
void TextDecoder::decode(const FeedLine& line, std::vector<ScenarioAction>& actions)
{
    ++m_line;
    if (!line.too_long && line.text.find_first_not_of(" \t\r") == std::string::npos)
        return;
    const std::string where = "feed line " + to_string(m_line);
    if (line.too_long) {
        m_reports.report(where + ": longer than " + to_string(max_feed_line) + " characters; skipped");
        return;
    }
    std::vector<std::string> unknown;
    auto action = parse_action_line(line.text, where, &unknown);
    // parse_action_line collects the names it did not know in `unknown` and still decodes the
    // line's other settings. Once 1024 distinct names are stored, a name outside the set is
    // reported at each occurrence in the shorter form.
    for (const std::string& name : unknown) {
        // Each name once; a flood of different names is bounded by the reports' count.
        if (m_unknown_names.size() < 1024 && m_unknown_names.insert(name).second)
            m_reports.report(where + ": unknown token '" + name + "' (`panelhost tokens` lists them); its settings are skipped");
        else if (m_unknown_names.size() >= 1024 && m_unknown_names.count(name) == 0)
            m_reports.report(where + ": unknown token '" + name + "'");
    }
    // A parse error drops the whole line, and the line's text is quoted in the report.
    if (!action) {
        m_reports.report(action.error().message + "; skipped '" + line.text + "'");
        return;
    }
    // A successful parse with no action adds nothing.
    if (!action.value())
        return;
    ScenarioAction& got = *action.value();
    // Only clicks are checked here, against the attached host's placements and the hold cap; sets,
    // ramps, failures and repairs pass through.
    if (got.kind == ScenarioAction::Kind::Click) {
        if (m_host.find_placement(got.gauge) == nullptr) {
            m_reports.report(where + ": " + m_host.no_placement_named(got.gauge) + "; skipped '" + line.text + "'");
            return;
        }
        if (got.hold_frames > max_feed_hold_frames) {
            m_reports.report(where + ": a feed's click holds at most " + to_string(max_feed_hold_frames) +
                             " frames; skipped '" + line.text + "'");
            return;
        }
    }
    actions.push_back(std::move(got));
}

std::unique_ptr<FeedDecoder> make_feed_decoder(FeedSource::Format format, const PanelHost& host, FeedReports& reports,
                                               const FlightGearMap* map)
{
    // With a null map, the decoder reads FlightGearMap::builtin().
    if (format == FeedSource::Format::FlightGear)
        return std::make_unique<FlightGearDecoder>(map != nullptr ? *map : FlightGearMap::builtin(), reports);
    return std::make_unique<TextDecoder>(host, reports);
}

// state_of records the order in which tokens first appear, so actions() emits tokens in that
// order, while m_tokens gives the lookup.
void FrameZeroActions::add(ScenarioAction action)
{
    auto state_of = [this](uint32_t token) -> TokenState& {
        auto [at, added] = m_tokens.try_emplace(token);
        if (added)
            m_token_order.push_back(token);
        return at->second;
    };
    switch (action.kind) {
    // A set replaces the earlier value and cancels any pending ramp, so a later set wins over an
    // earlier ramp.
    case ScenarioAction::Kind::Set:
        for (const TokenSetting& setting : action.settings) {
            TokenState& state = state_of(setting.token->number);
            state.set = setting.value;
            state.ramp.reset();
        }
        break;
    case ScenarioAction::Kind::Ramp:
        for (const TokenSetting& setting : action.settings) {
            TokenState& state = state_of(setting.token->number);
            // A ramp over zero frames acts as a set. Any other ramp is kept beside the earlier set
            // value: set 5 and then ramp to 10 over 30 frames come out as Set 5 followed by Ramp
            // 10/30.
            if (action.ramp_frames == 0) {
                state.set = setting.value;
                state.ramp.reset();
            } else {
                state.ramp = std::make_pair(setting.value, action.ramp_frames);
            }
        }
        break;
    case ScenarioAction::Kind::Click:
        // Clicks keep their arrival order up to max_clicks, and the overflow is reported only
        // once.
        if (m_clicks.size() < max_clicks) {
            m_clicks.push_back(std::move(action));
        } else if (!m_clicks_reported) {
            m_clicks_reported = true;
            m_reports.report("feed: more than " + to_string(max_clicks) + " clicks before the run; the rest are skipped");
        }
        break;
    case ScenarioAction::Kind::Fail:
    case ScenarioAction::Kind::Repair:
        // A key already held is updated even at the cap, so the latest Fail or Repair per key
        // wins. Only new keys beyond max_failure_keys are dropped.
        if (m_failures.size() < max_failure_keys || m_failures.count(action.failure_key) != 0) {
            m_failures[action.failure_key] = action.kind == ScenarioAction::Kind::Fail;
        } else if (!m_failures_reported) {
            m_failures_reported = true;
            m_reports.report("feed: more than " + to_string(max_failure_keys) +
                             " failure keys before the run; the rest are skipped");
        }
        break;
    }
}

// For each token the set comes before the ramp. Failures follow in key order, as std::map
// iterates, and clicks come last in arrival order. find_token turns the stored number back into
// its token.
std::vector<ScenarioAction> FrameZeroActions::actions() const
{
    std::vector<ScenarioAction> actions;
    for (uint32_t token : m_token_order) {
        const TokenState& state = m_tokens.at(token);
        if (state.set) {
            ScenarioAction set;
            set.kind = ScenarioAction::Kind::Set;
            set.settings.push_back({find_token(token), *state.set});
            actions.push_back(std::move(set));
        }
        if (state.ramp) {
            ScenarioAction ramp;
            ramp.kind = ScenarioAction::Kind::Ramp;
            ramp.settings.push_back({find_token(token), state.ramp->first});
            ramp.ramp_frames = state.ramp->second;
            actions.push_back(std::move(ramp));
        }
    }
    for (const auto& [key, failed] : m_failures) {
        ScenarioAction failure;
        failure.kind = failed ? ScenarioAction::Kind::Fail : ScenarioAction::Kind::Repair;
        failure.failure_key = key;
        actions.push_back(std::move(failure));
    }
    actions.insert(actions.end(), m_clicks.begin(), m_clicks.end());
    return actions;
}

// `part` runs to the next '\n', or to the end of the bytes. `room` is what is left of
// max_feed_line, and the text never exceeds it, so the subtraction cannot wrap. For example, 4000
// held bytes and a part of 200 append 96 bytes and set too_long; once room is 0, the rest of that
// line is dropped.
void LineSplitter::add(std::string_view bytes, std::vector<FeedLine>& lines)
{
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        const size_t room = max_feed_line - m_partial.text.size();
        m_partial.text.append(part.substr(0, room));
        if (part.size() > room)
            m_partial.too_long = true;
        // Without a newline, the partial line waits for the next call.
        if (end == std::string_view::npos)
            return;
        // A trailing CR of a CRLF line is removed, but not on a cut line, whose real end was not
        // kept.
        if (!m_partial.text.empty() && m_partial.text.back() == '\r' && !m_partial.too_long)
            m_partial.text.pop_back();
        lines.push_back(std::move(m_partial));
        m_partial = FeedLine{};
        bytes.remove_prefix(end + 1);
    }
}

// A newline is fed in to flush an unfinished last line; if nothing is held, no line is emitted.
void LineSplitter::finish(std::vector<FeedLine>& lines)
{
    if (!m_partial.text.empty() || m_partial.too_long)
        add("\n", lines);
}

std::string key_event_json(int64_t frame, const Placement& placement, const KeyEvent& event)
{
    JsonWriter json;
    json.begin_object();
    json.key("frame").value(frame);
    json.key("placement").value(placement.key);
    json.key("gauge").value(placement.gauge_name());
    json.key("event").value(event.id);
    json.key("value").value(event.value);
    json.end_object();
    return json.text();
}

int64_t arrival_frame(double seconds)
{
    // Negative times clamp to frame 0. The comparison is done in double before the cast, so huge
    // values become max_frame. A NaN fails both tests and std::max(0.0, NaN) returns 0.0, so it
    // also lands at frame 0.
    const double frame = std::floor(seconds * frames_per_second);
    return frame >= static_cast<double>(max_frame) ? max_frame : static_cast<int64_t>(std::max(0.0, frame));
}

std::string feed_status_text(const FeedStatus& status)
{
    // A failure outranks everything; otherwise the rate shows while receiving, and the whole
    // seconds of silence show when not. The missing fields and the last report are appended in
    // every case.
    std::string text;
    if (!status.failure.empty()) {
        text = "feed ended: " + status.failure;
    } else if (status.receiving) {
        text = "feed " + to_string(status.lines_per_second) + " lines/s";
    } else {
        text = "feed: no data for " + to_string(static_cast<int64_t>(status.silent_seconds)) + " s";
        if (status.unpowered)
            text += ", instruments unpowered";
        if (!status.hint.empty())
            text += " (" + status.hint + ")";
    }
    for (const std::string& missing : status.missing)
        text += ", " + missing;
    if (!status.last_report.empty())
        text += ", last error: " + status.last_report;
    return text;
}

LiveFeed::LiveFeed(std::unique_ptr<Feed> feed, FeedSource::Format format, std::unique_ptr<DatagramSender> events_to,
                   FeedReports::Sink sink, LiveFeedOptions options)
    : m_feed(std::move(feed)), m_format(format), m_events_to(std::move(events_to)), m_reports(std::move(sink)),
      m_options(std::move(options))
{
    // The default clock is steady_clock time in seconds.
    if (!m_options.clock) {
        m_options.clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    if (m_format == FeedSource::Format::FlightGear && m_options.map == nullptr)
        m_options.map = std::shared_ptr<const FlightGearMap>(&FlightGearMap::builtin(), [](const FlightGearMap*) {});
    // For replays this is 0; for live feeds it is the clock's current time.
    m_opened = m_now = now(0);
}

LiveFeed::~LiveFeed() = default;

void LiveFeed::attach(const PanelHost& host)
{
    m_host = &host;
    // The decoder is rebuilt for the new host; m_flightgear is the same object, downcast, which
    // status reads for missing fields.
    m_decoder = make_feed_decoder(m_format, host, m_reports, m_options.map.get());
    m_flightgear = m_format == FeedSource::Format::FlightGear ? static_cast<FlightGearDecoder*>(m_decoder.get())
                                                               : nullptr;
    // Echo holds and the recorded gauge sources were kept against the previous panel.
    m_echo_holds.clear();
    m_gauge_sources.clear();
    m_unpowered = false;
    // If lines have already arrived, the new panel sends the map's input line after its next
    // frame.
    m_send_inputs = m_lines_read > 0;
}

double LiveFeed::now(int64_t frame) const
{
    // Replays measure time in frames divided by frames_per_second, so silence and rates follow the
    // replay's own clock.
    return m_feed->timed() ? static_cast<double>(frame) / frames_per_second : m_options.clock();
}

Status LiveFeed::read(int64_t frame, std::vector<ScenarioAction>& actions)
{
    m_more_due = false;
    m_now = now(frame);
    // A failed feed, a feed not yet attached, or a full `actions` returns without reading.
    if (m_failed || m_decoder == nullptr || actions.size() >= max_pending_actions)
        return done();
    // The click count resets only on a new frame, so max_clicks_per_frame also covers the repeated
    // reads that play_timed_feed makes within one frame.
    if (frame != m_click_frame) {
        m_click_frame = frame;
        m_clicks_in_frame = 0;
    }
    std::vector<ScenarioAction> decoded;
    int64_t taken = 0;
    // Each poll replaces the buffered lines. A poll error marks the feed failed, and every later
    // read then returns at once.
    auto poll = [&]() -> Status {
        m_lines.clear();
        m_next_line = 0;
        if (Status polled = m_feed->poll(m_lines); !polled) {
            m_failed = true;
            m_failure = polled.error().message;
            return polled;
        }
        return done();
    };
    // Untimed feeds poll once per read and decode every line that arrived.
    if (!m_feed->timed()) {
        TRY(poll());
        for (const FeedLine& line : m_lines)
            m_decoder->decode(line, decoded);
        taken = static_cast<int64_t>(m_lines.size());
        m_lines.clear();
    } else {
        // Timed feeds consume buffered lines while they are due, polling again when the buffer is
        // spent, until the replay ends. A line not yet due stays at m_next_line for a later read.
        while (true) {
            if (m_next_line == m_lines.size()) {
                if (m_feed->ended())
                    break;
                TRY(poll());
                continue;
            }
            if (arrival_frame(m_lines[m_next_line].seconds) > frame)
                break;
            // Due lines beyond the bound wait in the file for the next read.
            if (actions.size() + decoded.size() >= max_pending_actions) {
                m_more_due = true;
                break;
            }
            m_decoder->decode(m_lines[m_next_line++], decoded);
            ++taken;
        }
    }
    m_lines_read += taken;
    // note_lines may push a power action before the decoded ones, and echoes are dropped before
    // anything is appended.
    note_lines(taken, actions);
    set_aside_stale_echoes(frame, decoded);
    for (ScenarioAction& action : decoded) {
        // Each click over the per-frame cap gets its own report.
        if (action.kind == ScenarioAction::Kind::Click && ++m_clicks_in_frame > max_clicks_per_frame) {
            m_reports.report("feed: more than " + to_string(max_clicks_per_frame) + " clicks in frame " +
                             to_string(frame) + "; click on " + action.gauge + " skipped");
            continue;
        }
        actions.push_back(std::move(action));
    }
    return done();
}

// The instruments' power goes when the feed falls silent for its timeout and comes
// back with its next line, as it was (the line's own settings then apply after it).
void LiveFeed::note_lines(int64_t count, std::vector<ScenarioAction>& actions)
{
    if (count > 0) {
        // The simulator starts from the panel's knobs: at the first line, and again
        // when a silent feed comes back (a restarted simulator).
        m_send_inputs = m_send_inputs || m_lines_read == count || m_unpowered;
        m_last_line = m_now;
        m_line_counts.emplace_back(m_now, count);
    }
    // Only counts from the last second of m_now are kept, and status sums them as lines per
    // second.
    while (!m_line_counts.empty() && m_now - m_line_counts.front().first > 1.0)
        m_line_counts.pop_front();
    ScenarioAction power;
    power.kind = ScenarioAction::Kind::Set;
    // When lines return after silence, the power tokens get back the values saved when power was
    // cut.
    if (count > 0 && m_unpowered) {
        m_unpowered = false;
        for (size_t i = 0; i < std::size(power_tokens); ++i)
            power.settings.push_back({find_token(power_tokens[i]), m_power_before[i]});
    } else if (count == 0 && !m_unpowered && m_options.timeout && m_host != nullptr &&
               !(m_feed->ended() && m_next_line >= m_lines.size()) &&
               m_now - m_last_line.value_or(m_opened) >= *m_options.timeout) {
        // Power is cut only when a timeout is set and a host is attached. The feed must also not
        // have ended with every line consumed, and the silence since the last line (or the
        // opening) must reach the timeout: with a timeout of 5, a last line at 100.0 and now at
        // 105.2, power goes.
        m_unpowered = true;
        m_power_before.clear();
        for (uint32_t token : power_tokens) {
            m_power_before.push_back(m_host->vars().get(token));
            power.settings.push_back({find_token(token), 0.0});
        }
    }
    if (!power.settings.empty())
        actions.push_back(std::move(power));
}

// Values of a token a key event has just set are the simulator's stale echo until
// they show what the key event set (or the hold runs out).
void LiveFeed::set_aside_stale_echoes(int64_t frame, std::vector<ScenarioAction>& decoded)
{
    // Holds expire once the frame passes their last_frame. A held token's setting whose
    // truncate_low32 value differs from the held value is dropped. A matching value passes and
    // ends the hold: after a key event sets 120 at frame 40, feed values of 119 are dropped until
    // 120 arrives or frame 58 is passed.
    if (m_echo_holds.empty())
        return;
    std::erase_if(m_echo_holds, [frame](const auto& held) { return frame > held.second.last_frame; });
    for (ScenarioAction& action : decoded) {
        if (action.kind != ScenarioAction::Kind::Set && action.kind != ScenarioAction::Kind::Ramp)
            continue;
        std::erase_if(action.settings, [this](const TokenSetting& setting) {
            const auto held = m_echo_holds.find(setting.token->number);
            if (held == m_echo_holds.end())
                return false;
            if (truncate_low32(setting.value) != held->second.value)
                return true;
            m_echo_holds.erase(held); // caught up
            return false;
        });
    }
}

void LiveFeed::send_key_events(PanelHost& host, int64_t frame, std::vector<std::string>& printed)
{
    // At most max_key_events_per_frame events go out across all placements, in placement order.
    // Key events that set a token also record their value in token_events and start an echo hold
    // of echo_hold_frames. Text feeds send each JSON line; FlightGear-format feeds send only the
    // map's input line.
    size_t count = 0;
    bool dropped = false;
    std::map<uint32_t, double> token_events; // token: the latest value a key event set it to
    // The line goes to the --events-to sender when one was given, and otherwise back to the feed's
    // last sender.
    auto send = [this](const std::string& text) {
        if (m_events_to != nullptr)
            m_events_to->send(text);
        else
            m_feed->send_back(text);
    };
    for (const auto& placement : host.placements()) {
        for (const KeyEvent& event : placement->key_events) {
            if (count == max_key_events_per_frame) {
                dropped = true;
                continue;
            }
            ++count;
            const std::string line = key_event_json(frame, *placement, event);
            printed.push_back(line);
            if (const auto token = token_set_by_key_event(event.id)) {
                token_events[*token] = event.value;
                m_echo_holds[*token] = {event.value, frame + echo_hold_frames};
            }
            if (m_format != FeedSource::Format::FlightGear)
                send(line);
        }
    }
    if (m_options.map != nullptr && !m_options.map->inputs().empty()) {
        // The map's input line, when a key event set one of its tokens or a gauge
        // source moved: the rest at their current values.
        const auto inputs = m_options.map->inputs();
        std::vector<double> sources;
        bool changed = false;
        // On the first call after attach the gauge sources are only recorded, so they do not count
        // as a move.
        bool first = m_gauge_sources.empty();
        m_gauge_sources.resize(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            const MapInput& input = inputs[i];
            if (input.token != nullptr) {
                const auto event = token_events.find(input.token->number);
                changed = changed || event != token_events.end();
                // A token input takes the value a key event set this frame, and otherwise the
                // host's current value.
                sources.push_back(event != token_events.end() ? event->second : host.vars().get(input.token->number));
                continue;
            }
            // A gauge input keeps its last value when the gauge or the element is absent.
            double shown = m_gauge_sources[i];
            if (Placement* placement = host.find_placement(input.gauge);
                placement != nullptr && input.element < placement->states.size())
                shown = placement->states[input.element].value;
            changed = changed || (!first && shown != m_gauge_sources[i]);
            m_gauge_sources[i] = shown;
            sources.push_back(shown);
        }
        if (changed || m_send_inputs)
            send(m_options.map->input_line(sources));
        m_send_inputs = false;
    }
    // Dropped key events are reported once for the LiveFeed's life, since nothing resets the flag.
    if (dropped && !m_key_events_reported) {
        m_key_events_reported = true;
        m_reports.report("the gauges sent more than " + to_string(max_key_events_per_frame) + " key events in frame " +
                         to_string(frame) + "; the rest of a frame's are not sent");
    }
}

FeedStatus LiveFeed::status() const
{
    FeedStatus status;
    status.failure = m_failure;
    // Silence is clamped at 0, and receiving needs at least one line within the last two seconds.
    status.silent_seconds = std::max(0.0, m_now - m_last_line.value_or(m_opened));
    status.receiving = m_last_line.has_value() && status.silent_seconds < 2.0;
    int64_t lines = 0;
    for (const auto& [when, count] : m_line_counts)
        lines += count;
    status.lines_per_second = lines;
    status.unpowered = m_unpowered;
    // The hint differs by whether any line has ever arrived.
    if (m_format == FeedSource::Format::FlightGear && status.silent_seconds >= hint_after_seconds)
        status.hint = m_last_line ? "has FlightGear stopped? its log: ~/.fgfs/fgfs.log"
                                  : "is FlightGear started with --generic=socket,out,HZ,ADDRESS,PORT,udp,panelhost to "
                                    "this address? is panelhost.xml in $FG_ROOT/Protocol/ or a --data folder's "
                                    "Protocol/? FlightGear's log: ~/.fgfs/fgfs.log";
    if (m_flightgear != nullptr) {
        // Each missing field is listed with the names of the tokens it feeds.
        for (size_t index : m_flightgear->missing_fields()) {
            const MapField& field = m_options.map->fields()[index];
            std::string tokens;
            for (const TokenInfo* token : field.tokens)
                tokens += (tokens.empty() ? "" : ", ") + std::string(token->name);
            status.missing.push_back("FlightGear sends only 0 for " + field.property +
                                     (tokens.empty() ? "" : " (" + tokens + ")") + ": does this aircraft have it?");
        }
    }
    status.last_report = m_reports.last();
    return status;
}

int64_t LiveFeed::last_frame() const
{
    // Untimed feeds report 0.
    return m_feed->timed() ? arrival_frame(m_feed->last_arrival()) : 0;
}

void play_timed_feed(ScenarioPlayer& player, LiveFeed& feed)
{
    player.set_live_input([&player, &feed](int64_t frame) {
        // Everything due by the frame applies in it, read a bounded amount at a time.
        std::vector<ScenarioAction> actions;
        do {
            actions.clear();
            // A read error is reported rather than returned; the feed stays failed, so later reads
            // add nothing and the loop ends.
            if (Status read = feed.read(frame, actions); !read)
                feed.reports().report(read.error().message);
            for (const ScenarioAction& action : actions)
                player.apply(action, frame);
        } while (feed.more_due());
    });
}

Result<std::vector<ScenarioAction>> read_feed_for_frame_zero(Feed& feed, FeedDecoder& decoder, FeedReports& reports,
                                                             std::optional<double> seconds)
{
    FrameZeroActions kept(reports);
    const auto start = std::chrono::steady_clock::now();
    std::vector<FeedLine> lines;
    std::vector<ScenarioAction> actions;
    // The loop reads until the feed ends or the deadline passes, and any poll error is returned.
    while (!feed.ended()) {
        int wait_ms = -1;
        if (seconds) {
            const double left = *seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (left <= 0)
                break;
            // Without `seconds` the wait has no limit. With it, the wait is the time left in
            // milliseconds plus one, capped at 1e9 so that the int cast fits: 0.25 s left waits
            // 251 ms.
            wait_ms = static_cast<int>(std::min(left * 1000.0 + 1.0, 1e9));
        }
        feed.wait(wait_ms);
        lines.clear();
        TRY(feed.poll(lines));
        for (const FeedLine& line : lines) {
            actions.clear();
            decoder.decode(line, actions);
            // Each action is folded into `kept` as it is decoded, so memory stays bounded whatever
            // the feed's length.
            for (ScenarioAction& action : actions)
                kept.add(std::move(action));
        }
    }
    return kept.actions();
}

