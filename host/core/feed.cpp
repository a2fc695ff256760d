#include "feed.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "input_file.h"
#include "input_limits.h"
#include "json.h"
#include "number_text.h"
#include "printable.h"

namespace {

using std::to_string;

bool is_ipv4_mapped(const NetAddress& address)
{
    static constexpr uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return address.version == 6 && std::memcmp(address.bytes.data(), prefix, sizeof prefix) == 0;
}

bool all_zero(const NetAddress& address)
{
    const size_t size = address.version == 4 ? 4 : 16;
    return std::all_of(address.bytes.begin(), address.bytes.begin() + static_cast<ptrdiff_t>(size),
                       [](uint8_t byte) { return byte == 0; });
}

} // namespace

std::string NetAddress::text() const
{
    std::string text;
    if (version == 4) {
        for (int i = 0; i < 4; ++i)
            text += (i > 0 ? "." : "") + to_string(bytes[i]);
        return text + ":" + to_string(port);
    }
    // Groups in hexadecimal, the longest run of zero groups (two or more) as "::".
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    int best = -1;
    int best_length = 1;
    for (int i = 0; i < 8;) {
        int length = 0;
        while (i + length < 8 && groups[i + length] == 0)
            ++length;
        if (length > best_length) {
            best = i;
            best_length = length;
        }
        i += std::max(length, 1);
    }
    char hex[8];
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            text += "::";
            i += best_length - 1;
            continue;
        }
        std::snprintf(hex, sizeof hex, "%x", groups[i]);
        if (!text.empty() && text.back() != ':')
            text += ":";
        text += hex;
    }
    return "[" + text + "]:" + to_string(port);
}

NetAddress without_ipv4_mapping(const NetAddress& address)
{
    if (!is_ipv4_mapped(address))
        return address;
    NetAddress v4;
    v4.version = 4;
    std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.bytes.begin());
    v4.port = address.port;
    return v4;
}

std::optional<std::string> address_refusal(const NetAddress& given, AddressUse use, std::span<const LocalAddress> local)
{
    const NetAddress address = without_ipv4_mapping(given);
    const uint8_t* b = address.bytes.data();
    if (address.version == 4) {
        if (b[0] == 0)
            return std::string("it means every interface (or none)");
        if (b[0] >= 224 && b[0] < 240)
            return std::string("it is a multicast address");
        if (std::all_of(b, b + 4, [](uint8_t byte) { return byte == 255; }))
            return std::string("it is the broadcast address");
        if (b[0] >= 240)
            return std::string("it lies in the reserved range 240.0.0.0/4");
    } else {
        if (all_zero(address))
            return std::string("it means every interface (or none)");
        if (b[0] == 0xff)
            return std::string("it is a multicast address");
    }
    for (const LocalAddress& mine : local) {
        if (mine.broadcast && without_ipv4_mapping(*mine.broadcast) == address)
            return std::string("it is the broadcast address of one of this machine's networks");
    }
    if (use == AddressUse::SendTo)
        return std::nullopt;
    const bool loopback = address.version == 4
                              ? b[0] == 127
                              : std::all_of(b, b + 15, [](uint8_t byte) { return byte == 0; }) && b[15] == 1;
    if (loopback)
        return std::nullopt;
    for (const LocalAddress& mine : local) {
        if (without_ipv4_mapping(mine.address) == address)
            return std::nullopt;
    }
    return std::string("it is not a loopback address nor one of this machine's");
}

Result<NetAddress> parse_net_address(std::string_view text, AddressUse use, const std::string& what)
{
    const std::vector<LocalAddress> local = local_addresses();
    return parse_net_address(text, use, what, local);
}

Result<FeedSource> parse_feed_source(std::string_view text)
{
    const std::string quoted = "--feed '" + std::string(text) + "'";
    FeedSource source;
    if (text == "-")
        return source;
    std::string_view rest = text;
    if (rest.substr(0, 11) == "flightgear:") {
        source.format = FeedSource::Format::FlightGear;
        rest.remove_prefix(11);
    }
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
    auto address = TRY(parse_net_address(rest.substr(4), AddressUse::Listen, quoted));
    source.kind = FeedSource::Kind::Udp;
    source.address = address;
    return source;
}

