// The vertical speed indicator's records and routines, run through the panel host
// core against the built native module. Each test loads the module afresh, so its
// records start as stored.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "gauge_test.h"
#include "record_checks.h"
#include "vsi_geometry.h"

namespace {

// Short alias so that the expected flag tables read as the stored value with the hidden bit added.
constexpr uint32_t hidden = image_flag_hidden;
// NaN and infinity are fed both as vertical speed and as panel light: vsi_needle_value sends NaN
// to the bottom end, and vsi_lit counts a NaN light as dark.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Image flags of chain indices 0 to 4 as stored, and after the switch.
constexpr uint32_t stored_flags[] = {0x3, 0x7, 0x87, 0x3, 0x83};
// Lit look: the lit dial and needle (indices 1 and 2) keep their stored flags and the unlit pair
// (3 and 4) gains the hidden bit; the bezel at index 0 is never touched by the switch.
constexpr uint32_t lit_flags[] = {0x3, 0x7, 0x87, 0x3 | hidden, 0x83 | hidden};
// Dark look: the reverse of lit_flags, with the lit pair hidden and the unlit pair as stored.
constexpr uint32_t dark_flags[] = {0x3, 0x7 | hidden, 0x87 | hidden, 0x3, 0x83};

// Token 10 is the one vsi_light looks up, and token 65 is both needles' source token.
constexpr uint32_t panel_lights = 10;
constexpr uint32_t vertical_speed = 65;


// The direction from the needles' pivot to a face point, in the host's
// degrees (0 right, clockwise), within [0, 360).
double bearing(int32_t x, int32_t y)
{
    // Face y grows downward, so atan2 turns clockwise as the host does. Example: row 4 at (31,
    // 176) from the pivot (177, 177) gives atan2(-1, -146), about -179.6, which becomes about
    // 180.4, nine o'clock.
    const double angle = std::atan2(y - double{vsi_pivot_y}, x - double{vsi_pivot_x}) * 180.0 / std::numbers::pi;
    return angle < 0.0 ? angle + 360.0 : angle;
}

// Folds any angle the host reports into [0, 360) so it compares with bearing; fmod keeps the
// dividend's sign, so -90 becomes -90 and then 270.
double normalised(double angle)
{
    const double turned = std::fmod(angle, 360.0);
    return turned < 0.0 ? turned + 360.0 : turned;
}

// Each test loads the "vsi" gauge from the built module afresh, so every record starts as
// vsind.cpp stores it.
class VsiGauge : public GaugeTest {
protected:
    VsiGauge() : GaugeTest(MODULE_FILE, "vsi") {}

