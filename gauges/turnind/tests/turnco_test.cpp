// The turn coordinator's records and routines, run through the panel host core
// against the built native module. Each test loads the module afresh, so its records
// and its power state start as stored.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "gauge_test.h"
#include "needle_angle.h"
#include "record_checks.h"
#include "turnco_geometry.h"

namespace {

constexpr uint32_t hidden = image_flag_hidden;
// NaN and the infinities test how the routines treat inputs that no whole number can hold.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// These are the variable tokens the routines read, and the values written here reach them only at
// the next run_frame. The symbol's record names token 61 as its source, but its callback looks up
// turn_rate (79), as the lookup test shows.
constexpr uint32_t panel_lights = 10;
constexpr uint32_t turn_ball = 69;
constexpr uint32_t turn_rate = 79;
constexpr uint32_t power = 773;

// These are chain indices into stored_chain_table: the unlit symbol and ball sit at 3 and 4, and
// their lit twins at 8 and 9.
constexpr size_t unlit_symbol = 3;
constexpr size_t unlit_ball = 4;
constexpr size_t lit_symbol = 8;
constexpr size_t lit_ball = 9;

// The entries with 0x40000000 set (indices 2 and 6 to 10) are exactly the ones the
// before-first-update test finds hidden. They are the two flags, one per set, and the whole lit
// set. The patch (4097) comes last, so it is drawn over either set.
const StoredElement stored_chain_table[] = {
    {ElementKind::StaticImage, 4096, {0, 0}, {0, 0}, 0x3},
    {ElementKind::Icon, 4099, {turnco_dial_x, turnco_dial_y}, {0, 0}, 0x3},
    {ElementKind::Icon, 4101, {turnco_flag_x, turnco_flag_y}, {0, 0}, 0x40000003},
    {ElementKind::Needle, 4100, {turnco_pivot_x, turnco_pivot_y}, {turnco_symbol_pivot_x, turnco_symbol_pivot_y}, 0x83},
    {ElementKind::Slider, 4098, {turnco_ball_x, turnco_ball_y}, {0, 0}, 0x83},
    {ElementKind::Icon, 4102, {turnco_band_x, turnco_band_y}, {0, 0}, 0x3},
    {ElementKind::Icon, 4104, {0, 0}, {0, 0}, 0x40000007},
    {ElementKind::Icon, 4101, {turnco_flag_x, turnco_flag_y}, {0, 0}, 0x40000007},
    {ElementKind::Needle, 4105, {turnco_pivot_x, turnco_pivot_y}, {turnco_symbol_pivot_x, turnco_symbol_pivot_y}, 0x40000087},
    {ElementKind::Slider, 4098, {turnco_ball_x, turnco_ball_y}, {0, 0}, 0x40000083},
    {ElementKind::Icon, 4106, {turnco_band_x, turnco_band_y}, {0, 0}, 0x40000007},
    {ElementKind::Icon, 4097, {turnco_patch_x, turnco_patch_y}, {0, 0}, 0x3},
};

// This formats chain indices for failure messages, with a space before each one. An empty list
// gives an empty string.
std::string indices_text(const std::vector<size_t>& indices)
{
    std::string text;
    for (size_t index : indices)
        text += " " + std::to_string(index);
    return text;
}

class TurncoGauge : public GaugeTest {
protected:
    TurncoGauge() : GaugeTest(MODULE_FILE, "turnco") {}

    void set(uint32_t token, double value) { host.vars().set(token, value); }

    // Chain indices whose hidden flag is clear.
    std::vector<size_t> shown() const
    {
        std::vector<size_t> out;
        for (size_t i = 0; i < placement->chain.size(); ++i)
            if ((placement->chain[i]->image_flags & hidden) == 0)
                out.push_back(i);
        return out;
    }

    // Every element's image flags with the hidden flag taken out.
    std::vector<uint32_t> flags_without_hidden() const
    {
        std::vector<uint32_t> out;
        for (const Element* e : placement->chain)
            out.push_back(e->image_flags & ~hidden);
        return out;
    }

