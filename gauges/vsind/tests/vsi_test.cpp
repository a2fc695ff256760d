// The vertical speed indicator's records and routines, run through the panel host
// core against the built native module. Each test loads the module afresh, so its
// records start as stored.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "panel_host.h"
#include "record_checks.h"

namespace {

constexpr uint32_t hidden = image_flag_hidden;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Image flags of chain indices 0 to 4 as stored, and after the switch.
constexpr uint32_t stored_flags[] = {0x3, 0x7, 0x87, 0x3, 0x83};
constexpr uint32_t lit_flags[] = {0x3, 0x7, 0x87, 0x3 | hidden, 0x83 | hidden};
constexpr uint32_t dark_flags[] = {0x3, 0x7 | hidden, 0x87 | hidden, 0x3, 0x83};

constexpr uint32_t panel_lights = 10;
constexpr uint32_t vertical_speed = 65;

struct TableRow {
    int32_t x;
    int32_t y;
    double value;
};

const TableRow needle_table[] = {
    {323, 195, -2000}, {291, 226, -1500}, {221, 314, -1000}, {102, 304, -500}, {31, 176, 0},
    {102, 48, 500},    {221, 33, 1000},   {291, 79, 1500},   {323, 145, 2000},
};

// The direction from the needles' pivot (177, 177) to a face point, in the host's
// degrees (0 right, clockwise), within [0, 360).
double bearing(int32_t x, int32_t y)
{
    const double angle = std::atan2(y - 177.0, x - 177.0) * 180.0 / std::numbers::pi;
    return angle < 0.0 ? angle + 360.0 : angle;
}

double normalised(double angle)
{
    const double turned = std::fmod(angle, 360.0);
    return turned < 0.0 ? turned + 360.0 : turned;
}

std::string flags_text(const std::vector<uint32_t>& flags)
{
    std::string text;
    char hex[16];
    for (uint32_t f : flags) {
        std::snprintf(hex, sizeof hex, " 0x%x", f);
        text += hex;
    }
    return text;
}

class VsiGauge : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto loaded = host.load_module(NATIVE_MODULE);
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        module = loaded.value();
        auto placed = host.place(*module, "vsi");
        ASSERT_TRUE(placed.ok()) << placed.error().message;
        placement = placed.value();
        header = placement->header;
        header700 = reinterpret_cast<GaugeHeader700*>(header);
    }

    void start()
    {
        const Status started = host.start(*placement);
        ASSERT_TRUE(started.ok()) << started.error().message;
    }

    void run_frame()
    {
        host.begin_frame(frame++);
        host.apply_due_key_events();
        const Status ran = host.run_frame(*placement);
        ASSERT_TRUE(ran.ok()) << ran.error().message;
    }

    // The stored records, walked from the root before the host has installed them.
    std::vector<Element*> stored_chain() const
    {
        std::vector<Element*> chain;
        for (Element* e = gauge_root(header); e != nullptr && chain.size() < 16; e = element_next(e))
            chain.push_back(e);
        return chain;
    }

    std::vector<uint32_t> flags() const
    {
        std::vector<uint32_t> out;
        for (const Element* e : placement->chain)
            out.push_back(e->image_flags);
        return out;
    }

    ElementNeedle* needle(size_t index) const { return reinterpret_cast<ElementNeedle*>(placement->chain[index]); }

    PanelHost host;
    LoadedModule* module = nullptr;
    Placement* placement = nullptr;
    GaugeHeader* header = nullptr;
    GaugeHeader700* header700 = nullptr;
    int64_t frame = 0;
};

// --- Records ---