Result<NetAddress> parse_events_to(std::string_view text)
{
    const std::string quoted = "--events-to '" + std::string(text) + "'";
    if (text.substr(0, 4) != "udp:")
        return Error{quoted + " is not udp:ADDRESS:PORT"};
    auto address = TRY(parse_net_address(text.substr(4), AddressUse::SendTo, quoted));
    if (address.port == 0)
        return Error{quoted + ": key events need a port from 1 to 65535"};
    return address;
}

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

void FeedReports::finish()
{
    if (m_unshown > 0)
        m_sink("feed: " + to_string(m_unshown) + " more reports not shown");
    m_unshown = 0;
}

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
    for (const std::string& name : unknown) {
        // Each name once; a flood of different names is bounded by the reports' count.
        if (m_unknown_names.size() < 1024 && m_unknown_names.insert(name).second)
            m_reports.report(where + ": unknown token '" + name + "' (`panelhost tokens` lists them); its settings are skipped");
        else if (m_unknown_names.size() >= 1024 && m_unknown_names.count(name) == 0)
            m_reports.report(where + ": unknown token '" + name + "'");
    }
    if (!action) {
        m_reports.report(action.error().message + "; skipped '" + line.text + "'");
        return;
    }
    if (!action.value())
        return;
    ScenarioAction& got = *action.value();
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