    // Per-element values and angles, indexed like the chain and refreshed by run_frame.
    const ElementState& state(size_t index) const { return placement->states[index]; }
};

// --- Records ---

TEST_F(TurncoGauge, LinkageHeaderAndMouseListAreThoseOfA700GaugeWithoutClicks)
{
    expect_lone_gauge_linkage(linkage, imports, header, PanelHost::services());
    expect_700_header(header, "turnco", 38);

    expect_empty_mouse_list(header->mouse);
}

TEST_F(TurncoGauge, ChainHoldsTheTwelveElementsAsStored)
{
    // This is the chain as the module stores it, before any frame runs. It is compared entry by
    // entry with the table above, and each icon is also checked for a fixed image.
    const std::vector<Element*> chain = stored_chain();
    ASSERT_EQ(chain.size(), std::size(stored_chain_table));
    for (size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE("chain index " + std::to_string(i));
        expect_stored_element(*chain[i], stored_chain_table[i], header, nullptr);
        if (chain[i]->kind == ElementKind::Icon)
            expect_fixed_icon(*chain[i]);
    }
    // The patch ends the chain, so nothing is linked after it.
    EXPECT_EQ(chain[11]->successors, nullptr);

    // Both symbols share one table, callback and rate limit.
    const auto* unlit = reinterpret_cast<const ElementNeedle*>(chain[unlit_symbol]);
    const auto* lit = reinterpret_cast<const ElementNeedle*>(chain[lit_symbol]);
    EXPECT_EQ(unlit->table, lit->table);
    EXPECT_NE(unlit->callback, nullptr);
    EXPECT_EQ(unlit->callback, lit->callback);
    for (const ElementNeedle* n : {unlit, lit}) {
        // Both records name token 61, yet the shared callback looks up token 79, so this field
        // does not decide what the symbol shows.
        EXPECT_EQ(n->source.token, 61u);
        // A limit of 6 matches the six-degree-per-frame steps checked in the swing test.
        EXPECT_EQ(n->rate_limit, 6);
        EXPECT_EQ(n->variable_callback, nullptr);
        EXPECT_EQ(n->words[0] | n->words[1], 0u);
        ASSERT_EQ(n->table_rows, turnco_table_points.size());
        for (size_t row = 0; row < turnco_table_points.size(); ++row) {
            SCOPED_TRACE("row " + std::to_string(row + 1));
            EXPECT_EQ(n->table[row].x, turnco_table_points[row].x);
            EXPECT_EQ(n->table[row].y, turnco_table_points[row].y);
            EXPECT_EQ(n->table[row].value, turnco_table_points[row].value);
            // The stored rows carry no angle. The host computes angles in its own copy,
            // placement->needle_tables.
            EXPECT_EQ(n->table[row].angle, 0.0);
        }
    }

    // Both balls: x from the token itself, y from the height callback.
    const auto* unlit_slider = reinterpret_cast<const ElementSlider*>(chain[unlit_ball]);
    const auto* lit_slider = reinterpret_cast<const ElementSlider*>(chain[lit_ball]);
    EXPECT_NE(unlit_slider->y.callback, nullptr);
    EXPECT_EQ(unlit_slider->y.callback, lit_slider->y.callback);
    // The ball's height uses its own routine, not the symbol's fold.
    EXPECT_NE(unlit_slider->y.callback, unlit->callback);
    for (const ElementSlider* s : {unlit_slider, lit_slider}) {
        EXPECT_EQ(s->x.source.token, 69u);
        EXPECT_EQ(s->x.scale, turnco_ball_step_x);
        EXPECT_EQ(s->x.callback, nullptr);
        EXPECT_EQ(s->y.source.token, 0u);
        EXPECT_EQ(s->y.scale, turnco_ball_step_y);
    }
}

// --- The symbol ---

struct FoldCase {
    double turn;
    double shown;
};

TEST_F(TurncoGauge, TurnIsFoldedIntoTheSymbolsRangeInWholeDegrees)
{
    const FoldCase cases[] = {
        {0, 0},       {45, 45},      {46, 45},          {178, 45},      {179, 45},  {180, 45},
        {181, -45},   {314, -45},    {315, -45},        {316, -44},     {359, -1},  {359.9, -1},
        {44.9, 44},   {-10, -10},    {360, 360},        {-0.5, 0},      {720, 720},
        // Beyond a whole number's reach: the truncation gives 0, or the low 32 bits.
        {nan, 0},     {inf, 0},      {-inf, 0},         {1e20, 0},      {-1e300, 0},
        {4294967296.0 + 30.0, 30},   {4294967296.0 + 330.0, -30},       {2147483648.0, -2147483648.0},
    };
    set(power, 1);
    start();
    for (double light : {0.0, 1.0}) {
        set(panel_lights, light);
        for (const FoldCase& c : cases) {
            SCOPED_TRACE("turn " + std::to_string(c.turn) + (light != 0.0 ? ", lit" : ", unlit"));
            set(turn_rate, c.turn);
            run_frame();
            // Both symbols get the value whichever set is showing, so a hidden symbol never lags
            // behind once it is revealed.
            EXPECT_EQ(state(unlit_symbol).value, c.shown);
            EXPECT_EQ(state(lit_symbol).value, c.shown);
        }
    }
}

// Power counts when its truncated low 32 bits are nonzero. So 0.7, -0.7, NaN, infinity and 2^32
// all leave the wings level, while -1, 2 and 2^32 + 1 all power the symbol.
TEST_F(TurncoGauge, WithoutPowerTheSymbolIsWingsLevel)
{
    struct PowerCase {
        double power;
        double shown; // with the turn at 30
    };
    const PowerCase cases[] = {{1, 30}, {0, 0}, {0.7, 0}, {-1, 30}, {-0.7, 0}, {2, 30}, {nan, 0}, {inf, 0},
                               {4294967296.0, 0}, {4294967297.0, 30}};
    set(turn_rate, 30);
    start();
    for (const PowerCase& c : cases) {
        SCOPED_TRACE("power " + std::to_string(c.power));
        set(power, c.power);
        run_frame();
        EXPECT_EQ(state(unlit_symbol).value, c.shown);
        EXPECT_EQ(state(lit_symbol).value, c.shown);
    }
}

TEST_F(TurncoGauge, SymbolSwingsFromWingsLevelAtMostSixDegreesAFrame)
{
    set(power, 1);
    set(panel_lights, 1);
    set(turn_rate, 330);
    start();
    // The host's copy of the table, with the angles it computed.
    const std::vector<NonlinearityTable>& table = placement->needle_tables[lit_symbol];
    const auto rows = static_cast<uint32_t>(table.size());
    // A turn of 330 folds to -30. Level and banked are the host's table angles for 0 and -30.
    const double level = table_angle(table.data(), rows, 0.0);
    const double banked = table_angle(table.data(), rows, -30.0);
    // A gap of more than 12 degrees makes the first two frames take full six-degree steps before
    // the symbol arrives.
    ASSERT_GT(banked - level, 12.0);

    // Two full steps, then the rest of the way.
    std::vector<double> angles;
    for (int i = 0; i < 4; ++i) {
        run_frame();
        // The value jumps to -30 on the first frame, and only the angle follows at the rate limit.
        EXPECT_EQ(state(lit_symbol).value, -30.0);
        angles.push_back(state(lit_symbol).angle);
    }
    EXPECT_NEAR(angles[0], level + 6.0, 1e-9);
    EXPECT_NEAR(angles[1], level + 12.0, 1e-9);
    EXPECT_NEAR(angles[2], banked, 1e-9);
    EXPECT_NEAR(angles[3], banked, 1e-9);
    // The hidden unlit symbol reaches the same angle, because it is stepped as well.
    EXPECT_NEAR(state(unlit_symbol).angle, banked, 1e-9);

    // Power lost: the symbol swings back to wings level the same way.
    set(power, 0);
    run_frame();
    EXPECT_EQ(state(lit_symbol).value, 0.0);
    // Losing power sets the value to 0 at once, and the angle moves back one six-degree step.
    EXPECT_NEAR(state(lit_symbol).angle, banked - 6.0, 1e-9);
    // Three frames had already covered the whole gap at no more than 18 degrees, so four steps of
    // 6 back are surely enough.
    for (int i = 0; i < 3; ++i)
        run_frame();
    EXPECT_NEAR(state(lit_symbol).angle, level, 1e-9);
}

// --- The ball ---

TEST_F(TurncoGauge, BallMovesWithTheDeflectionAndRisesByItsWholeUnits)
{
    struct BallCase {
        double deflection;
        double x;      // the x axis value: the token itself
        double y;      // the height callback's value
        double dx, dy; // pixels on the face
    };
    // The x value is the deflection itself, and y is -|trunc(deflection)|. The face offsets apply
    // the scales 0.7 and 0.05. For example, -127.5 gives x = -127.5, which is -89.25 px, and y =
    // -127, which is -6.35 px. Both ±2^31 keep low 32 bits of -2^31, so both rise by the same
    // amount, and 1e20 and -inf give no rise.
    const BallCase cases[] = {
        {0, 0, 0, 0, 0},
        {20, 20, -20, 14, -1},
        {-20, -20, -20, -14, -1},
        {0.9, 0.9, 0, 0.63, 0},
        {-0.9, -0.9, 0, -0.63, 0},
        {127, 127, -127, 88.9, -6.35},
        {-127.5, -127.5, -127, -89.25, -6.35},
        {2147483648.0, 2147483648.0, -2147483648.0, 2147483648.0 * 0.7, -2147483648.0 * 0.05},
        {-2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0 * 0.7, -2147483648.0 * 0.05},
        {1e20, 1e20, 0, 1e20 * 0.7, 0},
        {-inf, -inf, 0, -inf, 0},
    };
    start();
    // The ball follows the deflection whatever the lights and power are, in both sets.
    for (double light : {0.0, 1.0}) {
        for (double supply : {0.0, 1.0}) {
            set(panel_lights, light);
            set(power, supply);
            for (const BallCase& c : cases) {
                SCOPED_TRACE("deflection " + std::to_string(c.deflection) + ", light " + std::to_string(light) +
                             ", power " + std::to_string(supply));
                set(turn_ball, c.deflection);
                run_frame();
                for (size_t index : {unlit_ball, lit_ball}) {
                    const auto* slider = reinterpret_cast<const ElementSlider*>(placement->chain[index]);
                    EXPECT_EQ(state(index).x, c.x) << index;
                    EXPECT_EQ(state(index).y, c.y) << index;
                    // These are double-equality checks, because multiplying by the scale may round
                    // in the last bit.
                    EXPECT_DOUBLE_EQ(state(index).x * slider->x.scale, c.dx) << index;
                    EXPECT_DOUBLE_EQ(state(index).y * slider->y.scale, c.dy) << index;
                }
            }
        }
    }
}

TEST_F(TurncoGauge, BallHeightOfATokenThatIsNotANumberIsLevel)
{
    start();
    set(turn_ball, nan);
    run_frame();
    // The x value passes NaN through, while the height routine turns NaN into a level ball.
    EXPECT_TRUE(std::isnan(state(unlit_ball).x));
    EXPECT_EQ(state(unlit_ball).y, 0.0);
}

// --- Visibility ---

TEST_F(TurncoGauge, LightsAndPowerChooseTheSetAndTheFlag)
{
    struct ShowCase {
        double light;
        double power;
        std::vector<size_t> shown;
    };
    // The case (0) and the patch (11) always show. The unlit set is 1 and 3 to 5, and the lit set
    // is 6 and 8 to 10. Each set adds its own flag, 2 or 7, only when unpowered.
    const std::vector<size_t> unlit_powered = {0, 1, 3, 4, 5, 11};
    const std::vector<size_t> unlit_unpowered = {0, 1, 2, 3, 4, 5, 11};
    const std::vector<size_t> lit_powered = {0, 6, 8, 9, 10, 11};
    const std::vector<size_t> lit_unpowered = {0, 6, 7, 8, 9, 10, 11};
    // In sequence, so that each case has to undo the one before: power lost while lit
    // shows the lit flag only, lights switched off while unpowered the unlit flag only.
    const ShowCase cases[] = {
        {1, 1, lit_powered},       {1, 0, lit_unpowered},    {0, 0, unlit_unpowered}, {0, 1, unlit_powered},
        {0.5, 0.7, lit_unpowered}, {-0.0, -1, unlit_powered}, {-3, 1, lit_powered},   {0, 0.7, unlit_unpowered},
        {1e-300, 5, lit_powered},  {nan, 1, lit_powered},     {0, nan, unlit_unpowered},
    };
    set(turn_rate, 20);
    start();
    for (const ShowCase& c : cases) {
        SCOPED_TRACE("light " + std::to_string(c.light) + ", power " + std::to_string(c.power));
        set(panel_lights, c.light);
        set(power, c.power);
        // Switching again with the same values leaves the same picture.
        for (int repeat = 0; repeat < 2; ++repeat) {
            run_frame();
            EXPECT_EQ(shown(), c.shown) << indices_text(shown());
            // Only the hidden flag ever changes.
            std::vector<uint32_t> stored;
            for (const StoredElement& e : stored_chain_table)
                stored.push_back(e.image_flags & ~hidden);
            // Apart from the hidden bit, every flag keeps its stored value.
            EXPECT_EQ(flags_without_hidden(), stored);
        }
    }
}

TEST_F(TurncoGauge, BeforeTheFirstPreUpdateTheUnlitSetShowsWithoutFlagAndTheSymbolIsLevel)
{
    set(power, 1);
    set(panel_lights, 1);
    set(turn_rate, 30);
    start();
    // No pre-update has run yet, so the lights are ignored and the stored visibility holds.
    EXPECT_EQ(shown(), (std::vector<size_t>{0, 1, 3, 4, 5, 11})) << indices_text(shown());
    // The power the callbacks read is the one the latest pre-update left: none yet.
    Element* symbol = placement->chain[unlit_symbol];
    // Calling the callback directly returns 0 here, even with turn 30 set, because the power it
    // checks has not been read yet.
    EXPECT_EQ(reinterpret_cast<ElementNeedle*>(symbol)->callback(symbol), 0.0);
    run_frame();
    // A single frame, which runs the pre-update, makes the lit symbol follow the turn.
    EXPECT_EQ(state(lit_symbol).value, 30.0);
}

// The tokens of the variables looked up, in order.
std::vector<uint32_t> tokens_of(const std::vector<const ModuleVar*>& variables)
{
    std::vector<uint32_t> tokens;
    for (const ModuleVar* variable : variables)
        tokens.push_back(variable->token);
    return tokens;
}

TEST_F(TurncoGauge, RoutinesLookUpTheirOwnTokensJustBeforeReadingThem)
{
    start();
    // The flags are captured before the recording services are installed, so they can be compared
    // after the unknown codes run.
    const std::vector<uint32_t> stored_flags = flags();
    use_recording_services();
    // These are the values the recording services return for each token that is looked up.
    recorded.tokens = {{panel_lights, 1.0}, {power, 1.0}, {turn_rate, 300.0}, {turn_ball, -12.5}};

    // Only the pre-update code does anything; every other code returns at once.
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 0x106u, 0xffffffffu})
        header->gauge_callback(header, code, 0xdeadbeef);
    // None of these codes calls any service, and the flags afterwards show that no element changed
    // either.
    EXPECT_EQ(recorded.services(), std::vector<std::string>{});
    for (size_t i = 0; i < placement->chain.size(); ++i)
        EXPECT_EQ(placement->chain[i]->image_flags, stored_flags[i]) << i;

    header->gauge_callback(header, service_pre_update, 0xdeadbeef);
    // The pre-update looks up the lights and then the power, and reads no turn or ball token.
    EXPECT_EQ(tokens_of(recorded.lookups()), (std::vector<uint32_t>{10, 773}));
    // With both lights and power at 1, the pre-update shows the lit set without its flag.
    EXPECT_EQ(shown(), (std::vector<size_t>{0, 6, 8, 9, 10, 11})) << indices_text(shown());

    // Clearing the calls isolates the lookups made by the next routine alone.
    recorded.calls.clear();
    Element* symbol = placement->chain[lit_symbol];
    // A turn of 300 folds to 300 - 360 = -60, which is then floored at -45.
    EXPECT_EQ(reinterpret_cast<ElementNeedle*>(symbol)->callback(symbol), -45.0);
    EXPECT_EQ(tokens_of(recorded.lookups()), (std::vector<uint32_t>{79}));

    recorded.calls.clear();
    Element* ball = placement->chain[lit_ball];
    // A deflection of -12.5 truncates to -12, and the routine returns -|-12| = -12.
    EXPECT_EQ(reinterpret_cast<ElementSlider*>(ball)->y.callback(ball), -12.0);
    EXPECT_EQ(tokens_of(recorded.lookups()), (std::vector<uint32_t>{69}));
}

} // namespace