TEST_F(VsiGauge, LinkageNamesTheOneGaugeAndOneEmptyRoutineForStartAndRelease)
{
    const LinkageHead* linkage = module->file().linkage();
    EXPECT_EQ(linkage->module_id, 19u);
    ASSERT_NE(linkage->start, nullptr);
    EXPECT_EQ(linkage->start, linkage->release);
    EXPECT_EQ(linkage->reserved[0] | linkage->reserved[1] | linkage->reserved[2], 0u);
    EXPECT_EQ(linkage_gauge_table(linkage)[0], header);
    EXPECT_EQ(linkage_gauge_table(linkage)[1], nullptr);
    const ImportEntry* imports = module->file().import_table();
    EXPECT_EQ(imports[0].id, 15u);
    EXPECT_EQ(imports[0].pointer, PanelHost::services());
    EXPECT_EQ(imports[1].id, 0u);
    EXPECT_EQ(imports[1].pointer, nullptr);
}

TEST_F(VsiGauge, HeaderIsThe700FormWithAnEmptyMouseList)
{
    EXPECT_EQ(header->version, 700u);
    EXPECT_STREQ(header->name, "vsi");
    EXPECT_EQ(header->elements[1], nullptr);
    EXPECT_EQ(header->default_width_mm, 38u);
    EXPECT_EQ(header->default_height_mm, 0u);
    EXPECT_NE(header->gauge_callback, nullptr);
    EXPECT_EQ(header700->flags, 0u);
    EXPECT_EQ(header700->user_area, nullptr);
    for (uint32_t word : header700->reserved)
        EXPECT_EQ(word, 0u);

    const MouseRectList* mouse = header->mouse;
    ASSERT_NE(mouse, nullptr);
    const MouseRectKind kinds[] = {MouseRectKind::Parent, MouseRectKind::EndOfParent, MouseRectKind::EndOfList};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE("mouse record " + std::to_string(i));
        EXPECT_EQ(mouse[i].kind, kinds[i]);
        EXPECT_EQ(mouse[i].box.x | mouse[i].box.y | mouse[i].box.width | mouse[i].box.height, 0);
        EXPECT_EQ(mouse[i].cursor, -1);
        EXPECT_EQ(mouse[i].help_id, 0u);
        EXPECT_EQ(mouse[i].event_mask, 0u);
        EXPECT_EQ(mouse[i].function, nullptr);
    }
}

TEST_F(VsiGauge, ChainIsBezelThenLitDialAndNeedleThenUnlitDialAndNeedle)
{
    const StoredElement expected[] = {
        {ElementKind::StaticImage, 4096, {0, 0}, {0, 0}, 0x3},
        {ElementKind::Icon, 4112, {25, 23}, {0, 0}, 0x7},
        {ElementKind::Needle, 4128, {177, 177}, {52, 9}, 0x87},
        {ElementKind::Icon, 4101, {25, 23}, {0, 0}, 0x3},
        {ElementKind::Needle, 4117, {177, 177}, {52, 9}, 0x83},
    };
    const std::vector<Element*> chain = stored_chain();
    ASSERT_EQ(chain.size(), std::size(expected));
    const FailureList* failures = chain[0]->failures;
    ASSERT_NE(failures, nullptr);
    EXPECT_EQ(failures[0].key, 20u);
    EXPECT_EQ(failures[0].action, 2u);
    EXPECT_EQ(failures[1].key, 0u);
    EXPECT_EQ(failures[1].action, 0u);

    for (size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE("chain index " + std::to_string(i));
        expect_stored_element(*chain[i], expected[i], header, failures);
    }
    EXPECT_EQ(chain[4]->successors, nullptr);

    for (size_t i : {1, 3}) {
        const auto* icon = reinterpret_cast<const ElementIcon*>(chain[i]);
        EXPECT_EQ(icon->icon_count, 1u) << i;
        EXPECT_EQ(icon->source.token, 0u) << i;
        EXPECT_EQ(icon->callback, nullptr) << i;
    }
}