namespace {

// FlightGear's line fields by their place in the table.
enum Field : size_t {
    heading,
    turn_rate,
    slip_skid,
    vertical_speed,
    engine_rpm,
    nav1_course,
    nav1_deflection,
    nav1_to,
    nav1_from,
    nav1_in_range,
    nav2_course,
    nav2_deflection,
    nav2_to,
    nav2_from,
    nav2_in_range,
    nav2_glideslope,
    nav2_glideslope_in_range,
    nav1_volts,
    turn_coordinator_volts,
    instrument_lights,
    field_count
};

// The instruments are powered from this many volts on.
constexpr double powered_volts = 8.0;
// FlightGear's ball stops at 1.62 (9.3 degrees of slip); ours at 127 units.
constexpr double ball_stop = 1.62;
constexpr double deviation_full_scale = 127.0;

double clamp_unit(double value)
{
    return std::clamp(value, -1.0, 1.0);
}

// Degrees from 0 up to 360, to a thousandth (FlightGear's 279.9999 is 280).
double course_degrees(double value)
{
    const double wrapped = std::fmod(std::round(value * 1000.0) / 1000.0, 360.0);
    return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

double to_from(std::span<const double> v, size_t to, size_t from)
{
    return v[to] != 0 ? 1.0 : v[from] != 0 ? 2.0 : 0.0;
}

struct FieldConversion {
    FlightGearField field;
    std::array<uint32_t, 2> tokens; // 0: none
    double (*convert)(std::span<const double> values);
};

// The one table: FlightGear property, its unit, what it sets and how. Rows without
// tokens are read by a neighbouring row (TO and FROM make one token; both supplies
// power the one instrument-power token).
const FieldConversion conversions[field_count] = {
    {{"/instrumentation/heading-indicator/indicated-heading-deg", "degrees",
      "HEADING (84), degrees from 0 to 360"},
     {84, 0},
     [](std::span<const double> v) { return course_degrees(v[heading]); }},
    {{"/instrumentation/turn-indicator/indicated-turn-rate", "standard-rate turns, > 0 right",
      "TURN_RATE (79) = -45 x rate, clamped to -45..45: standard rate right (1) is -45, the right wing down at "
      "the turn mark"},
     {79, 0},
     [](std::span<const double> v) { return -45.0 * clamp_unit(v[turn_rate]); }},
    {{"/instrumentation/slip-skid-ball/indicated-slip-skid", "> 0 ball left, stop at 1.62",
      "TURN_BALL (69) = -127 x slip / 1.62, clamped to -127..127 (> 0: ball right)"},
     {69, 0},
     [](std::span<const double> v) {
         return std::clamp(-deviation_full_scale * v[slip_skid] / ball_stop, -deviation_full_scale,
                           deviation_full_scale);
     }},
    {{"/instrumentation/vertical-speed-indicator/indicated-speed-fpm", "feet per minute",
      "VERTICAL_SPEED (65) = fpm x 0.3048 / 60 x 256, in 1/256 m/s"},
     {65, 0},
     [](std::span<const double> v) { return v[vertical_speed] * 0.3048 / 60.0 * 256.0; }},
    {{"/engines/engine[0]/rpm", "revolutions per minute",
      "ENGINE1_RPM (135) and ENGINE2_RPM (170) = 4 x RPM (raw units at the scalers' 16384), from 0"},
     {135, 170},
     [](std::span<const double> v) { return 4.0 * std::max(0.0, v[engine_rpm]); }},
    {{"/instrumentation/nav[0]/radials/selected-deg", "degrees", "NAV1_OBS (54), degrees from 0 to 360"},
     {54, 0},
     [](std::span<const double> v) { return course_degrees(v[nav1_course]); }},
    {{"/instrumentation/nav[0]/heading-needle-deflection-norm", "-1..1, > 0 needle right",
      "NAV1_CDI (50) = 127 x deflection, clamped to -127..127"},
     {50, 0},
     [](std::span<const double> v) { return deviation_full_scale * clamp_unit(v[nav1_deflection]); }},
    {{"/instrumentation/nav[0]/to-flag", "0 or 1", "NAV1_TO_FROM (52): 1 TO, 2 FROM, 0 neither"},
     {52, 0},
     [](std::span<const double> v) { return to_from(v, nav1_to, nav1_from); }},
    {{"/instrumentation/nav[0]/from-flag", "0 or 1", "read with to-flag"}, {0, 0}, nullptr},
    {{"/instrumentation/nav[0]/in-range", "0 or 1", "NAV1_FLAG (58): 1 in range"},
     {58, 0},
     [](std::span<const double> v) { return v[nav1_in_range] != 0 ? 1.0 : 0.0; }},
    {{"/instrumentation/nav[1]/radials/selected-deg", "degrees", "NAV2_OBS (45), degrees from 0 to 360"},
     {45, 0},
     [](std::span<const double> v) { return course_degrees(v[nav2_course]); }},
    {{"/instrumentation/nav[1]/heading-needle-deflection-norm", "-1..1, > 0 needle right",
      "NAV2_CDI (40) = 127 x deflection, clamped to -127..127"},
     {40, 0},
     [](std::span<const double> v) { return deviation_full_scale * clamp_unit(v[nav2_deflection]); }},
    {{"/instrumentation/nav[1]/to-flag", "0 or 1", "NAV2_TO_FROM (43): 1 TO, 2 FROM, 0 neither"},
     {43, 0},
     [](std::span<const double> v) { return to_from(v, nav2_to, nav2_from); }},
    {{"/instrumentation/nav[1]/from-flag", "0 or 1", "read with to-flag"}, {0, 0}, nullptr},
    {{"/instrumentation/nav[1]/in-range", "0 or 1", "NAV2_FLAG (49): 1 in range"},
     {49, 0},
     [](std::span<const double> v) { return v[nav2_in_range] != 0 ? 1.0 : 0.0; }},
    {{"/instrumentation/nav[1]/gs-needle-deflection-norm", "-1..1, > 0 fly up",
      "NAV2_GLIDESLOPE (41) = -127 x deflection, clamped to -127..127 (< 0: the bar goes up)"},
     {41, 0},
     [](std::span<const double> v) { return -deviation_full_scale * clamp_unit(v[nav2_glideslope]); }},
    {{"/instrumentation/nav[1]/gs-in-range", "0 or 1", "NAV2_GS_FLAG (44): 1 in range"},
     {44, 0},
     [](std::span<const double> v) { return v[nav2_glideslope_in_range] != 0 ? 1.0 : 0.0; }},
    {{"/systems/electrical/outputs/nav[0]", "volts",
      "AVIONICS_POWER (773): 1 while this and the turn coordinator's supply carry 8 volts or more"},
     {773, 0},
     [](std::span<const double> v) {
         return v[nav1_volts] >= powered_volts && v[turn_coordinator_volts] >= powered_volts ? 1.0 : 0.0;
     }},
    {{"/systems/electrical/outputs/turn-coordinator", "volts", "read with nav[0]'s supply"}, {0, 0}, nullptr},
    {{"/controls/lighting/instruments-norm", "0..1",
      "PANEL_LIGHTS (10) and PANEL_LIGHTS_NAV (619): 1 when above 0"},
     {10, 619},
     [](std::span<const double> v) { return v[instrument_lights] > 0 ? 1.0 : 0.0; }},
};

} // namespace

std::span<const FlightGearField> flightgear_fields()
{
    static const auto fields = [] {
        std::array<FlightGearField, field_count> all;
        for (size_t i = 0; i < field_count; ++i)
            all[i] = conversions[i].field;
        return all;
    }();
    return fields;
}

std::vector<TokenSetting> flightgear_settings(std::span<const double> values)
{
    std::vector<TokenSetting> settings;
    if (values.size() < field_count)
        return settings;
    for (const FieldConversion& row : conversions) {
        if (row.convert == nullptr)
            continue;
        const double value = row.convert(values);
        for (uint32_t token : row.tokens)
            if (token != 0)
                settings.push_back({find_token(token), value});
    }
    return settings;
}

void FlightGearDecoder::decode(const FeedLine& line, std::vector<ScenarioAction>& actions)
{
    const std::string where = "FlightGear line " + to_string(++m_line);
    if (line.too_long) {
        m_reports.report(where + ": longer than " + to_string(max_feed_line) + " characters; skipped");
        return;
    }
    std::string_view text = line.text;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return;
    std::vector<double> values;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        std::string_view field = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!field.empty() && field.front() == ' ')
            field.remove_prefix(1);
        while (!field.empty() && field.back() == ' ')
            field.remove_suffix(1);
        double value = 0.0;
        if (values.size() >= field_count) {
            values.push_back(0.0);
            break;
        }
        if (!parse_number(field, value) || !std::isfinite(value)) {
            m_reports.report(where + ": field " + to_string(values.size() + 1) + " (" +
                             std::string(conversions[values.size()].field.property) + ") '" + std::string(field) +
                             "' is not a number; skipped");
            return;
        }
        values.push_back(value);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (values.size() != field_count) {
        m_reports.report(where + ": expected " + to_string(field_count) + " fields as sims/flightgear/panelhost.xml sends "
                         "them, got " + (values.size() > field_count ? "more" : to_string(values.size())) + "; skipped");
        return;
    }
    ScenarioAction action;
    action.kind = ScenarioAction::Kind::Set;
    action.settings = flightgear_settings(values);
    actions.push_back(std::move(action));
}