    // Only chain indices 2 and 4 hold needles; the cast is the same view vsi_needle_value takes of
    // its element.
    ElementNeedle* needle(size_t index) const { return element<ElementNeedle>(index); }
};

// --- Records ---

TEST_F(VsiGauge, LinkageNamesTheOneGaugeAndOneEmptyRoutineForStartAndRelease)
{
    // Start and release both name module_init in vsind.cpp's Linkage.
    expect_lone_gauge_linkage(linkage, imports, header, PanelHost::services());
}

TEST_F(VsiGauge, HeaderIsThe700FormWithAnEmptyMouseList)
{
    // 38 is the default width in millimetres set in vsi_header.
    expect_700_header(header, "vsi", 38);

    expect_empty_mouse_list(header->mouse);
}

TEST_F(VsiGauge, ChainIsBezelThenLitDialAndNeedleThenUnlitDialAndNeedle)
{
    // Mirrors vsind.cpp's five elements in chain order, with the same bitmap ids, positions and
    // image flags.
    const StoredChainElement expected[] = {
        {{.kind = ElementKind::StaticImage, .bitmap_id = 4096, .image_flags = 0x3}, true},
        {{.kind = ElementKind::Icon, .bitmap_id = 4112, .position = {vsi_dial_x, vsi_dial_y}, .image_flags = 0x7}, true},
        {{.kind = ElementKind::Needle, .bitmap_id = 4128, .position = {vsi_pivot_x, vsi_pivot_y},
          .offset = {vsi_needle_pivot_x, vsi_needle_pivot_y}, .image_flags = 0x87}, true},
        {{.kind = ElementKind::Icon, .bitmap_id = 4101, .position = {vsi_dial_x, vsi_dial_y}, .image_flags = 0x3}, true},
        {{.kind = ElementKind::Needle, .bitmap_id = 4117, .position = {vsi_pivot_x, vsi_pivot_y},
          .offset = {vsi_needle_pivot_x, vsi_needle_pivot_y}, .image_flags = 0x83}, true},
    };
    const std::vector<Element*> chain = stored_chain();
    // The single failure entry before the terminator in vsi_failures, which all five elements
    // share.
    expect_stored_chain(chain, expected, header, {.key = 20, .action = 2});
    ASSERT_EQ(chain.size(), std::size(expected));
    // Indices 1 and 3 are the two dials, the chain's only icons.
    for (size_t i : {1, 3}) {
        SCOPED_TRACE("chain index " + std::to_string(i));
        expect_fixed_icon(*chain[i]);
    }
}

TEST_F(VsiGauge, EachNeedleHasItsOwnCopyOfTheTable)
{
    const std::vector<Element*> chain = stored_chain();
    ASSERT_EQ(chain.size(), 5u);
    const auto* lit = reinterpret_cast<const ElementNeedle*>(chain[2]);
    const auto* unlit = reinterpret_cast<const ElementNeedle*>(chain[4]);
    // The tables must differ because the host writes angles into the rows, while both needles
    // share vsi_needle_value.
    EXPECT_NE(lit->table, unlit->table);
    EXPECT_NE(lit->callback, nullptr);
    EXPECT_EQ(lit->callback, unlit->callback);
    for (const ElementNeedle* n : {lit, unlit}) {
        EXPECT_EQ(n->source.token, 65u);
        EXPECT_EQ(n->source.value, 0.0);
        EXPECT_EQ(n->rate_limit, 0);
        EXPECT_EQ(n->variable_callback, nullptr);
        EXPECT_EQ(n->words[0] | n->words[1], 0u);
        ASSERT_EQ(n->table_rows, vsi_table_points.size());
        for (size_t row = 0; row < vsi_table_points.size(); ++row) {
            SCOPED_TRACE("row " + std::to_string(row + 1));
            EXPECT_EQ(n->table[row].x, vsi_table_points[row].x);
            EXPECT_EQ(n->table[row].y, vsi_table_points[row].y);
            EXPECT_EQ(n->table[row].value, vsi_table_points[row].value);
            // Angles start at zero and are only filled in by the host, which is why each needle
            // needs its own table.
            EXPECT_EQ(n->table[row].angle, 0.0);
        }
    }
}

TEST_F(VsiGauge, AllFiveAreShownUntilTheFirstUpdate)
{
    // Start sends the pre-initialise code, which the gauge ignores.
    host.vars().set(panel_lights, 1.0);
    // The light is on, yet the flags stay as stored: the callback acts only on service_pre_update.
    start();
    EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(stored_flags), std::end(stored_flags)));
}

// --- Needle values ---

struct NeedleCase {
    const char* what;
    double source;
    // stored is the source times the factor, written back unclamped; shown is the clamped value
    // the callback returns.
    double stored; // what the needle's source value holds afterwards
    double shown;
};

