/*
 * Holds the fixed catalogue of simulation tokens and the lookups over it. A table built at compile
 * time maps each token number below token_index::indexed_numbers to its catalogue place, so
 * looking up a number is one array read, while looking up a name scans the catalogue ignoring
 * case. SimVars keeps one value per catalogue token in a vector in catalogue order, reached
 * through the found entry's distance from the catalogue start, and keeps any other number in a map
 * that reads 0.0 until it is set. parse_token_setting turns "NAME=VALUE" text into a catalogue
 * entry and a value, with errors that begin with the caller's `where`.
 */
#include "tokens.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "number_text.h"
#include "suggest.h"
#include "whole_number.h"

namespace token_index {

// Every number here must stay below token_index::indexed_numbers and there must be fewer than 255
// entries; both are checked by the static_asserts after `places`. If two entries shared a number,
// `places` would point at the later one.
constexpr TokenInfo catalogue[] = {
    {10, "PANEL_LIGHTS", "bool (0 off)", TokenType::Float64},
    {40, "NAV2_CDI", "deviation units, -127..127", TokenType::Float64},
    {41, "NAV2_GLIDESLOPE", "deviation units, -127..127", TokenType::Float64},
    {43, "NAV2_TO_FROM", "enum 0 none, 1 TO, 2 FROM", TokenType::Int32},
    {44, "NAV2_GS_FLAG", "bool (non-zero: signal valid)", TokenType::Float64},
    {45, "NAV2_OBS", "degrees", TokenType::Float64},
    {49, "NAV2_FLAG", "bool (non-zero: signal valid)", TokenType::Float64},
    {50, "NAV1_CDI", "deviation units, -127..127", TokenType::Float64},
    {52, "NAV1_TO_FROM", "enum 0 none, 1 TO, 2 FROM", TokenType::Int32},
    {54, "NAV1_OBS", "degrees", TokenType::Float64},
    {58, "NAV1_FLAG", "bool (non-zero: signal valid)", TokenType::Float64},
    {61, "NAV_NEEDLE_SOURCE", "unused by the gauges' code", TokenType::Float64},
    {65, "VERTICAL_SPEED", "1/256 m/s", TokenType::Float64},
    {69, "TURN_BALL", "deflection units, -127..127", TokenType::Float64},
    {79, "TURN_RATE", "degrees on a 0..360 circle", TokenType::Float64},
    {84, "HEADING", "degrees", TokenType::Float64},
    {135, "ENGINE1_RPM", "raw: RPM x 65536 / scaler", TokenType::Float64},
    // The scalers start where a simulator usually keeps them: 16384, so raw = 4 x RPM.
    {154, "ENGINE1_RPM_SCALER", "raw units", TokenType::Float64, 16384.0},
    {170, "ENGINE2_RPM", "raw: RPM x 65536 / scaler", TokenType::Float64},
    {189, "ENGINE2_RPM_SCALER", "raw units", TokenType::Float64, 16384.0},
    {619, "PANEL_LIGHTS_NAV", "whole number (1 on, 0 off)", TokenType::Float64},
    {773, "AVIONICS_POWER", "whole number (1 on)", TokenType::Float64},
};

} // namespace token_index

namespace {

using token_index::catalogue;

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    // Checking the sizes first keeps std::equal from reading past the end of `b`. Each char goes
    // through unsigned char because std::toupper is undefined for negative values. Example:
    // "heading" matches "HEADING".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

std::span<const TokenInfo> token_catalogue()
{
    return catalogue;
}

// Each entry's number slot receives its place plus one, so 0 can mean absent. Example: HEADING
// (84) is place 15, so places[84] is 16 and find_token(84) returns &catalogue[15].
constexpr std::array<uint8_t, token_index::indexed_numbers> token_index::places = [] {
    std::array<uint8_t, indexed_numbers> places{};
    for (size_t place = 0; place < std::size(catalogue); ++place)
        places[catalogue[place].number] = static_cast<uint8_t>(place + 1);
    return places;
}();
// This keeps place + 1 within a uint8_t while 0 stays free to mean absent.
static_assert(std::size(catalogue) < 255);
// Every number must index `places`, or the write in the lambda above would fall outside the table.
static_assert(std::all_of(std::begin(catalogue), std::end(catalogue),
                          [](const TokenInfo& token) { return token.number < token_index::indexed_numbers; }));

const TokenInfo* find_token(std::string_view name_or_number)
{
    int64_t number = 0;
    // Text that reads as a whole number in 0..UINT32_MAX is looked up only as a number and never
    // falls back to a name, so a number missing from the catalogue gives nullptr.
    if (parse_whole_number(name_or_number, 0, UINT32_MAX, number))
        return find_token(static_cast<uint32_t>(number));
    for (const TokenInfo& token : catalogue)
        if (equal_ignoring_case(token.name, name_or_number))
            return &token;
    return nullptr;
}

// One value per catalogue entry, pushed in catalogue order so that get, set and fill can index the
// vector by catalogue place.
SimVars::SimVars()
{
    for (const TokenInfo& token : catalogue)
        m_catalogue_values.push_back(token.start);
}

double SimVars::get(uint32_t token) const
{
    // The found entry's distance from the catalogue start is its place. Example: token 84 reads
    // m_catalogue_values[15].
    if (const TokenInfo* info = find_token(token))
        return m_catalogue_values[static_cast<size_t>(info - catalogue)];
    // A number outside the catalogue that was never set reads 0.0, and this read does not add it
    // to the map.
    auto found = m_other_values.find(token);
    return found != m_other_values.end() ? found->second : 0.0;
}

void SimVars::set(uint32_t token, double value)
{
    // A number outside the catalogue gets a map entry on its first set.
    if (const TokenInfo* info = find_token(token))
        m_catalogue_values[static_cast<size_t>(info - catalogue)] = value;
    else
        m_other_values[token] = value;
}

void SimVars::fill_other(ModuleVar& variable) const
{
    // The old value is saved before it is overwritten. value_type 0 marks a double; an unset token
    // reads 0.0 and is not added to the map.
    variable.previous_value = variable.value;
    variable.value_type = 0;
    auto found = m_other_values.find(variable.token);
    variable.value = found != m_other_values.end() ? found->second : 0.0;
}

Result<TokenSetting> parse_token_setting(std::string_view text, const std::string& where)
{
    // The text is split at the first '=', so in "NAV1_OBS=90=1" the value text is "90=1", which
    // parse_number then rejects. "=5" gives an empty name, which is reported as an unknown token.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return Error{where + ": expected TOKEN=VALUE, got '" + std::string(text) + "'"};
    const std::string_view name = text.substr(0, equals);
    const std::string_view number = text.substr(equals + 1);
    const TokenInfo* token = find_token(name);
    if (token == nullptr) {
        // The list of names is built only on this error path, for did_you_mean to pick the nearest
        // one.
        std::vector<std::string_view> names;
        for (const TokenInfo& known : catalogue)
            names.push_back(known.name);
        return Error{where + ": unknown token '" + std::string(name) + "'" + did_you_mean(name, names) +
                     " (`panelhost tokens` lists them)"};
    }
    double value = 0.0;
    if (!parse_number(number, value))
        return Error{where + ": '" + std::string(number) + "' is not a number (token " + std::string(token->name) + ")"};
    // Example: "heading=90" and "84=90" both give the HEADING entry with 90.0.
    return TokenSetting{token, value};
}
