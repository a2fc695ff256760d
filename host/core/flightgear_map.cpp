#include "flightgear_map.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"

using std::to_string;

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

// Field values are clamped to this size before they are converted.
constexpr double max_field_magnitude = 1e9;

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
        // No gauge reads anything near this; clamped, no conversion overflows.
        values.push_back(std::clamp(value, -max_field_magnitude, max_field_magnitude));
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

std::string flightgear_course_line(double nav1_course, double nav2_course)
{
    char line[96];
    std::snprintf(line, sizeof line, "%.6f,%.6f\n", nav1_course, nav2_course);
    return line;
}