TEST_F(VsiGauge, NeedlesShowFeetPerMinuteKeptWithinTheTable)
{
    // Example: 2600 times 0.7689468503937007 is 1999.26..., within 2000, so both agree; 2601 gives
    // 2000.03..., shown as 2000. NaN fails the greater-than test and takes the isnan branch to
    // -2000; infinity times the factor stays infinite and is shown as 2000.
    const NeedleCase cases[] = {
        {"level", 0.0, 0.0, 0.0},
        {"just under the top", 2600.0, 1999.2618110236217, 1999.2618110236217},
        {"just over the top", 2601.0, 2000.0307578740155, 2000.0},
        {"just under the bottom", -2601.0, -2000.0307578740155, -2000.0},
        {"twice the top", 5200.0, 3998.5236220472434, 2000.0},
        {"not a number", nan, nan, -2000.0},
        {"infinite climb", inf, inf, 2000.0},
        {"infinite descent", -inf, -inf, -2000.0},
    };
    start();
    for (const NeedleCase& c : cases) {
        // Both lights are tried because both needles convert their source whichever of them is
        // hidden.
        for (double light : {0.0, 1.0}) {
            SCOPED_TRACE(std::string(c.what) + (light != 0.0 ? ", lit" : ", dark"));
            host.vars().set(vertical_speed, c.source);
            host.vars().set(panel_lights, light);
            // A second frame shows the source is converted afresh, not again.
            for (int repeat = 0; repeat < 2; ++repeat) {
                // Were the written-back value scaled again, the second frame would store about
                // 1537 for a source of 2600 instead of 1999.26.
                run_frame();
                for (size_t index : {2, 4}) {
                    SCOPED_TRACE("chain index " + std::to_string(index));
                    const double shown = placement->states[index].value;
                    const double stored = needle(index)->source.value;
                    // Comparing bits rather than values catches a sign difference such as -0.0
                    // against 0.0.
                    EXPECT_EQ(std::bit_cast<uint64_t>(shown), std::bit_cast<uint64_t>(c.shown)) << std::hexfloat << shown;
                    // NaN never equals itself, so a NaN expectation is checked with isnan.
                    if (std::isnan(c.stored))
                        EXPECT_TRUE(std::isnan(stored)) << stored;
                    else
                        EXPECT_EQ(stored, c.stored) << std::hexfloat << stored;
                }
            }
        }
    }
}

TEST_F(VsiGauge, FactorIsTheNearestFloatToFeetPerMinute)
{
    // 256 units: one metre per second.
    start();
    host.vars().set(vertical_speed, 256.0);
    run_frame();
    // The bit pattern is the one vsind.cpp's static_assert pins for its factor; the product is
    // compared exactly, and the next check ties it to 60 / 0.3048 feet per minute per metre per
    // second.
    const double expected = 256.0 * std::bit_cast<double>(uint64_t{0x3FE89B366CD9B366});
    EXPECT_EQ(needle(2)->source.value, expected) << std::hexfloat << needle(2)->source.value;
    EXPECT_NEAR(expected, 60.0 / 0.3048, 1e-9);
}

TEST_F(VsiGauge, NeedlePointsAtTheTableRowOfItsValue)
{
    struct Aim {
        double source;
        TablePoint row;
    };
    // Level flight, nine o'clock, and sources past the table's ends.
    const Aim aims[] = {
        {0.0, vsi_table_points[4]},
        {5200.0, vsi_table_points[8]},
        {-5200.0, vsi_table_points[0]},
        {nan, vsi_table_points[0]},
        {inf, vsi_table_points[8]},
    };
    start();
    for (const Aim& aim : aims) {
        SCOPED_TRACE("source " + std::to_string(aim.source));
        host.vars().set(vertical_speed, aim.source);
        run_frame();
        for (size_t index : {2, 4})
            EXPECT_NEAR(normalised(placement->states[index].angle), bearing(aim.row.x, aim.row.y), 1e-9) << index;
    }
}

// --- Lighting switch ---

TEST_F(VsiGauge, PanelLightsSwitchBetweenTheLitAndTheUnlitSet)
{
    struct LightCase {
        double light;
        bool lit;
    };
    // Alternating, so that each case has to undo the one before.
    const LightCase cases[] = {
        {0.0, false}, {1.0, true}, {-0.0, false}, {-3.5, true}, {nan, false},
        {inf, true},  {0.0, false}, {std::numeric_limits<double>::denorm_min(), true},
    };
    start();
    for (const LightCase& c : cases) {
        // std::to_string prints the smallest denormal as zero and -0.0 with a minus sign, so only
        // the expected look tells those cases apart in a failure.
        SCOPED_TRACE("light " + std::to_string(c.light) + (std::signbit(c.light) ? " (negative)" : ""));
        host.vars().set(panel_lights, c.light);
        const uint32_t* want = c.lit ? lit_flags : dark_flags;
        // Switching again with the same light leaves the same picture.
        for (int repeat = 0; repeat < 2; ++repeat) {
            run_frame();
            EXPECT_EQ(flags(), std::vector<uint32_t>(want, want + 5)) << flags_text(flags());
        }
    }
}