std::unique_ptr<FeedDecoder> make_feed_decoder(FeedSource::Format format, const PanelHost& host, FeedReports& reports)
{
    if (format == FeedSource::Format::FlightGear)
        return std::make_unique<FlightGearDecoder>(reports);
    return std::make_unique<TextDecoder>(host, reports);
}

void FrameZeroActions::add(ScenarioAction action)
{
    auto state_of = [this](uint32_t token) -> TokenState& {
        auto [at, added] = m_tokens.try_emplace(token);
        if (added)
            m_token_order.push_back(token);
        return at->second;
    };
    switch (action.kind) {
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
            if (action.ramp_frames == 0) {
                state.set = setting.value;
                state.ramp.reset();
            } else {
                state.ramp = std::make_pair(setting.value, action.ramp_frames);
            }
        }
        break;
    case ScenarioAction::Kind::Click:
        if (m_clicks.size() < max_clicks) {
            m_clicks.push_back(std::move(action));
        } else if (!m_clicks_reported) {
            m_clicks_reported = true;
            m_reports.report("feed: more than " + to_string(max_clicks) + " clicks before the run; the rest are skipped");
        }
        break;
    case ScenarioAction::Kind::Fail:
    case ScenarioAction::Kind::Repair:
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

void LineSplitter::add(std::string_view bytes, std::vector<FeedLine>& lines)
{
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        const size_t room = max_feed_line - m_partial.text.size();
        m_partial.text.append(part.substr(0, room));
        if (part.size() > room)
            m_partial.too_long = true;
        if (end == std::string_view::npos)
            return;
        if (!m_partial.text.empty() && m_partial.text.back() == '\r' && !m_partial.too_long)
            m_partial.text.pop_back();
        lines.push_back(std::move(m_partial));
        m_partial = FeedLine{};
        bytes.remove_prefix(end + 1);
    }
}

void LineSplitter::finish(std::vector<FeedLine>& lines)
{
    if (!m_partial.text.empty() || m_partial.too_long)
        add("\n", lines);
}

std::string feed_record_line(double seconds, std::string_view datagram)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.6f ", seconds);
    std::string line = time;
    for (char c : datagram) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    return line + "\n";
}