TEST_F(VsiGauge, EachNeedleHasItsOwnCopyOfTheTable)
{
    const std::vector<Element*> chain = stored_chain();
    ASSERT_EQ(chain.size(), 5u);
    const auto* lit = reinterpret_cast<const ElementNeedle*>(chain[2]);
    const auto* unlit = reinterpret_cast<const ElementNeedle*>(chain[4]);
    EXPECT_NE(lit->table, unlit->table);
    EXPECT_NE(lit->callback, nullptr);
    EXPECT_EQ(lit->callback, unlit->callback);
    for (const ElementNeedle* n : {lit, unlit}) {
        EXPECT_EQ(n->source.token, 65u);
        EXPECT_EQ(n->source.value, 0.0);
        EXPECT_EQ(n->rate_limit, 0);
        EXPECT_EQ(n->variable_callback, nullptr);
        EXPECT_EQ(n->words[0] | n->words[1], 0u);
        ASSERT_EQ(n->table_rows, std::size(needle_table));
        for (size_t row = 0; row < std::size(needle_table); ++row) {
            SCOPED_TRACE("row " + std::to_string(row + 1));
            EXPECT_EQ(n->table[row].x, needle_table[row].x);
            EXPECT_EQ(n->table[row].y, needle_table[row].y);
            EXPECT_EQ(n->table[row].value, needle_table[row].value);
            EXPECT_EQ(n->table[row].angle, 0.0);
        }
    }
}

TEST_F(VsiGauge, AllFiveAreShownUntilTheFirstUpdate)
{
    // Start sends the pre-initialise code, which the gauge ignores.
    host.vars().set(panel_lights, 1.0);
    start();
    EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(stored_flags), std::end(stored_flags)));
}

// --- Needle values ---

struct NeedleCase {
    const char* what;
    double source;
    double stored; // what the needle's source value holds afterwards
    double shown;
};