// The gauge callback called directly, with the recording services in the host's place.
class VsiCallback : public VsiGauge {
protected:
    void SetUp() override
    {
        VsiGauge::SetUp();
        if (HasFatalFailure())
            return;
        // The module is started through the host first, then the recording services take the
        // host's place for the direct calls.
        start();
        use_recording_services();
    }

    // vsi_gauge_callback leaves its third argument unnamed, so any value serves.
    void call(uint32_t code) { header->gauge_callback(header, code, 0xdeadbeef); }
    // The value the recorded lookup of token 10 will hand back to the gauge.
    void set_light(double light) { recorded.tokens[panel_lights] = light; }
    // Every call but the light's lookups.
    std::vector<std::string> other_calls() const
    {
        std::vector<std::string> names = recorded.services();
        std::erase(names, "variable_lookup");
        return names;
    }
};

TEST_F(VsiCallback, OtherServiceCodesChangeNothingAndLookNothingUp)
{
    set_light(1.0);
    call(service_pre_update);
    // A first pre-update puts the gauge into the lit look; the calls list is then cleared so that
    // only the codes below are counted.
    ASSERT_EQ(flags(), std::vector<uint32_t>(std::begin(lit_flags), std::end(lit_flags)));
    recorded.calls.clear();

    set_light(0.0);
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 0x106u, 0xffffffffu}) {
        SCOPED_TRACE("code " + std::to_string(code));
        call(code);
        EXPECT_TRUE(recorded.lookups().empty());
        // With the light now off, any code that acted would have switched to the dark look.
        EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(lit_flags), std::end(lit_flags)));
    }
    EXPECT_EQ(other_calls(), std::vector<std::string>{});
}

TEST_F(VsiCallback, PreUpdateLooksUpTheLightOnceAndActsOnThatValue)
{
    set_light(0.0);
    call(service_pre_update);
    // One lookup per pre-update, of token 10.
    ASSERT_EQ(recorded.lookups().size(), 1u);
    EXPECT_EQ(recorded.lookups()[0]->token, 10u);
    EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(dark_flags), std::end(dark_flags)));

    // The same record each time, refreshed before it is read.
    set_light(-3.5);
    call(service_pre_update);
    ASSERT_EQ(recorded.lookups().size(), 2u);
    // The same record, vsi_light, is passed each time, so its value must be refreshed by the
    // lookup before the switch reads it.
    EXPECT_EQ(recorded.lookups()[1], recorded.lookups()[0]);
    EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(lit_flags), std::end(lit_flags)));
    EXPECT_EQ(other_calls(), std::vector<std::string>{});
}

TEST_F(VsiCallback, SwitchWorksOnTheChainOfTheHeaderItIsGiven)
{
    // A chain of five elements of its own: the switch reaches it from this header's root.
    Element elements[5] = {};
    // Each element but the last gets a two-slot successor list whose null second slot ends it; the
    // last keeps a null successors pointer.
    Element* successors[4][2] = {};
    for (int i = 0; i < 4; ++i) {
        successors[i][0] = &elements[i + 1];
        elements[i].successors = successors[i];
    }
    // 0x10 has no hidden bit, so clearing it leaves 0x10 unchanged and setting it shows up as an
    // added bit.
    for (Element& e : elements)
        e.image_flags = 0x10;
    // Null-terminated like vsi_elements.
    Element* list[] = {&elements[0], nullptr};
    GaugeHeader other = {.version = 700, .name = "other", .elements = list};

    set_light(1.0);
    header->gauge_callback(&other, service_pre_update, 0);
    EXPECT_EQ(elements[0].image_flags, 0x10u);
    EXPECT_EQ(elements[1].image_flags, 0x10u);
    EXPECT_EQ(elements[2].image_flags, 0x10u);
    EXPECT_EQ(elements[3].image_flags, 0x10u | hidden);
    EXPECT_EQ(elements[4].image_flags, 0x10u | hidden);
    // The gauge's own chain is untouched.
    EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(stored_flags), std::end(stored_flags)));
}

} // namespace