Result<std::pair<double, std::string>> parse_feed_record_line(std::string_view line)
{
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return Error{"expected 'SECONDS DATAGRAM'"};
    double seconds = 0.0;
    if (!parse_number(line.substr(0, space), seconds) || !std::isfinite(seconds) || seconds < 0)
        return Error{"'" + std::string(line.substr(0, space)) + "' is not a time in seconds from 0"};
    std::string datagram;
    for (size_t at = space + 1; at < line.size(); ++at) {
        const char c = line[at];
        if (c != '\\') {
            datagram += c;
            continue;
        }
        if (at + 1 >= line.size())
            return Error{"a backslash ends the line"};
        const char next = line[++at];
        if (next == '\\' || next == 'n' || next == 'r') {
            datagram += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        } else if (next == 'x' && at + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[at + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(line[at + 2]))) {
            unsigned value = 0;
            std::from_chars(line.data() + at + 1, line.data() + at + 3, value, 16);
            datagram += static_cast<char>(value);
            at += 2;
        } else {
            return Error{std::string("unknown escape '\\") + next + "'"};
        }
    }
    return std::make_pair(seconds, std::move(datagram));
}

namespace {

// The longest record line: a datagram of 64 KiB, every byte escaped.
constexpr size_t max_record_line = 4 * 65536 + 64;

// A recorded feed, read a bounded number of datagrams at a time.
class ReplayFeed final : public Feed {
public:
    explicit ReplayFeed(std::FILE* file, std::string path) : m_file(file), m_path(std::move(path)) {}
    ~ReplayFeed() override { std::fclose(m_file); }
    ReplayFeed(const ReplayFeed&) = delete;
    ReplayFeed& operator=(const ReplayFeed&) = delete;

    // Reads the whole file once, so that a damaged record is found before the run.
    Status check()
    {
        std::string line;
        if (!next_line(line) || line != feed_record_header)
            return Error{m_path + ": not a feed record (it starts with '" + std::string(feed_record_header) + "')"};
        double last = 0.0;
        while (next_line(line)) {
            auto record = parse_feed_record_line(line);
            if (!record)
                return Error{m_path + ":" + to_string(m_number) + ": " + record.error().message};
            if (record->first < last)
                return Error{m_path + ":" + to_string(m_number) + ": the time goes back"};
            last = record->first;
        }
        m_last = last;
        if (m_error)
            return Error{m_path + ":" + to_string(m_number) + ": " + *m_error};
        std::rewind(m_file);
        m_number = 0;
        next_line(line);
        return done();
    }

    Status poll(std::vector<FeedLine>& lines) override
    {
        std::string line;
        for (size_t count = 0; count < feed_poll_datagrams && !m_ended; ++count) {
            if (!next_line(line)) {
                m_ended = true;
                break;
            }
            auto record = parse_feed_record_line(line);
            if (!record)
                return Error{m_path + ":" + to_string(m_number) + ": " + record.error().message};
            if (record->second.empty()) {
                m_ended = true;
                break;
            }
            const size_t first = lines.size();
            LineSplitter split;
            split.add(record->second, lines);
            split.finish(lines);
            for (size_t i = first; i < lines.size(); ++i)
                lines[i].seconds = record->first;
        }
        return done();
    }

    void wait(int) override {}
    bool ended() const override { return m_ended; }
    bool timed() const override { return true; }
    void send_back(std::string_view) override {}
    std::string name() const override { return m_path; }
    double last_arrival() const override { return m_last; }

private:
    // The next line without its end; false at the end of the file or a line too long.
    bool next_line(std::string& line)
    {
        line.clear();
        int c = 0;
        while ((c = std::getc(m_file)) != EOF && c != '\n') {
            if (line.size() >= max_record_line) {
                m_error = "longer than any datagram's record";
                return false;
            }
            line += static_cast<char>(c);
        }
        if (c == EOF && line.empty())
            return false;
        ++m_number;
        return true;
    }

    std::FILE* m_file;
    std::string m_path;
    int64_t m_number = 0;
    bool m_ended = false;
    double m_last = 0.0;
    std::optional<std::string> m_error;
};

} // namespace

