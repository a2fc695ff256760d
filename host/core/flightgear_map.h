// FlightGear's generic-protocol lines: the fields panelhost.xml sends, and the tokens
// they set.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feed.h"

// One field of FlightGear's generic-protocol lines: the property it carries, and what
// it sets. Fields come in this order in sims/flightgear/panelhost.xml's <output>.
struct FlightGearField {
    std::string_view property;
    std::string_view unit;      // as FlightGear gives it
    std::string_view meaning;   // what it sets, for the README and messages
};
std::span<const FlightGearField> flightgear_fields();
// The tokens one FlightGear line sets, from its fields in table order; the line's
// values are converted, turned to our signs and clamped to what the gauges read.
std::vector<TokenSetting> flightgear_settings(std::span<const double> values);
// FlightGear generic-protocol lines: the fields of flightgear_fields(), comma-separated.
class FlightGearDecoder final : public FeedDecoder {
public:
    explicit FlightGearDecoder(FeedReports& reports) : m_reports(reports) {}
    void decode(const FeedLine& line, std::vector<ScenarioAction>& actions) override;

private:
    FeedReports& m_reports;
    int64_t m_line = 0;
};

// FlightGear's generic-protocol input line for the two course knobs (<input> of
// panelhost.xml): "91.000000,284.000000\n", NAV1's selected radial, then NAV2's.
std::string flightgear_course_line(double nav1_course, double nav2_course);
// The course key events of the two CDIs.
inline constexpr uint32_t nav1_course_event = 65717;
inline constexpr uint32_t nav2_course_event = 65716;
