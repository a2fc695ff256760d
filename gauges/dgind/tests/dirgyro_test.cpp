// The directional gyro's records and routines, run through the panel host core
// against the built native module. Each test loads the module afresh, so its records
// and its offset start as stored.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "dirgyro_geometry.h"
#include "gauge_renderer.h"
#include "gauge_test.h"
#include "record_checks.h"
#include "surface.h"

namespace {

constexpr uint32_t hidden = image_flag_hidden;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

constexpr uint32_t panel_lights = 10;
constexpr uint32_t heading = 84;
const std::string named_variable = "dir_gyro_offset";

// Image flags of chain indices 0 to 7 as stored, and after the switch.
constexpr uint32_t stored_flags[] = {0x3, 0x87 | hidden, 0x83, 0x7 | hidden, 0x83, 0x7 | hidden, 0x3, 0x3};
constexpr uint32_t lit_flags[] = {0x3, 0x87, 0x83 | hidden, 0x7, 0x83, 0x7, 0x3 | hidden, 0x3};
constexpr uint32_t unlit_flags[] = {0x3, 0x87 | hidden, 0x83, 0x7 | hidden, 0x83, 0x7 | hidden, 0x3, 0x3};

constexpr size_t lit_card = 1;
constexpr size_t unlit_card = 2;
constexpr size_t knob = 4;

// Face points on the two halves of the knob.
constexpr PixelPoint knob_left = {dirgyro_knob_x - 13, dirgyro_knob_y};
constexpr PixelPoint knob_right = {dirgyro_knob_x + 12, dirgyro_knob_y};

class DirgyroGauge : public GaugeTest {
protected:
    DirgyroGauge() : GaugeTest(MODULE_FILE, "dirgyro") {}

    // Clicks the knob's right half (up) or left half (down) `clicks` times.
    void click(PixelPoint half, int clicks)
    {
        for (int i = 0; i < clicks; ++i)
            host.press(*placement, half, 0);
    }

    double card_angle() const { return placement->states[unlit_card].rotation; }
    double offset() const { return placement->states[knob].value; }
    int32_t named() const { return *host.named().at(named_variable); }
};

// --- Records ---

TEST_F(DirgyroGauge, LinkageNamesTheOneGaugeAndOneEmptyRoutineForStartAndRelease)
{
    expect_lone_gauge_linkage(linkage, imports, header, PanelHost::services());
}

TEST_F(DirgyroGauge, HeaderAndMouseListSplitTheKnobIntoDownAndUpHalves)
{
    expect_700_header(header, "dirgyro", 38);

    const StoredMouseRecord rows[] = {
        {MouseRectKind::Parent, {0, 0, 0, 0}, -1, 0},
        {MouseRectKind::Child, {4, 226, 25, 50}, 2, 0x20200000},
        {MouseRectKind::Child, {29, 226, 25, 50}, 1, 0x20200000},
        {MouseRectKind::EndOfParent, {0, 0, 0, 0}, -1, 0},
        {MouseRectKind::EndOfList, {0, 0, 0, 0}, -1, 0},
    };
    const MouseRectList* mouse = header->mouse;
    expect_mouse_records(mouse, rows);
    ASSERT_NE(mouse, nullptr);
    EXPECT_NE(mouse[1].function, mouse[2].function);
}

TEST_F(DirgyroGauge, ChainIsCaseCardsBezelKnobPlatesAndPatch)
{
    const StoredChainElement expected[] = {
        {{.kind = ElementKind::StaticImage, .bitmap_id = 4096, .image_flags = 0x3}, false},
        {{.kind = ElementKind::Sprite, .bitmap_id = 4105, .offset = {dirgyro_card_centre_x, dirgyro_card_centre_y}, .image_flags = 0x40000087}, true},
        {{.kind = ElementKind::Sprite, .bitmap_id = 4102, .offset = {dirgyro_card_centre_x, dirgyro_card_centre_y}, .image_flags = 0x83}, true},
        {{.kind = ElementKind::Icon, .bitmap_id = 4112, .image_flags = 0x40000007}, false},
        {{.kind = ElementKind::Needle, .bitmap_id = 4109, .position = {dirgyro_knob_x, dirgyro_knob_y},
          .offset = {dirgyro_knob_pivot_x, dirgyro_knob_pivot_y}, .image_flags = 0x83}, false},
        {{.kind = ElementKind::Icon, .bitmap_id = 4114, .position = {dirgyro_plate_x, dirgyro_plate_y}, .image_flags = 0x40000007}, false},
        {{.kind = ElementKind::Icon, .bitmap_id = 4099, .position = {dirgyro_plate_x, dirgyro_plate_y}, .image_flags = 0x3}, false},
        {{.kind = ElementKind::Icon, .bitmap_id = 4116, .position = {dirgyro_patch_x, dirgyro_patch_y}, .image_flags = 0x3}, false},
    };
    // Only the two cards carry the failure list.
    const std::vector<Element*> chain = stored_chain();
    expect_stored_chain(chain, expected, header, {.key = 11, .action = 1});
    ASSERT_EQ(chain.size(), std::size(expected));

    // Both cards turn by the same callback, times -1, and move along neither axis.
    const auto* lit = reinterpret_cast<const ElementSprite*>(chain[lit_card]);
    const auto* unlit = reinterpret_cast<const ElementSprite*>(chain[unlit_card]);
    EXPECT_NE(lit->rotation.callback, nullptr);
    for (const ElementSprite* card : {lit, unlit}) {
        EXPECT_EQ(card->texture_scale[0], 1.0f);
        EXPECT_EQ(card->texture_scale[1], 1.0f);
        EXPECT_EQ(card->rotation.callback, lit->rotation.callback);
        EXPECT_EQ(card->rotation.scale, -1.0);
        for (const ElementAxis* axis : {&card->x, &card->y, &card->rotation})
            EXPECT_EQ(axis->source.token, 0u);
        for (const ElementAxis* axis : {&card->x, &card->y}) {
            EXPECT_EQ(axis->scale, 0.0);
            EXPECT_EQ(axis->callback, nullptr);
        }
    }

    const auto* knob_needle = reinterpret_cast<const ElementNeedle*>(chain[knob]);
    EXPECT_EQ(knob_needle->source.token, 0u);
    EXPECT_EQ(knob_needle->table, nullptr);
    EXPECT_EQ(knob_needle->table_rows, 0u);
    EXPECT_EQ(knob_needle->rate_limit, 0);
    EXPECT_NE(knob_needle->callback, nullptr);
    EXPECT_EQ(knob_needle->variable_callback, nullptr);
    EXPECT_EQ(knob_needle->words[0] | knob_needle->words[1], 0u);

    for (size_t i : {3, 5, 6, 7}) {
        SCOPED_TRACE("chain index " + std::to_string(i));
        expect_fixed_icon(*chain[i]);
    }
}

TEST_F(DirgyroGauge, UnlitSetIsShownUntilTheFirstUpdate)
{
    host.vars().set(panel_lights, 1.0);
    start();
    EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(stored_flags), std::end(stored_flags)));
}