Result<std::unique_ptr<Feed>> open_replay(const std::string& path)
{
    if (auto why = not_a_regular_file(path))
        return Error{"feed record " + path + ": " + *why};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return Error{"feed record " + path + ": cannot open it: " + std::strerror(errno)};
    auto feed = std::make_unique<ReplayFeed>(file, path);
    TRY(feed->check());
    return std::unique_ptr<Feed>(std::move(feed));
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

std::string flightgear_course_line(double nav1_course, double nav2_course)
{
    char line[96];
    std::snprintf(line, sizeof line, "%.6f,%.6f\n", nav1_course, nav2_course);
    return line;
}

int64_t arrival_frame(double seconds)
{
    const double frame = std::floor(seconds * frames_per_second);
    return frame >= static_cast<double>(max_frame) ? max_frame : static_cast<int64_t>(std::max(0.0, frame));
}

LiveFeed::LiveFeed(std::unique_ptr<Feed> feed, FeedSource::Format format, std::unique_ptr<DatagramSender> events_to,
                   FeedReports::Sink sink)
    : m_feed(std::move(feed)), m_format(format), m_events_to(std::move(events_to)), m_reports(std::move(sink))
{
}

void LiveFeed::attach(const PanelHost& host)
{
    m_decoder = make_feed_decoder(m_format, host, m_reports);
}

Status LiveFeed::read(int64_t frame, std::vector<ScenarioAction>& actions)
{
    if (m_failed || m_decoder == nullptr || actions.size() >= max_pending_actions)
        return done();
    if (frame != m_click_frame) {
        m_click_frame = frame;
        m_clicks_in_frame = 0;
    }
    std::vector<ScenarioAction> decoded;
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
    if (!m_feed->timed()) {
        TRY(poll());
        for (const FeedLine& line : m_lines)
            m_decoder->decode(line, decoded);
        m_lines_read += static_cast<int64_t>(m_lines.size());
        m_lines.clear();
    } else {
        while (true) {
            if (m_next_line == m_lines.size()) {
                if (m_feed->ended())
                    break;
                TRY(poll());
                continue;
            }
            if (arrival_frame(m_lines[m_next_line].seconds) > frame)
                break;
            m_decoder->decode(m_lines[m_next_line++], decoded);
            ++m_lines_read;
        }
    }
    for (ScenarioAction& action : decoded) {
        if (action.kind == ScenarioAction::Kind::Click && ++m_clicks_in_frame > max_clicks_per_frame) {
            m_reports.report("feed: more than " + to_string(max_clicks_per_frame) + " clicks in frame " +
                             to_string(frame) + "; click on " + action.gauge + " skipped");
            continue;
        }
        actions.push_back(std::move(action));
    }
    return done();
}

void LiveFeed::send_key_events(PanelHost& host, int64_t frame, std::vector<std::string>& printed)
{
    size_t count = 0;
    bool dropped = false;
    std::optional<double> nav1;
    std::optional<double> nav2;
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
            if (m_format != FeedSource::Format::FlightGear)
                send(line);
            else if (event.id == nav1_course_event)
                nav1 = event.value;
            else if (event.id == nav2_course_event)
                nav2 = event.value;
        }
    }
    if (nav1 || nav2) {
        constexpr uint32_t nav1_obs_token = 54;
        constexpr uint32_t nav2_obs_token = 45;
        send(flightgear_course_line(nav1.value_or(host.vars().get(nav1_obs_token)),
                                    nav2.value_or(host.vars().get(nav2_obs_token))));
    }
    if (dropped && !m_key_events_reported) {
        m_key_events_reported = true;
        m_reports.report("the gauges sent more than " + to_string(max_key_events_per_frame) + " key events in frame " +
                         to_string(frame) + "; the rest of a frame's are not sent");
    }
}

int64_t LiveFeed::last_frame() const
{
    return m_feed->timed() ? arrival_frame(m_feed->last_arrival()) : 0;
}

void play_timed_feed(ScenarioPlayer& player, LiveFeed& feed)
{
    player.set_live_input([&player, &feed](int64_t frame) {
        std::vector<ScenarioAction> actions;
        if (Status read = feed.read(frame, actions); !read)
            feed.reports().report(read.error().message);
        for (const ScenarioAction& action : actions)
            player.apply(action, frame);
    });
}

Result<std::vector<ScenarioAction>> read_feed_for_frame_zero(Feed& feed, FeedDecoder& decoder, FeedReports& reports,
                                                             std::optional<double> seconds)
{
    FrameZeroActions kept(reports);
    const auto start = std::chrono::steady_clock::now();
    std::vector<FeedLine> lines;
    std::vector<ScenarioAction> actions;
    while (!feed.ended()) {
        int wait_ms = -1;
        if (seconds) {
            const double left = *seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (left <= 0)
                break;
            wait_ms = static_cast<int>(std::min(left * 1000.0 + 1.0, 1e9));
        }
        feed.wait(wait_ms);
        lines.clear();
        TRY(feed.poll(lines));
        for (const FeedLine& line : lines) {
            actions.clear();
            decoder.decode(line, actions);
            for (ScenarioAction& action : actions)
                kept.add(std::move(action));
        }
    }
    return kept.actions();
}
