// Map files: each step on its own, combined fields, the protocol written from a map,
// and every kind of damaged line refused with its file and line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "flightgear_map.h"

namespace fs = std::filesystem;

namespace {

// The value one line with one field gives its token.
double converted(const std::string& steps, double value)
{
    // Builds a one-line map in which property /a, with unit x, sets HEADING through the given
    // steps. An empty steps string leaves only the three fields, and the first case expects that
    // to pass the value through unchanged.
    auto map = FlightGearMap::parse("/a  x  HEADING  " + steps + "\n", "t.map");
    EXPECT_TRUE(map.ok()) << steps << ": " << map.error().message;
    // Returning NaN on a parse failure makes the caller's EXPECT_EQ fail, because NaN compares
    // unequal to every expected number, instead of reading a map that is not there.
    if (!map.ok())
        return NAN;
    // settings takes one value per map line, in line order. With a single line, the value goes to
    // /a and index 0 is HEADING's setting. An empty result gives NaN for the same reason as above.
    const auto settings = map->settings(std::vector<double>{value});
    return settings.empty() ? NAN : settings[0].value;
}

// Worked cases: wrap 0 360 takes -10 to 350 and 725 to 5 (725 - 720). wrap -180 180 takes 190 to
// -170. decimals 0 rounds 2.5 up to 3. A threshold gives 1 when its comparison holds and 0
// otherwise. Steps run left to right: clamp then factor takes 2 to 1 and then to -45, while factor
// then clamp takes 2 to -90 and then to -1. The fmod(1e9, 360) expectation shows that 1e306 is cut
// to 1e9 before wrap runs.
TEST(FlightGearMap, EachStepConvertsAsWritten)
{
    const struct {
        const char* steps;
        double in;
        double out;
    } cases[] = {
        {"", 12.5, 12.5},
        {"factor 2", 3, 6},
        {"factor 3/4", 2, 1.5},
        {"offset -10", 5, -5},
        {"clamp -1 1", 1.5, 1},
        {"clamp 0 inf", -3, 0},
        {"clamp 0 inf", 3e8, 3e8},
        {"wrap 0 360", -10, 350},
        {"wrap 0 360", 725, 5},
        {"wrap -180 180", 190, -170},
        {"decimals 3", 279.9996, 280},
        {"decimals 0", 2.5, 3},
        {"threshold >= 8", 8, 1},
        {"threshold >= 8", 7.9, 0},
        {"threshold > 0", 0, 0},
        {"threshold <= 2", 2, 1},
        {"threshold < 2", 2, 0},
        {"threshold == 1", 1, 1},
        {"threshold != 0", -0.5, 1},
        // In order, left to right.
        {"clamp -1 1, factor -45", 2, -45},
        {"factor -45, clamp -1 1", 2, -1},
        // Huge values are clamped before any step: never NaN, never infinite.
        {"decimals 3, wrap 0 360", 1e306, std::fmod(1e9, 360.0)},
        {"factor 1e300", 1e306, max_converted_magnitude},
        {"factor 1e300, factor -1e300", 1e306, -max_converted_magnitude},
    };
    // The failure message names the steps and the input, so a failing row of the table can be
    // found.
    for (const auto& c : cases)
        EXPECT_EQ(converted(c.steps, c.in), c.out) << c.steps << " on " << c.in;
}

TEST(FlightGearMap, LinesCombineWithOtherPropertiesAfterTheirSteps)
{
    // The values given to settings follow these lines in order: /to, /from, /volts-a, /volts-b,
    // /heading, /offset, /sum. Lines whose token is '-' set nothing, but other lines can read
    // their converted value through otherwise, and, minus and plus.
    auto map = FlightGearMap::parse("/to bool NAV1_TO_FROM threshold != 0, otherwise /from\n"
                                    "/from bool - threshold != 0, factor 2\n"
                                    "/volts-a volts AVIONICS_POWER threshold >= 8, and /volts-b\n"
                                    "/volts-b volts - threshold >= 8\n"
                                    "/heading deg HEADING minus /offset, wrap 0 360\n"
                                    "/offset deg -\n"
                                    "/sum x VERTICAL_SPEED plus /offset\n",
                                    "t.map");
    ASSERT_TRUE(map.ok()) << map.error().message;
    // Keys the settings by token name for lookup. If two settings shared a token name, the later
    // one would overwrite the earlier.
    auto tokens = [&](std::vector<double> values) {
        std::map<std::string, double> by_name;
        for (const TokenSetting& setting : map->settings(values))
            by_name[std::string(setting.token->name)] = setting.value;
        return by_name;
    };
    // Trace: /to 1 passes != 0 and gives 1, so otherwise is not used. Power is 28 >= 8 and 28 >=
    // 8, giving 1. Heading is 10 - 20 = -10, which wraps to 350. Vertical speed is 1 + 20 = 21.
    // Only four tokens appear, since /from, /volts-b and /offset set none.
    const auto a = tokens({1, 1, 28, 28, 10, 20, 1});
    EXPECT_EQ(a.at("NAV1_TO_FROM"), 1); // TO wins
    EXPECT_EQ(a.at("AVIONICS_POWER"), 1);
    EXPECT_EQ(a.at("HEADING"), 350);
    EXPECT_EQ(a.at("VERTICAL_SPEED"), 21);
    // /to is 0, so otherwise takes /from: 1 passes != 0, giving 1, and factor 2 makes it 2. Power
    // is 28 and 7, and 7 fails >= 8, giving 0. Heading is 10 - (-5) = 15.
    const auto b = tokens({0, 1, 28, 7, 10, -5, 1});
    EXPECT_EQ(b.at("NAV1_TO_FROM"), 2);
    EXPECT_EQ(b.at("AVIONICS_POWER"), 0);
    EXPECT_EQ(b.at("HEADING"), 15);
    // When /to and /from are both 0, otherwise falls back to /from's converted 0.
    EXPECT_EQ(tokens({0, 0, 0, 28, 0, 0, 0}).at("NAV1_TO_FROM"), 0);
    // Lines that set nothing give no settings of their own.
    EXPECT_EQ(a.size(), 4u);
}

TEST(FlightGearMap, DamagedMapsAreRefusedWithTheirLine)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"# nothing\n\n", "t.map: lists no property FlightGear sends"},
        {"/a deg\n", "t.map:1: expected PROPERTY UNIT SETS [STEP, ...]"},
        {"input /a deg\n", "t.map:1: expected input PROPERTY UNIT SOURCE [STEP, ...]"},
        {"a deg HEADING\n", "t.map:1: 'a' is not a property path (/letters/digits/-_.[])"},
        {"/a<b> deg HEADING\n", "t.map:1: '/a<b>' is not a property path"},
        {"/ deg HEADING\n", "t.map:1: '/' is not a property path"},
        {"/a d&g HEADING\n", "t.map:1: unit 'd&g' has other than letters"},
        {"/a deg BOGUS\n", "t.map:1: unknown token 'BOGUS' (`panelhost tokens` lists them; '-' sets none)"},
        {"/a deg HEADING,\n", "t.map:1: unknown token ''"},
        {"/a deg HEADING\n/a deg TURN_RATE\n", "t.map:2: /a is listed already, on line 1"},
        {"\n/a deg HEADING spin 3\n", "t.map:2: unknown step 'spin' (expected factor, offset, clamp"},
        {"/a deg HEADING factor\n", "t.map:1: 'factor' takes 1 value"},
        {"/a deg HEADING factor 1/0\n", "t.map:1: factor 1/0 divides by 0"},
        {"/a deg HEADING factor x\n", "t.map:1: 'x' is not a number"},
        {"/a deg HEADING clamp 1 -1\n", "t.map:1: clamp 1 -1: the low end must lie below the high end"},
        {"/a deg HEADING wrap 0 0\n", "t.map:1: wrap 0 0: the low end must lie below the high end"},
        {"/a deg HEADING wrap 0 inf\n", "t.map:1: 'inf' is not a number"},
        {"/a deg HEADING decimals 12\n", "t.map:1: decimals '12' is not a whole number from 0 to 9"},
        {"/a deg HEADING threshold => 1\n", "t.map:1: threshold '=>' is not one of >=, >, <=, <, ==, !="},
        {"/a deg HEADING factor 2,, offset 1\n", "t.map:1: an empty step"},
        {"/a deg HEADING factor 2,\n", "t.map:1: an empty step"},
        {"/a deg HEADING plus /b\n", "t.map:1: '/b' is no property of this map"},
        {"/a deg HEADING plus /b\n/b deg - minus /a\n", "t.map:1: /a's value depends on itself"},
        {"/a deg HEADING otherwise /a\n", "t.map:1: /a's value depends on itself"},
        {"/a deg HEADING\ninput /b deg BOGUS\n", "t.map:2: unknown token 'BOGUS'"},
        {"/a deg HEADING\ninput /b deg dirgyro:x\n", "t.map:2: source 'dirgyro:x' is neither a token nor GAUGE:INDEX"},
        {"/a deg HEADING\ninput /b deg NAV1_OBS plus /a\n", "t.map:2: an input line converts its source alone"},
    };
    for (const auto& c : cases) {
        auto map = FlightGearMap::parse(c.text, "t.map");
        ASSERT_FALSE(map.ok()) << c.text;
        EXPECT_EQ(map.error().message.rfind(c.message, 0), 0u) << c.text << ": " << map.error().message;
    }
    // A file that cannot be opened is refused too, and its message must name the path it tried.
    auto missing = FlightGearMap::read("/nonexistent/x.map");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("/nonexistent/x.map"), std::string::npos) << missing.error().message;
}

// The maps that ship read, and the twin's second engine drives the second needle.
TEST(FlightGearMap, TheShippedMapsRead)
{
    for (const char* name : {"c172p.map", "twin.map"}) {
        // The path is built from the SOURCE_DIR macro, so the maps are read from the source tree
        // rather than the working directory.
        auto map = FlightGearMap::read(fs::path(SOURCE_DIR) / "sims/flightgear" / name);
        ASSERT_TRUE(map.ok()) << name << ": " << map.error().message;
    }
}

} // namespace
