// FlightGear's generic-protocol lines and the map that says what they carry: one line
// of the map per property FlightGear sends, its unit, the tokens it sets and the steps
// that convert it; the input properties FlightGear reads back and where their values
// come from. Read at run time (sims/flightgear/c172p.map is built in as the default);
// FlightGear's protocol file is written from the same map, so the two always agree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feed.h"

// One step of a map line's conversion.
struct MapStep {
    enum class Kind { Factor, Offset, Clamp, Wrap, Decimals, Threshold, Plus, Minus, And, Otherwise };
    enum class Compare { AtLeast, Above, AtMost, Below, Equal, NotEqual };
    Kind kind = Kind::Factor;
    double a = 0.0; // factor's multiplier, offset, clamp's and wrap's low end, decimals, threshold
    double b = 1.0; // factor's divisor, clamp's and wrap's high end
    Compare compare = Compare::AtLeast;
    size_t field = 0; // the field a combining step reads
};

// A property FlightGear sends.
struct MapField {
    std::string property;
    std::string unit;
    bool boolean = false; // "bool": sent as 0 or 1
    std::vector<const TokenInfo*> tokens;
    std::vector<MapStep> steps;
    bool expect_nonzero = false;
    int line = 0;
};

// A property FlightGear reads back: from a token, or from what an element of a gauge
// shows (GAUGE:INDEX).
struct MapInput {
    std::string property;
    std::string unit;
    const TokenInfo* token = nullptr;
    std::string gauge;
    size_t element = 0;
    std::vector<MapStep> steps;
    int line = 0;
};

class FlightGearMap {
public:
    // A map's text; `name` names it in errors ("c172p.map:12: ...").
    static Result<FlightGearMap> parse(std::string_view text, const std::string& name);
    static Result<FlightGearMap> read(const std::filesystem::path& path);
    // sims/flightgear/c172p.map, built into panelhost.
    static const FlightGearMap& builtin();

    const std::string& name() const { return m_name; }
    std::span<const MapField> fields() const { return m_fields; }
    std::span<const MapInput> inputs() const { return m_inputs; }

    // The value field `index` gives, after its steps, from a line's values.
    double value(std::span<const double> values, size_t index) const;
    // The tokens one line sets, in the map's order (values one per field).
    std::vector<TokenSetting> settings(std::span<const double> values) const;
    // FlightGear's generic protocol for the map: <output> and <input>.
    std::string protocol_xml() const;
    // One input line, "91.000000,284.000000\n", from the inputs' source values.
    std::string input_line(std::span<const double> sources) const;

private:
    std::string m_name;
    std::vector<MapField> m_fields;
    std::vector<MapInput> m_inputs;
};

// Field values are clamped to this size before they are converted: nothing a gauge
// reads comes near it, and no step can overflow.
inline constexpr double max_field_magnitude = 1e9;
// And every step's result to this size: a map's steps never overflow.
inline constexpr double max_converted_magnitude = 1e15;
// A field the map expects non-zero that reads 0 in this many lines from the start is
// reported missing (5 s of FlightGear's 20 lines a second).
inline constexpr int64_t missing_after_lines = 100;

// FlightGear generic-protocol lines: the map's fields, comma-separated.
class FlightGearDecoder final : public FeedDecoder {
public:
    FlightGearDecoder(const FlightGearMap& map, FeedReports& reports) : m_map(map), m_reports(reports) {}
    void decode(const FeedLine& line, std::vector<ScenarioAction>& actions) override;
    // The fields expected non-zero that have read 0 in every line so far (once there
    // have been missing_after_lines), by index.
    std::vector<size_t> missing_fields() const;

private:
    const FlightGearMap& m_map;
    FeedReports& m_reports;
    int64_t m_line = 0;
    int64_t m_lines_taken = 0;
    std::set<size_t> m_seen_nonzero;
};

// The course key events of the two CDIs.
inline constexpr uint32_t nav1_course_event = 65717;
inline constexpr uint32_t nav2_course_event = 65716;
