// Token start values and the suggestions given for mistyped names.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "suggest.h"
#include "tokens.h"

namespace {

// A fresh SimVars reads 16384 for tokens 154 and 189 and 0 for any other, even a number with no
// known token such as 9999. fill copies a token's value into a ModuleVar, and set overrides the
// start value.
TEST(SimVars, TheEngineScalersStartAt16384AndEverythingElseAtZero)
{
    SimVars vars;
    EXPECT_EQ(vars.get(154), 16384.0);
    EXPECT_EQ(vars.get(189), 16384.0);
    EXPECT_EQ(vars.get(135), 0.0);
    EXPECT_EQ(vars.get(9999), 0.0);
    ModuleVar scaler = {.token = 154};
    vars.fill(scaler);
    EXPECT_EQ(scaler.value, 16384.0);
    vars.set(154, 0.0);
    EXPECT_EQ(vars.get(154), 0.0);
}

// nearest_name returns the close known name or an empty string. Case is ignored, and one missing,
// extra or swapped letter counts as a slip, but '--fmrae' is too far from '--frame' to be offered.
// did_you_mean wraps a match in the message suffix, or gives an empty string.
TEST(Suggest, TheNearestNameWhenItIsASlip)
{
    const std::vector<std::string_view> options = {"--hotspots", "--scale", "--set", "--scenario", "--frame"};
    const std::vector<std::string_view> tokens = {"VERTICAL_SPEED", "HEADING", "TURN_RATE", "TURN_BALL"};
    struct Case {
        std::string_view typed;
        const std::vector<std::string_view>& known;
        std::string_view nearest;
    };
    const Case cases[] = {
        {"--hotspot", options, "--hotspots"},  {"--scnario", options, "--scenario"},
        {"--frames", options, "--frame"},      {"vertical_sped", tokens, "VERTICAL_SPEED"},
        {"TURN_BAL", tokens, "TURN_BALL"},     {"--colour", options, ""},
        {"WIND", tokens, ""},                  {"", tokens, ""},
        {"--sacle", options, "--scale"},       {"HAEDING", tokens, "HEADING"},
        {"--fmrae", options, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_name(c.typed, c.known), c.nearest) << c.typed;
    EXPECT_EQ(did_you_mean("HEADNG", tokens), "; did you mean 'HEADING'?");
    EXPECT_EQ(did_you_mean("WIND", tokens), "");
}

} // namespace
