// Both course deviation indicators run by the panel host core against the built
// native module: what they show and hide, the course control, the readout, the bar
// values and the order of their calls into the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cdi_geometry.h"
#include "cdi_host.h"

namespace {

// Token values that no real reading would give, used to check how the gauges convert inputs.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// This models how the expectations read a token as an integer. A finite value with magnitude under
// 9.2e18 is truncated toward zero to 64 bits, and its low 32 bits are then taken as signed.
// Anything else becomes 0. For example, 1e10 becomes 10000000000, whose low 32 bits are
// 1410065408. Likewise 0.7 becomes 0, 1.99 becomes 1, and NaN or infinity become 0.
int32_t truncated(double value)
{
    return std::isfinite(value) && std::fabs(value) < 9.2e18 ? static_cast<int32_t>(static_cast<uint32_t>(
                                                                   static_cast<uint64_t>(static_cast<int64_t>(value))))
                                                             : 0;
}

// --- Visibility ---

// What one case of a gauge callback shows and hides, by chain index.
struct Switch {
    // Chain indices to show, then indices to hide, applied in that order.
    std::vector<uint32_t> shown;
    std::vector<uint32_t> hidden;
};

// The elements of one set that the receiver's tokens decide; 0 where a gauge has none.
struct TokenDecided {
    // Chain indices. Index 0 is the bezel, which no token ever decides, so a gs_flag of 0 safely
    // means the gauge has no glideslope flag.
    uint32_t nav_flag;
    uint32_t gs_flag;
    uint32_t from;
    uint32_t to;
};

// The receiver tokens a gauge reads, what each power and light case shows and hides, and which
// flags and TO/FROM icons the tokens then decide in the lit and unlit sets.
struct VisibilityRules {
    uint32_t nav_token;
    uint32_t gs_token;
    uint32_t to_from_token;
    Switch powered_lit;
    Switch powered_unlit;
    Switch unpowered_lit;
    Switch unpowered_other;
    TokenDecided lit;
    TokenDecided unlit;
};

// cdiva reads no glideslope token. When powered and lit, it shows card 2, face 3, index 7 and bar
// 8, and hides the whole second set. The readouts at 4 and 12 are never switched.
const VisibilityRules cdiva_rules = {
    .nav_token = 58,
    .gs_token = 0,
    .to_from_token = 52,
    .powered_lit = {{2, 3, 7, 8}, {10, 11, 13, 14, 15, 16, 17}},
    .powered_unlit = {{10, 11, 15, 16}, {3, 4, 5, 6, 7, 8, 9}},
    .unpowered_lit = {{9}, {5, 6, 13, 14, 17}},
    .unpowered_other = {{17}, {5, 6, 9, 13, 14}},
    .lit = {.nav_flag = 9, .gs_flag = 0, .from = 5, .to = 6},
    .unlit = {.nav_flag = 17, .gs_flag = 0, .from = 13, .to = 14},
};

// cdivg's sets are shifted by its two extra elements: the glideslope bar at 9 and 19, and the
// glideslope flag at 11 and 21.
const VisibilityRules cdivg_rules = {
    .nav_token = 49,
    .gs_token = 44,
    .to_from_token = 43,
    .powered_lit = {{2, 3, 7, 8, 9}, {12, 13, 15, 16, 17, 18, 19, 20, 21}},
    .powered_unlit = {{12, 13, 17, 18, 19}, {3, 4, 5, 6, 7, 8, 9, 10, 11}},
    .unpowered_lit = {{10, 11}, {5, 6, 15, 16, 20, 21}},
    .unpowered_other = {{20, 21}, {5, 6, 10, 11, 15, 16}},
    .lit = {.nav_flag = 10, .gs_flag = 11, .from = 5, .to = 6},
    .unlit = {.nav_flag = 20, .gs_flag = 21, .from = 15, .to = 16},
};

// Indexed by gauge number, like cdi_gauges.
const VisibilityRules* const rules_of[] = {&cdiva_rules, &cdivg_rules};

// One frame's inputs. to_from is 1 for TO and 2 for FROM, and any other value leaves both icons
// hidden.
struct VisibilityStep {
    const char* what;
    double power;
    double light;
    double nav_valid;
    double gs_valid;
    int32_t to_from;
};

// Each step starts from what the step before left, so the sequence also shows what a
// case leaves untouched.
const VisibilityStep visibility_steps[] = {
    {"powered, lit, TO", 1.0, 1.0, 1.0, 1.0, 1},
    {"powered, lit, FROM, NAV flag down, glideslope valid", 1.0, 1.0, 0.0, 1.0, 2},
    {"powered, lit, neither, glideslope flag down", 1.0, 1.0, 1.0, 0.0, 0},
    {"powered, lit, NAV 0.7 truncates to 0", 1.0, 1.0, 0.7, 0.9, 7},
    {"powered, light 2 changes nothing", 1.0, 2.0, 1.0, 1.0, 1},
    {"powered, unlit, FROM", 1.0, 0.0, 1.0, 1.0, 2},
    {"powered, unlit, TO, both flags down", 1.0, 0.0, 0.0, 0.0, 1},
    {"powered, light -1 changes nothing", 1.0, -1.0, 1.0, 1.0, 2},
    {"unpowered after unlit, lights on", 0.0, 1.0, 1.0, 1.0, 1},
    {"unpowered, light 0.5 truncates to 0", 0.0, 0.5, 1.0, 1.0, 1},
    {"power 1.9 counts as powered, lit, TO", 1.9, 1.0, 1.0, 1.0, 1},
    {"power 2.0 counts as unpowered, lit", 2.0, 1.0, 1.0, 1.0, 2},
    {"power not a number is unpowered, light 7", nan, 7.0, 1.0, 1.0, 2},
    {"powered, light 1.99 is lit, FROM", 1.0, 1.99, 1.0, 1.0, 2},
    {"powered, light not a number is unlit", 1.0, nan, 1.0, 0.0, 1},
    {"unpowered, light infinite counts as other", -0.0, inf, 1.0, 1.0, 1},
};

// Shown indices are applied before hidden ones, so an index that appears in both lists ends up
// hidden.
void apply(std::vector<bool>& hidden, const Switch& change)
{
    for (uint32_t index : change.shown)
        hidden[index] = false;
    for (uint32_t index : change.hidden)
        hidden[index] = true;
}

// A flag is hidden while its valid token truncates to nonzero. For example, nav 0.7 becomes 0, so
// the NAV flag shows, and gs 0.9 becomes 0, so the glideslope flag shows too. With to_from 7, both
// TO and FROM are hidden. Steps for cdiva leave the glideslope value unread because gs_flag is 0.
void apply(std::vector<bool>& hidden, const TokenDecided& set, const VisibilityStep& step)
{
    hidden[set.nav_flag] = truncated(step.nav_valid) != 0;
    if (set.gs_flag != 0)
        hidden[set.gs_flag] = truncated(step.gs_valid) != 0;
    hidden[set.to] = step.to_from != 1;
    hidden[set.from] = step.to_from != 2;
}

// What the gauge shows after `step`, from what it showed before.
void expect_visibility(std::vector<bool>& hidden, const VisibilityRules& rules, const VisibilityStep& step)
{
    // Only a power of exactly 1 after truncation counts as powered, so 1.9 is powered while 2.0,
    // -1 and NaN are not. When powered, a light other than 0 or 1 (such as 2, -1 or 7) leaves the
    // picture exactly as the previous step left it. When unpowered, only a light of 1 selects the
    // lit case.
    const int32_t light = truncated(step.light);
    if (truncated(step.power) == 1) {
        if (light == 1) {
            apply(hidden, rules.powered_lit);
            apply(hidden, rules.lit, step);
        } else if (light == 0) {
            apply(hidden, rules.powered_unlit);
            apply(hidden, rules.unlit, step);
        }
    } else {
        apply(hidden, light == 1 ? rules.unpowered_lit : rules.unpowered_other);
    }
}

// Lists the indices that are not hidden, each preceded by a space; for example, " 0 1 4 10 12".
std::string shown_text(const std::vector<bool>& hidden)
{
    std::string text;
    for (size_t i = 0; i < hidden.size(); ++i)
        if (!hidden[i])
            text += " " + std::to_string(i);
    return text;
}

// Names each instantiation after its gauge, so a failure reads cdiva_nb or cdivg_nb instead of 0
// or 1.
std::string gauge_name(const ::testing::TestParamInfo<size_t>& param)
{
    return cdi_gauges[param.param].name;
}

class CdiVisibility : public ::testing::TestWithParam<size_t> {};

TEST_P(CdiVisibility, CallbackShowsTheSetTheLightsAndPowerSelect)
{
    const size_t g = GetParam();
    const VisibilityRules& rules = *rules_of[g];
    CdiHost cdi;
    ASSERT_TRUE(cdi.ready());
    cdi.start();
    // Only cdivg has a glideslope token to set.
    auto set_tokens = [&](const VisibilityStep& step) {
        cdi.host.vars().set(avionics_power, step.power);
        cdi.host.vars().set(panel_lights_nav, step.light);
        cdi.host.vars().set(rules.nav_token, step.nav_valid);
        if (rules.gs_token != 0)
            cdi.host.vars().set(rules.gs_token, step.gs_valid);
        cdi.host.vars().set(rules.to_from_token, step.to_from);
    };

    // Before the first update: the unlit card and both readouts of the two sets.
    const std::vector<bool> stored = cdi.hidden(g);
    // All image flags are taken before any frame, so the loop at the end can prove that only the
    // hidden bit ever moves.
    std::vector<uint32_t> stored_flags;
    for (const Element* element : cdi.gauges[g]->chain)
        stored_flags.push_back(element->image_flags);
    // These are the stored defaults: the bezel, the knob, a readout from each set, and the second
    // set's card (10 on cdiva, 12 on cdivg).
    EXPECT_EQ(shown_text(stored), g == 0 ? " 0 1 4 10 12" : " 0 1 4 12 14");

    // Unpowered from the first update: bezel, knob, unlit card, readouts and the
    // warning flags of the set the lights select; nothing else.
    set_tokens({"unpowered, unlit", 0.0, 0.0, 1.0, 1.0, 1});
    cdi.run_frame();
    EXPECT_EQ(shown_text(cdi.hidden(g)), g == 0 ? " 0 1 4 10 12 17" : " 0 1 4 12 14 20 21");

    // The expectation starts from the picture actually observed and is then carried forward step
    // by step, because each case changes only some of the indices.
    std::vector<bool> expected = cdi.hidden(g);
    for (const VisibilityStep& step : visibility_steps) {
        SCOPED_TRACE(step.what);
        set_tokens(step);
        expect_visibility(expected, rules, step);
        // The same tokens again give the same picture.
        for (int repeat = 0; repeat < 2; ++repeat) {
            cdi.run_frame();
            EXPECT_EQ(shown_text(cdi.hidden(g)), shown_text(expected));
        }
        // Only the hidden flag ever changes.
        for (size_t i = 0; i < stored_flags.size(); ++i)
            EXPECT_EQ(cdi.gauges[g]->chain[i]->image_flags & ~image_flag_hidden, stored_flags[i] & ~image_flag_hidden);
    }
}

INSTANTIATE_TEST_SUITE_P(BothGauges, CdiVisibility, ::testing::Values(0, 1),
                         gauge_name);

// A powered, lit frame shows the first set's card, face, index and bars. An unpowered, unlit frame
// then hides only the TO/FROM icons and flags, and shows the second set's flags (20 and 21). The
// lit elements stay up, and card 12 stays hidden.
TEST(CdiVisibility, LitFaceStaysWithTheUnlitFlagsWhenPowerGoesAfterALitPeriod)
{
    CdiHost cdi;
    ASSERT_TRUE(cdi.ready());
    cdi.start();
    cdi.host.vars().set(avionics_power, 1.0);
    cdi.host.vars().set(panel_lights_nav, 1.0);
    cdi.run_frame();
    cdi.host.vars().set(avionics_power, 0.0);
    cdi.host.vars().set(panel_lights_nav, 0.0);
    cdi.run_frame();
    // cdivg: lit card, face, index and bars stay; the unlit flags come up with them,
    // while the unlit card stays hidden.
    EXPECT_EQ(shown_text(cdi.hidden(1)), " 0 1 2 3 4 7 8 9 14 20 21");
}

// --- Course control and readout ---

enum class Do { HostReports, Frame, Frames, Up, Down, HoldUp, HoldDown, Toggle };

// value holds the course the host reports, or a frame count for Frames and the two hold actions.
// sent lists the courses the gauge's key events carried since the last step. Each is compared as
// its 32-bit pattern.
struct ObsStep {
    Do action;
    double value = 0.0;                  // the host's course, or a number of frames
    std::optional<double> course;        // the gauge's course value after the step
    std::vector<double> sent;            // the courses its key events carried
    const char* readout = nullptr;       // after a frame: both readouts' text
};

ObsStep reports(double course)
{
    return {Do::HostReports, course};
}

ObsStep frame(double course, const char* readout = nullptr)
{
    return {Do::Frame, 0.0, course, {}, readout};
}

ObsStep frames(int count, double course, std::vector<double> sent = {})
{
    return {Do::Frames, static_cast<double>(count), course, std::move(sent)};
}

// A single click moves the course by one degree and sends one key event carrying the new course.
ObsStep up(double course)
{
    return {Do::Up, 0.0, course, {course}};
}

ObsStep down(double course)
{
    return {Do::Down, 0.0, course, {course}};
}

// Pressing sends the first step's event at once. The steps that follow while the button is held
// show up in the Frames step after it.
ObsStep hold_up(int frames_held, double course)
{
    return {Do::HoldUp, static_cast<double>(frames_held), course, {course}};
}

ObsStep hold_down(int frames_held, double course)
{
    return {Do::HoldDown, static_cast<double>(frames_held), course, {course}};
}

// Toggling the readout sends no key event.
ObsStep toggle(double course)
{
    return {Do::Toggle, 0.0, course, {}};
}

struct ObsSequence {
    const char* what;
    std::optional<int64_t> key_delay; // empty: the simulator ignores the key events
    std::vector<ObsStep> steps;
};

// Gives the unsigned 32-bit value of a whole number as a double. For example, -100 becomes
// 4294967196, which is how the gauge's course holds a negative course the host sets.
constexpr double uint32_of(int64_t whole)
{
    return static_cast<double>(static_cast<uint32_t>(whole));
}

// With a delay of 0, the host applies the gauge's key events on the next frame, so the simulator
// follows the knob. Without a delay, the host's own course wins from the second frame on. The
// readouts show "   " until they are clicked. They print the course as a signed 32-bit number cut
// to three characters, so 1e10 gives 1410065408 and "141", and 2147483653 reads as -2147483643 and
// gives "-21".
const ObsSequence obs_sequences[] = {
    {"a fresh gauge reads blank until its readout is clicked; two clicks blank it again",
     0,
     {frame(0, "   "), toggle(0), frame(0, "  0"), toggle(0), frame(0, "   "), toggle(0), frame(0, "  0")}},
    {"one degree up from 359 wraps to 0",
     0,
     {reports(359), toggle(0), frame(359, "359"), up(0), frame(0, "  0"), frame(0, "  0")}},
    {"one degree down from 0 wraps to 359, and back up",
     0,
     {toggle(0), frame(0, "  0"), down(359), frame(359, "359"), down(358), up(359), frame(359, "359")}},
    {"the host's course is truncated toward zero",
     0,
     {toggle(0), reports(359.9), frame(359, "359"), reports(-0.5), frame(0, "  0"), reports(45.99), frame(45, " 45"),
      reports(5), frame(5, "  5")}},
    {"a step outlasts one pre-update the simulator has not caught up with",
     std::nullopt,
     {reports(90), frame(90), up(91), frame(91), frame(90)}},
    {"from the second pre-update on the simulator's course wins",
     std::nullopt,
     {reports(90), frame(90), up(91), reports(200), frame(91), frame(200)}},
    {"two steps before one pre-update: both sent, the second kept",
     std::nullopt,
     {reports(90), frame(90), up(91), up(92), frame(92), frame(90)}},
    {"a held button keeps stepping, through 0 as well",
     0,
     {reports(10), frame(10), hold_up(18, 11), frames(18, 17, {12, 13, 14, 15, 16, 17}), reports(2), frame(2),
      hold_down(18, 1), frames(18, 355, {0, 359, 358, 357, 356, 355})}},
    {"courses the host sets beyond three places are cut to the readout's room",
     0,
     {toggle(0), reports(1000), frame(1000, "100"), reports(-100), frame(uint32_of(-100), "-10"), reports(1e10),
      frame(1410065408, "141"), reports(2147483653.0), frame(2147483653.0, "-21"), reports(-2147483648.0),
      frame(2147483648.0, "-21"), reports(nan), frame(0, "  0"), reports(-inf), frame(0, "  0"), reports(1e300),
      frame(0, "  0"), reports(-999), frame(uint32_of(-999), "-99")}},
    {"steps at the ends of the 32-bit range wrap without overflow",
     std::nullopt,
     {reports(2147483647.0), frame(2147483647.0), up(0), reports(-2147483648.0), frame(0), frame(2147483648.0),
      down(2147483647.0), reports(-1), frame(2147483647.0), frame(uint32_of(-1)), up(0), reports(360), frame(0),
      frame(360), down(359), reports(400), frame(359), frame(400), up(0), reports(-5), frame(0), frame(uint32_of(-5)),
      down(uint32_of(-6))}},
};

class CdiObs : public ::testing::TestWithParam<size_t> {};

TEST_P(CdiObs, KnobReadoutAndSimulatorCourseTogether)
{
    const size_t g = GetParam();
    // The gauge not under test must stay untouched by everything the sequence does.
    const size_t other = 1 - g;
    const CdiGauge& gauge = cdi_gauges[g];
    for (const ObsSequence& sequence : obs_sequences) {
        SCOPED_TRACE(sequence.what);
        // A new host for each sequence starts every sequence from the stored records and a course
        // of 0. It also applies that sequence's key event delay.
        auto cdi = std::make_unique<CdiHost>(HostOptions{.key_event_delay = sequence.key_delay});
        ASSERT_TRUE(cdi->ready());
        cdi->start();
        Placement& placement = *cdi->gauges[g];
        for (size_t s = 0; s < sequence.steps.size(); ++s) {
            const ObsStep& step = sequence.steps[s];
            SCOPED_TRACE("step " + std::to_string(s + 1));
            switch (step.action) {
            case Do::HostReports:
                cdi->host.vars().set(gauge.course_token, step.value);
                break;
            case Do::Frame:
                cdi->run_frame();
                break;
            case Do::Frames:
                for (int i = 0; i < static_cast<int>(step.value); ++i)
                    cdi->run_frame();
                break;
            case Do::Up:
                cdi->host.press(placement, knob_right_half, 0);
                break;
            case Do::Down:
                cdi->host.press(placement, knob_left_half, 0);
                break;
            case Do::HoldUp:
                cdi->host.press(placement, knob_right_half, static_cast<int64_t>(step.value));
                break;
            case Do::HoldDown:
                cdi->host.press(placement, knob_left_half, static_cast<int64_t>(step.value));
                break;
            case Do::Toggle:
                cdi->host.press(placement, readout_box, 0);
                break;
            }
            // The course is read through the knob's callback without a frame, so it shows the
            // gauge's value right after a press as well.
            if (step.course) {
                EXPECT_EQ(cdi->course(g), *step.course);
            }
            std::vector<KeyEvent> expected_events;
            for (double course : step.sent)
                expected_events.push_back({gauge.key_event, static_cast<int32_t>(static_cast<uint32_t>(course))});
            const std::vector<KeyEvent> events = cdi->take_key_events(g);
            ASSERT_EQ(events.size(), expected_events.size());
            for (size_t i = 0; i < events.size(); ++i) {
                EXPECT_EQ(events[i].id, expected_events[i].id) << i;
                EXPECT_EQ(events[i].value, expected_events[i].value) << i;
            }
            // Both readouts carry the same text, so whichever set the lights show gives the same
            // number.
            if (step.readout != nullptr) {
                EXPECT_EQ(cdi->readout(g, gauge.lit_readout), step.readout);
                EXPECT_EQ(cdi->readout(g, gauge.unlit_readout), step.readout);
            }
        }
        // The other gauge kept its own course and readout and sent nothing.
        cdi->run_frame();
        EXPECT_EQ(cdi->course(other), 0.0);
        EXPECT_EQ(cdi->readout(other, cdi_gauges[other].unlit_readout), "   ");
        EXPECT_TRUE(cdi->take_key_events(other).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(BothGauges, CdiObs, ::testing::Values(0, 1),
                         gauge_name);

// Each case runs the readout's callback on a copy of the lit readout element, given a buffer of
// the stated room. When sources[0].value is 0, the callback returns 1 and writes at most that many
// characters plus a terminating zero. For example, 1000 with room for 1 gives "1", room 0 gives
// "", and -2147483648 with room 20 gives all eleven characters. When the value is 2.5, it returns
// 0.
TEST(CdiReadout, WritesAtMostItsCharacterCountAndAZeroWhateverTheCourse)
{
    struct Case {
        double host_course;
        uint32_t chars;
        const char* text;
    };
    const Case cases[] = {
        {359.0, 3, "359"},       {7.0, 3, "  7"},           {1e10, 3, "141"},        {-2147483648.0, 3, "-21"},
        {1000.0, 1, "1"},        {-2147483648.0, 0, ""},    {12345.0, 8, "12345"}, {-2147483648.0, 20, "-2147483648"},
    };
    CdiHost cdi;
    ASSERT_TRUE(cdi.ready());
    cdi.start();
    // Each readout is clicked once, so both show text from now on instead of blanks.
    for (size_t g = 0; g < 2; ++g)
        cdi.host.press(*cdi.gauges[g], readout_box, 0);
    for (const Case& c : cases) {
        for (size_t g = 0; g < 2; ++g) {
            SCOPED_TRACE(std::string(cdi_gauges[g].name) + ", course " + std::to_string(c.host_course) + ", " +
                         std::to_string(c.chars) + " characters");
            cdi.host.vars().set(cdi_gauges[g].course_token, c.host_course);
            cdi.run_frame();
            // A copy of the readout element over a buffer of the given room, guarded.
            auto text = *reinterpret_cast<ElementTextString*>(cdi.gauges[g]->chain[cdi_gauges[g].lit_readout]);
            char buffer[40];
            // Filling with '#' lets the loop below detect any byte written beyond the terminating
            // zero.
            std::memset(buffer, '#', sizeof buffer);
            text.text = buffer;
            text.chars = c.chars;
            text.sources[0].value = 0.0;
            EXPECT_EQ(text.callback(&text.common), 1.0);
            EXPECT_STREQ(buffer, c.text);
            for (size_t i = c.chars + 1; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], '#') << "written past the buffer at " << i;
            text.sources[0].value = 2.5;
            EXPECT_EQ(text.callback(&text.common), 0.0);
        }
    }
}

// --- Deviation and glideslope bars ---

TEST(CdiBars, FollowTheReceiverWhilePoweredAndRestAtZeroOtherwise)
{
    struct Case {
        double power;
        double deviation;
        double shown; // the bar's axis value; the bar moves half a pixel per unit
    };
    // Powered means a power that truncates to 1, so 1.9 counts and 2.0, -1 and NaN do not. While
    // powered, the deviation passes through as given, with no rounding or limit (300 and -0.25
    // stay as they are). Otherwise, every bar rests at 0.
    const Case cases[] = {
        {1.0, 40.0, 40.0},   {1.0, -127.0, -127.0}, {1.0, 300.0, 300.0}, {1.9, -20.0, -20.0},
        {0.0, 80.0, 0.0},    {2.0, 80.0, 0.0},      {-1.0, 80.0, 0.0},   {nan, 80.0, 0.0},
        {1.0, -0.25, -0.25},
    };
    CdiHost cdi;
    ASSERT_TRUE(cdi.ready());
    cdi.start();
    cdi.host.vars().set(panel_lights_nav, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE("power " + std::to_string(c.power) + ", deviation " + std::to_string(c.deviation));
        cdi.host.vars().set(avionics_power, c.power);
        // Both gauges read the same tokens every frame, so one set of values drives all their bars
        // at once.
        cdi.host.vars().set(50, c.deviation);       // NAV1_CDI
        cdi.host.vars().set(40, c.deviation);       // NAV2_CDI
        cdi.host.vars().set(41, c.deviation * 2.0); // NAV2_GLIDESLOPE
        cdi.run_frame();
        // cdiva's deviation bars at 8 and 16 move only in x. cdivg's deviation bars are at 8 and
        // 18, and its glideslope bars at 9 and 19 move only in y, by twice the deviation because
        // token 41 is set to twice.
        for (size_t index : {8, 16}) {
            EXPECT_EQ(cdi.gauges[0]->states[index].x, c.shown) << index;
            EXPECT_EQ(cdi.gauges[0]->states[index].y, 0.0) << index;
        }
        for (size_t index : {8, 18})
            EXPECT_EQ(cdi.gauges[1]->states[index].x, c.shown) << index;
        for (size_t index : {9, 19}) {
            EXPECT_EQ(cdi.gauges[1]->states[index].x, 0.0) << index;
            EXPECT_EQ(cdi.gauges[1]->states[index].y, c.shown * 2.0) << index;
        }
    }
    // -20 units of glideslope stand the bar 10 pixels above its rest.
    cdi.host.vars().set(avionics_power, 1.0);
    cdi.host.vars().set(41, -20.0);
    cdi.run_frame();
    const auto* gs_bar = reinterpret_cast<const ElementSlider*>(cdi.gauges[1]->chain[9]);
    // The rest position plus -20 × 0.5 gives 10 pixels up, which is the direction the glideslope
    // bar moves for negative values.
    EXPECT_EQ(gs_bar->common.position.y + cdi.gauges[1]->states[9].y * gs_bar->y.scale, cdivg_glideslope_bar_y - 10.0);
}

// --- Calls into the host ---

// The tokens of the variables a frame looked up, and its other calls by name.
std::vector<std::string> calls_of(const std::vector<ServiceCall>& calls)
{
    // Lookups are shown by token, so the expected lists can state which variable each frame reads
    // and in what order.
    std::vector<std::string> out;
    for (const ServiceCall& call : calls) {
        if (call.service == "variable_lookup")
            out.push_back(std::to_string(static_cast<const ModuleVar*>(call.subject)->token));
        else
            out.push_back(call.service);
    }
    return out;
}

TEST(CdiCalls, EachFrameLooksUpItsTokensInOrder)
{
    CdiHost cdi;
    ASSERT_TRUE(cdi.ready());
    cdi.start();
    std::vector<ServiceCall> calls;
    cdi.host.log_service_calls(&calls);

    using Calls = std::vector<std::string>;
    struct Case {
        double power;
        double light;
        Calls expected;
    };
    // Every frame reads power (773), light (619) and the course token. The receiver tokens are
    // read only when powered with a light of 0 or 1: cdiva reads 58 and 52, and cdivg reads 44, 49
    // and 43. After the update, cdiva reads 50 once per deviation bar, and cdivg reads 40 and 41
    // for each set. Generate and then draw follow.
    const Case cases[] = {
        {1.0, 1.0,
         Calls{"773", "619", "54", "58", "52", "element_list_update", "50", "50", "element_list_generate", "element_list_draw",
               "773", "619", "45", "44", "49", "43", "element_list_update", "40", "41", "40", "41",
               "element_list_generate", "element_list_draw"}},
        {1.0, 0.0,
         Calls{"773", "619", "54", "58", "52", "element_list_update", "50", "50", "element_list_generate", "element_list_draw",
               "773", "619", "45", "44", "49", "43", "element_list_update", "40", "41", "40", "41",
               "element_list_generate", "element_list_draw"}},
        {1.0, 3.0,
         Calls{"773", "619", "54", "element_list_update", "50", "50", "element_list_generate", "element_list_draw", "773",
               "619", "45", "element_list_update", "40", "41", "40", "41", "element_list_generate", "element_list_draw"}},
        {0.0, 1.0,
         Calls{"773", "619", "54", "element_list_update", "50", "50", "element_list_generate", "element_list_draw", "773",
               "619", "45", "element_list_update", "40", "41", "40", "41", "element_list_generate", "element_list_draw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("power " + std::to_string(c.power) + ", light " + std::to_string(c.light));
        cdi.host.vars().set(avionics_power, c.power);
        cdi.host.vars().set(panel_lights_nav, c.light);
        calls.clear();
        cdi.run_frame();
        EXPECT_EQ(calls_of(calls), c.expected);
        // Both gauges refresh the same power and light records.
        const auto second = static_cast<size_t>(std::find(c.expected.begin() + 1, c.expected.end(), "773") - c.expected.begin());
        ASSERT_LT(second + 1, calls.size());
        // Comparing the looked-up records shows that both gauges refresh the same power and light
        // variables, not separate copies.
        EXPECT_EQ(calls[second].subject, calls[0].subject);
        EXPECT_EQ(calls[second + 1].subject, calls[1].subject);
    }
    // Logging is turned off before `calls` goes out of scope.
    cdi.host.log_service_calls(nullptr);
}

TEST(CdiCalls, CallbacksActOnServiceCodeSixOnlyAndOnTheHeaderTheyAreGiven)
{
    CdiHost cdi;
    ASSERT_TRUE(cdi.ready());
    cdi.start();
    cdi.host.vars().set(avionics_power, 1.0);
    cdi.host.vars().set(panel_lights_nav, 1.0);
    std::vector<ServiceCall> calls;
    cdi.host.log_service_calls(&calls);
    for (size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(cdi_gauges[g].name);
        GaugeHeader* header = cdi.gauges[g]->header;
        const std::vector<bool> before = cdi.hidden(g);
        // These codes include neighbours of 6 and values that share its low byte (0x106), and none
        // of them may trigger any lookup or flag change.
        for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 0x106u, 0xffffffffu})
            header->gauge_callback(header, code, 0);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(cdi.hidden(g), before);

        // A chain of plain elements of the gauge's length under a header of its own.
        const uint32_t length = cdi_gauges[g].chain_length;
        // The plain elements are linked through the first slot of each successors array. The last
        // element gets no array, which ends the chain at the gauge's own length, so the callback
        // can reach every index it switches.
        std::vector<Element> elements(length);
        std::vector<std::array<Element*, 2>> successors(length);
        for (uint32_t i = 0; i + 1 < length; ++i) {
            successors[i] = {&elements[i + 1], nullptr};
            elements[i].successors = successors[i].data();
        }
        Element* list[] = {&elements[0], nullptr};
        GaugeHeader other = {.version = 700, .name = "other", .elements = list};
        // The callback works on the chain under the header it is given rather than its own. It
        // shows face 3 and hides the last index (the second set's last flag) on these plain
        // elements, and leaves the placed chain as it was.
        header->gauge_callback(&other, service_pre_update, 0);
        EXPECT_EQ(elements[3].image_flags, 0u) << "the lit face is shown";
        EXPECT_EQ(elements[length - 1].image_flags, image_flag_hidden) << "the unlit last flag is hidden";
        EXPECT_EQ(cdi.hidden(g), before) << "the gauge's own chain is untouched";
        calls.clear();
    }
    cdi.host.log_service_calls(nullptr);
}

} // namespace