TEST_F(VsiGauge, NeedlesShowFeetPerMinuteKeptWithinTheTable)
{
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
        for (double light : {0.0, 1.0}) {
            SCOPED_TRACE(std::string(c.what) + (light != 0.0 ? ", lit" : ", dark"));
            host.vars().set(vertical_speed, c.source);
            host.vars().set(panel_lights, light);
            // A second frame shows the source is converted afresh, not again.
            for (int repeat = 0; repeat < 2; ++repeat) {
                run_frame();
                for (size_t index : {2, 4}) {
                    SCOPED_TRACE("chain index " + std::to_string(index));
                    const double shown = placement->states[index].value;
                    const double stored = needle(index)->source.value;
                    EXPECT_EQ(std::bit_cast<uint64_t>(shown), std::bit_cast<uint64_t>(c.shown)) << std::hexfloat << shown;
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
    const double expected = 256.0 * std::bit_cast<double>(uint64_t{0x3FE89B366CD9B366});
    EXPECT_EQ(needle(2)->source.value, expected) << std::hexfloat << needle(2)->source.value;
    EXPECT_NEAR(expected, 60.0 / 0.3048, 1e-9);
}

TEST_F(VsiGauge, NeedlePointsAtTheTableRowOfItsValue)
{
    struct Aim {
        double source;
        TableRow row;
    };
    // Level flight, nine o'clock, and sources past the table's ends.
    const Aim aims[] = {
        {0.0, needle_table[4]},
        {5200.0, needle_table[8]},
        {-5200.0, needle_table[0]},
        {nan, needle_table[0]},
        {inf, needle_table[8]},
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

// A services table that records every lookup and fills the light with a set value.
struct RecordedLookup {
    uint32_t token;
    const ModuleVar* variable;
};
std::vector<RecordedLookup> recorded_lookups;
std::vector<std::string> recorded_other_calls;
double recorded_light = 0.0;

PanelServices recording_services = {
    .element_list_query = [](Element*) -> uint32_t { recorded_other_calls.push_back("query"); return 1; },
    .element_list_install = [](Element*, uint32_t) -> uint32_t { recorded_other_calls.push_back("install"); return 1; },
    .element_list_initialize = [](Element*) -> uint32_t { recorded_other_calls.push_back("initialize"); return 1; },
    .element_list_update = [](Element*) -> uint32_t { recorded_other_calls.push_back("update"); return 1; },
    .element_list_generate = [](Element*, uint32_t) -> uint32_t { recorded_other_calls.push_back("generate"); return 1; },
    .element_list_draw = [](Element*) -> uint32_t { recorded_other_calls.push_back("draw"); return 1; },
    .element_list_kill = [](Element*) -> uint32_t { recorded_other_calls.push_back("kill"); return 1; },
    .mouse_list_install = [](MouseRectList*, GaugeHeader*, PixelSize*) -> uint32_t {
        recorded_other_calls.push_back("mouse install");
        return 1;
    },
    .mouse_list_register = [](MouseRectList*, GaugeHeader*) -> uint32_t {
        recorded_other_calls.push_back("mouse register");
        return 1;
    },
    .mouse_list_unregister = [](MouseRectList*, GaugeHeader*) -> uint32_t {
        recorded_other_calls.push_back("mouse unregister");
        return 1;
    },
    .trigger_key_event = [](uint32_t, uint32_t) -> uint32_t { recorded_other_calls.push_back("key event"); return 1; },
    .variable_initialize = [](ModuleVar*) -> uint32_t { recorded_other_calls.push_back("variable initialize"); return 1; },
    .initialize_variable_by_name = [](ModuleVar*, const char*) -> uint32_t {
        recorded_other_calls.push_back("variable by name");
        return 1;
    },
    .variable_lookup = [](ModuleVar* variable) -> uint32_t {
        recorded_lookups.push_back({variable->token, variable});
        variable->value = recorded_light;
        return 1;
    },
};

// The gauge callback called directly, with the recording table in the host's place.
class VsiCallback : public VsiGauge {
protected:
    void SetUp() override
    {
        VsiGauge::SetUp();
        if (HasFatalFailure())
            return;
        start();
        recorded_lookups.clear();
        recorded_other_calls.clear();
        imports = module->file().import_table();
        imports[0].pointer = &recording_services;
    }

    void TearDown() override
    {
        if (imports != nullptr)
            imports[0].pointer = PanelHost::services();
    }

    void call(uint32_t code) { header->gauge_callback(header, code, 0xdeadbeef); }

    ImportEntry* imports = nullptr;
};

TEST_F(VsiCallback, OtherServiceCodesChangeNothingAndLookNothingUp)
{
    recorded_light = 1.0;
    call(service_pre_update);
    ASSERT_EQ(flags(), std::vector<uint32_t>(std::begin(lit_flags), std::end(lit_flags)));
    recorded_lookups.clear();

    recorded_light = 0.0;
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 0x106u, 0xffffffffu}) {
        SCOPED_TRACE("code " + std::to_string(code));
        call(code);
        EXPECT_TRUE(recorded_lookups.empty());
        EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(lit_flags), std::end(lit_flags)));
    }
    EXPECT_TRUE(recorded_other_calls.empty());
}

TEST_F(VsiCallback, PreUpdateLooksUpTheLightOnceAndActsOnThatValue)
{
    recorded_light = 0.0;
    call(service_pre_update);
    ASSERT_EQ(recorded_lookups.size(), 1u);
    EXPECT_EQ(recorded_lookups[0].token, 10u);
    EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(dark_flags), std::end(dark_flags)));

    // The same record each time, refreshed before it is read.
    recorded_light = -3.5;
    call(service_pre_update);
    ASSERT_EQ(recorded_lookups.size(), 2u);
    EXPECT_EQ(recorded_lookups[1].variable, recorded_lookups[0].variable);
    EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(lit_flags), std::end(lit_flags)));
    EXPECT_TRUE(recorded_other_calls.empty());
}

TEST_F(VsiCallback, SwitchWorksOnTheChainOfTheHeaderItIsGiven)
{
    // A chain of five elements of its own: the switch reaches it from this header's root.
    Element elements[5] = {};
    Element* successors[4][2] = {};
    for (int i = 0; i < 4; ++i) {
        successors[i][0] = &elements[i + 1];
        elements[i].successors = successors[i];
    }
    for (Element& e : elements)
        e.image_flags = 0x10;
    Element* list[] = {&elements[0], nullptr};
    GaugeHeader other = {.version = 700, .name = "other", .elements = list};

    recorded_light = 1.0;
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