// --- Card angle and named variable ---

struct CardCase {
    double heading;
    int offset_clicks; // up if positive, down if negative, from 0
    double card_angle;
    int32_t named;
};

TEST_F(DirgyroGauge, CardAngleAndNamedValueFollowHeadingAndOffset)
{
    const CardCase cases[] = {
        {0.0, 0, 359.0, 359},
        {90.0, 0, 269.0, 269},
        {359.0, 0, 0.0, 0},
        {359.5, 0, 359.5, 359},     // -0.5 wraps up; the whole number truncates
        {0.0, -1, 358.0, 358},      // offset 359: 718 wraps down once
        {0.0, 1, 360.0, 360},       // exactly 360 is not wrapped to 0
        {10.7, 0, 359.0 - 10.7, 348}, // 348.3
        {360.0, 0, 359.0, 359},     // -1 wraps up
        {180.0, 45, 224.0, 224},
        {359.9, 1, 1.0 + (359.0 - 359.9), 0},
        // Outside one turn the angle wraps once only, and the named value takes the
        // low 32 bits of its whole number.
        {5e9, 0, (359.0 - 5e9) + 360.0, -705031985},
        {-1e10, 0, (359.0 + 1e10) - 360.0, 1410065407},
        // Not a number, infinite or beyond the 64-bit range: the whole number is 0.
        {nan, 0, nan, 0},
        {inf, 0, -inf, 0},
        {-inf, 0, inf, 0},
        {1e300, 0, -1e300, 0},
        {-1e300, 0, 1e300, 0},
    };
    host.register_named(named_variable);
    start();
    int offset_now = 0;
    for (const CardCase& c : cases) {
        SCOPED_TRACE("heading " + std::to_string(c.heading) + ", offset clicks " + std::to_string(c.offset_clicks));
        // Back to offset 0 the short way, then to the case's offset.
        click(offset_now > 0 ? knob_left : knob_right, std::abs(offset_now));
        click(c.offset_clicks > 0 ? knob_right : knob_left, std::abs(c.offset_clicks));
        offset_now = c.offset_clicks;
        host.vars().set(heading, c.heading);
        run_frame();

        if (std::isnan(c.card_angle))
            EXPECT_TRUE(std::isnan(card_angle())) << card_angle();
        else
            EXPECT_EQ(card_angle(), c.card_angle) << std::hexfloat << card_angle();
        EXPECT_EQ(std::bit_cast<uint64_t>(placement->states[lit_card].rotation), std::bit_cast<uint64_t>(card_angle()));
        EXPECT_EQ(named(), c.named);
    }
}

// --- The offset knob ---

TEST_F(DirgyroGauge, KnobStepsTheOffsetOneDegreeAndWrapsBothWays)
{
    struct Step {
        PixelPoint half;
        int clicks;
        double offset;
    };
    const Step steps[] = {
        {knob_left, 1, 359.0},  // 0 down: 359
        {knob_right, 1, 0.0},   // 359 up: 0
        {knob_right, 1, 1.0},
        {knob_left, 2, 359.0},
        {knob_left, 1, 358.0},
        {knob_right, 1, 359.0}, // 358 up: 359
        {knob_right, 361, 0.0}, // a whole turn and one more
    };
    start();
    for (const Step& step : steps) {
        SCOPED_TRACE("to " + std::to_string(step.offset));
        click(step.half, step.clicks);
        run_frame();
        EXPECT_EQ(offset(), step.offset);
        // The knob turns by the offset in degrees.
        EXPECT_EQ(placement->states[knob].angle, step.offset);
    }
}

TEST_F(DirgyroGauge, HeldKnobRepeatsAndTheCardFollowsAtTheNextUpdate)
{
    host.register_named(named_variable);
    host.vars().set(heading, 100.0);
    start();
    run_frame();
    ASSERT_EQ(card_angle(), 259.0);

    // A press, then repeats 6 frames later and every 2 frames after while held.
    host.press(*placement, knob_right, 12);
    EXPECT_EQ(card_angle(), 259.0);
    run_frame();
    EXPECT_EQ(offset(), 1.0);
    EXPECT_EQ(card_angle(), 260.0);
    EXPECT_EQ(named(), 260);
    for (int i = 0; i < 14; ++i)
        run_frame();
    // Repeats at frames 6, 8 and 10 of the hold that began after frame 0.
    EXPECT_EQ(offset(), 4.0);
    EXPECT_EQ(named(), 263);
}

TEST_F(DirgyroGauge, MouseFunctionsIgnoreTheirArgumentsAndReturnZero)
{
    start();
    PixelPoint far = {1000, -1000};
    EXPECT_EQ(header->mouse[1].function(&far, 0), 0);
    EXPECT_EQ(header->mouse[2].function(nullptr, 0xffffffff), 0);
    EXPECT_EQ(header->mouse[2].function(nullptr, 0), 0);
    run_frame();
    EXPECT_EQ(offset(), 1.0);
}

// --- Binding the named variable ---

TEST_F(DirgyroGauge, WithoutTheNameRegisteredTheGaugeWorksAndWritesNothing)
{
    host.register_named("other_variable");
    host.vars().set(heading, 10.7);
    start();
    for (int i = 0; i < 3; ++i)
        run_frame();
    EXPECT_EQ(host.named().count(named_variable), 0u);
    EXPECT_EQ(*host.named().at("other_variable"), 0);
    EXPECT_EQ(card_angle(), 359.0 - 10.7);
}

TEST_F(DirgyroGauge, NothingIsWrittenBeforeBindingAndWritesStartOnceBound)
{
    host.register_named(named_variable);
    host.vars().set(heading, 10.7);
    // A pre-update before any pre-initialise computes the angle but writes nothing.
    header->gauge_callback(header, service_pre_update, 0);
    EXPECT_EQ(named(), 0);
    start();
    EXPECT_EQ(named(), 0);
    run_frame();
    EXPECT_EQ(named(), 348);
}

TEST_F(DirgyroGauge, EveryPreInitialiseBindsAgain)
{
    std::vector<ServiceCall> calls;
    host.log_service_calls(&calls);
    host.vars().set(heading, 10.7);
    start();
    run_frame();
    EXPECT_TRUE(host.named().empty());

    // The name registered later: the next pre-initialise binds it.
    host.register_named(named_variable);
    run_frame();
    EXPECT_EQ(named(), 0);
    header->gauge_callback(header, service_pre_initialize, 0);
    run_frame();
    EXPECT_EQ(named(), 348);
    host.log_service_calls(nullptr);

    std::vector<std::string> bindings;
    for (const ServiceCall& call : calls)
        if (call.service == "initialize_variable_by_name")
            bindings.push_back(call.detail);
    EXPECT_EQ(bindings, (std::vector<std::string>{named_variable, named_variable}));
}

TEST_F(DirgyroGauge, OtherServiceCodesDoNothing)
{
    host.register_named(named_variable);
    host.vars().set(heading, 10.7);
    host.vars().set(panel_lights, 1.0);
    start();
    std::vector<ServiceCall> calls;
    host.log_service_calls(&calls);
    for (uint32_t code : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 0x104u, 0x106u, 0xffffffffu})
        header->gauge_callback(header, code, 0xdeadbeef);
    host.log_service_calls(nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(flags(), std::vector<uint32_t>(std::begin(stored_flags), std::end(stored_flags)));
    EXPECT_EQ(named(), 0);
}

// --- Lighting and failure ---

TEST_F(DirgyroGauge, OnlyExactlyOneLightsTheGauge)
{
    struct LightCase {
        double light;
        bool lit;
    };
    // Alternating, so that each case has to undo the one before.
    const LightCase cases[] = {
        {1.0, true}, {0.0, false}, {1.0, true}, {2.0, false}, {1.0, true}, {0.999, false},
        {1.0, true}, {nan, false}, {1.0, true}, {-1.0, false}, {1.0, true}, {std::nextafter(1.0, 2.0), false},
    };
    start();
    for (const LightCase& c : cases) {
        SCOPED_TRACE("light " + std::to_string(c.light));
        host.vars().set(panel_lights, c.light);
        const uint32_t* want = c.lit ? lit_flags : unlit_flags;
        for (int repeat = 0; repeat < 2; ++repeat) {
            run_frame();
            EXPECT_EQ(flags(), std::vector<uint32_t>(want, want + 8)) << flags_text(flags());
        }
    }
}

TEST_F(DirgyroGauge, FailureElevenFreezesTheCardsOnly)
{
    host.register_named(named_variable);
    host.vars().set(heading, 90.0);
    start();
    run_frame();
    ASSERT_EQ(card_angle(), 269.0);

    host.fail(11);
    host.vars().set(heading, 180.0);
    click(knob_right, 1);
    run_frame();
    EXPECT_EQ(placement->states[lit_card].rotation, 269.0);
    EXPECT_EQ(placement->states[unlit_card].rotation, 269.0);
    // The gauge callback still computes and publishes; the knob still turns.
    EXPECT_EQ(named(), 180);
    EXPECT_EQ(offset(), 1.0);

    host.repair(11);
    run_frame();
    EXPECT_EQ(card_angle(), 180.0);
}

// --- The drawn card ---

// The brightest red channel within three pixels of a face point.
int brightest_near(cairo_surface_t* surface, double x, double y)
{
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int brightest = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const int px = static_cast<int>(std::floor(x)) + dx;
            const int py = static_cast<int>(std::floor(y)) + dy;
            const uint32_t argb = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(py) * stride)[px];
            brightest = std::max(brightest, static_cast<int>((argb >> 16) & 0xff));
        }
    return brightest;
}

TEST_F(DirgyroGauge, DrawnCardShowsTheHeadingUnderTheTopIndex)
{
    // Where the card's letters run, about the card's centre, at a screen angle
    // clockwise from straight up.
    auto letter_point = [](double angle) {
        const double r = dirgyro_outer_letter_radius;
        const double a = angle * std::numbers::pi / 180.0;
        return std::pair{dirgyro_card_centre_x + 0.5 + r * std::sin(a), dirgyro_card_centre_y + 0.5 - r * std::cos(a)};
    };
    struct Look {
        double heading;
        double marked;   // a letter lies here
        double unmarked; // the card between two letters
    };
    // North under the index, then 15 degrees right: north moves 15 degrees left.
    const Look looks[] = {{0.0, 0.0, 15.0}, {0.0, 90.0, 345.0}, {15.0, 345.0, 0.0}, {15.0, 75.0, 90.0}};
    start();
    GaugeRenderer renderer;
    for (const Look& look : looks) {
        SCOPED_TRACE("heading " + std::to_string(look.heading));
        host.vars().set(heading, look.heading);
        run_frame();
        const PixelSize face = placement->face_size();
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, face.width, face.height));
        ContextPtr context = make_context(surface.get());
        ASSERT_TRUE(renderer.draw_gauge(context.get(), *placement).ok());
        const auto [mx, my] = letter_point(look.marked);
        const auto [ux, uy] = letter_point(look.unmarked);
        EXPECT_GE(brightest_near(surface.get(), mx, my), 200) << "at " << look.marked;
        EXPECT_LE(brightest_near(surface.get(), ux, uy), 90) << "at " << look.unmarked;
    }
}

} // namespace
