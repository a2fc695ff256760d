/*
 * Checks the scenario text format and the player that runs it. parse_scenario turns lines of
 * 'frame N' or 'at SECONDS' plus an action into events sorted by frame, each tagged with its file
 * and line, and parse_action_line reads the same actions without a time. ScenarioPlayer applies
 * those events to a PanelHost's variables one frame at a time through before_frame, and carries
 * ramps across frames. Parse errors are compared word for word, so any change of wording breaks
 * these tests. Actions from a live input callback or from add_at_frame_zero must land after the
 * scenario's own at the same frame.
 */
#include <gtest/gtest.h>

#include "scenario.h"

namespace {

TEST(Scenario, ParsesEveryActionInFrameOrder)
{
    auto scenario = parse_scenario("# a comment\n"
                                   "at 1 set VERTICAL_SPEED=2600 10=1   # trailing comment\n"
                                   "frame 5 ramp 65=-2600 over 2\n"
                                   "\n"
                                   "frame 3 click vsi 10 20 hold 18\n"
                                   "frame 3 fail 20\n"
                                   "at 0.5 repair 20\n",
                                   "flight.txt");
    ASSERT_TRUE(scenario.ok()) << scenario.error().message;
    const auto& events = scenario->events;
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].frame, 3);
    EXPECT_EQ(events[0].action.kind, ScenarioAction::Kind::Click);
    EXPECT_EQ(events[0].action.gauge, "vsi");
    EXPECT_EQ(events[0].action.point.x, 10);
    EXPECT_EQ(events[0].action.hold_frames, 18);
    EXPECT_EQ(events[1].action.kind, ScenarioAction::Kind::Fail);
    // The location is the given name plus the 1-based line, counting the comment and blank lines,
    // so the fail on the sixth line reads flight.txt:6.
    EXPECT_EQ(events[1].where, "flight.txt:6");
    EXPECT_EQ(events[2].frame, 5);
    EXPECT_EQ(events[2].action.ramp_frames, 36);
    EXPECT_EQ(events[3].frame, 9); // 0.5 s
    EXPECT_EQ(events[4].frame, 18);
    ASSERT_EQ(events[4].action.settings.size(), 2u);
    // The name VERTICAL_SPEED resolves to token number 65, the same token the ramp line names by
    // number.
    EXPECT_EQ(events[4].action.settings[0].token->number, 65u);
    EXPECT_EQ(events[4].action.settings[1].value, 1.0);
    // last_frame reaches past the latest event, at frame 18, to where the frame-5 ramp ends: 5 +
    // 36 = 41.
    EXPECT_EQ(scenario->last_frame(), 5 + 36);
}

TEST(Scenario, ErrorsNameTheFileLineAndWhatIsWrong)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"frame 1 set NO_SUCH_TOKEN=1", "f.txt:1: unknown token 'NO_SUCH_TOKEN' (`panelhost tokens` lists them)"},
        {"\nframe 1 set 65=fast", "f.txt:2: 'fast' is not a number (token VERTICAL_SPEED)"},
        {"frame x set 65=1", "f.txt:1: frame 'x' is not a whole number from 0 to 10000000"},
        {"frame -1 set 65=1", "f.txt:1: frame '-1' is not a whole number from 0 to 10000000"},
        {"at -2 set 65=1", "f.txt:1: time '-2' is not a number of seconds from 0"},
        {"when 1 set 65=1", "f.txt:1: a line starts with 'frame N' or 'at SECONDS', not 'when'"},
        {"frame 1 jump 65=1", "f.txt:1: unknown action 'jump' (expected set, ramp, click, fail or repair)"},
        {"frame 1", "f.txt:1: expected '<frame N | at SECONDS> <action> ...'"},
        {"frame 1 set", "f.txt:1: 'set' needs at least one TOKEN=VALUE"},
        {"frame 1 ramp 65=1", "f.txt:1: expected 'ramp TOKEN=VALUE ... over SECONDS'"},
        {"frame 1 click vsi 10", "f.txt:1: expected 'click GAUGE X Y [hold FRAMES]'"},
        {"frame 1 click vsi 1.5 2", "f.txt:1: click point '1.5 2' is not two whole numbers of pixels from -100000 to 100000"},
        {"frame 1 fail 0", "f.txt:1: expected 'fail KEY' with a failure key from 1 to 4294967295"},
        {"frame 1 set 65", "f.txt:1: expected TOKEN=VALUE, got '65'"},
    };
    for (const auto& c : cases) {
        auto scenario = parse_scenario(c.text, "f.txt");
        ASSERT_FALSE(scenario.ok()) << c.text;
        EXPECT_EQ(scenario.error().message, c.message);
    }
}

TEST(Scenario, RampsMoveLinearlyAndASetStopsThem)
{
    PanelHost host;
    // Token 65 starts the ramp at 100 and token 84 at 0. The ramp from frame 2 runs 9 frames, so
    // frame 2 still shows the start value and frame 11 the target. At frame 5 the speed is three
    // ninths of the way: 100 + 100 * 3 / 9 ≈ 133.33.
    auto scenario = parse_scenario("frame 0 set 65=100\n"
                                   "frame 2 ramp 65=200 84=90 over 0.5\n" // 9 frames
                                   "frame 8 set 84=5\n",
                                   "r.txt");
    ASSERT_TRUE(scenario.ok());
    ScenarioPlayer player(host, scenario.value());
    std::vector<double> speeds;
    std::vector<double> headings;
    for (int64_t frame = 0; frame <= 12; ++frame) {
        // before_frame applies that frame's events before the values are read, so each sample is
        // the state the frame would run with.
        player.before_frame(frame);
        speeds.push_back(host.vars().get(65));
        headings.push_back(host.vars().get(84));
    }
    EXPECT_EQ(speeds[2], 100.0);
    EXPECT_NEAR(speeds[5], 100.0 + 100.0 * 3.0 / 9.0, 1e-9);
    EXPECT_EQ(speeds[11], 200.0);
    EXPECT_EQ(speeds[12], 200.0);
    // The heading ramps from 0 toward 90 and is 50 at frame 7, five frames in. The set at frame 8
    // replaces it with 5 and ends that ramp only; the speed ramp on token 65 runs on to 200.
    EXPECT_NEAR(headings[7], 90.0 * 5.0 / 9.0, 1e-9);
    EXPECT_EQ(headings[8], 5.0);
    EXPECT_EQ(headings[12], 5.0);
}

// A feed line is a scenario line without its time: the same parser, the same actions
// and the same messages.
TEST(Scenario, ActionLinesParseAsScenarioLinesDo)
{
    // Each action is parsed both alone, with a trailing comment, and behind 'frame 0', and every
    // field of the two results must match.
    const char* actions[] = {"set VERTICAL_SPEED=2600 10=1", "ramp 65=-2600 84=90 over 2", "click vsi 10 20 hold 18",
                             "click vsi 10 20", "fail 20", "repair 20"};
    for (const char* text : actions) {
        auto line = parse_action_line(std::string(text) + "   # comment", "feed line 1");
        auto scenario = parse_scenario(std::string("frame 0 ") + text, "f.txt");
        ASSERT_TRUE(line.ok()) << text << ": " << line.error().message;
        ASSERT_TRUE(scenario.ok()) << text;
        ASSERT_TRUE(line.value().has_value()) << text;
        const ScenarioAction& fed = *line.value();
        const ScenarioAction& timed = scenario->events.at(0).action;
        EXPECT_EQ(fed.kind, timed.kind) << text;
        ASSERT_EQ(fed.settings.size(), timed.settings.size()) << text;
        for (size_t i = 0; i < fed.settings.size(); ++i) {
            EXPECT_EQ(fed.settings[i].token, timed.settings[i].token) << text;
            EXPECT_EQ(fed.settings[i].value, timed.settings[i].value) << text;
        }
        EXPECT_EQ(fed.ramp_frames, timed.ramp_frames) << text;
        EXPECT_EQ(fed.gauge, timed.gauge) << text;
        EXPECT_EQ(fed.point.x, timed.point.x) << text;
        EXPECT_EQ(fed.point.y, timed.point.y) << text;
        EXPECT_EQ(fed.hold_frames, timed.hold_frames) << text;
        EXPECT_EQ(fed.failure_key, timed.failure_key) << text;
    }

    // A line with nothing but spaces or a comment is not an error: it gives an empty optional, so
    // a feed can skip it.
    for (const char* nothing : {"", "   ", "# only a comment"}) {
        auto line = parse_action_line(nothing, "feed line 1");
        ASSERT_TRUE(line.ok()) << nothing;
        EXPECT_FALSE(line.value().has_value()) << nothing;
    }

    // Without a time, 'frame' is read as the action name, and the given label replaces the
    // file:line prefix.
    const struct {
        const char* text;
        const char* message;
    } errors[] = {
        {"frame 1 set 65=1", "feed line 3: unknown action 'frame' (expected set, ramp, click, fail or repair)"},
        {"set", "feed line 3: 'set' needs at least one TOKEN=VALUE"},
        {"ramp 65=1 over", "feed line 3: expected 'ramp TOKEN=VALUE ... over SECONDS'"},
        {"click vsi 10 20 hold", "feed line 3: expected 'click GAUGE X Y [hold FRAMES]'"},
        {"repair -4", "feed line 3: expected 'repair KEY' with a failure key from 1 to 4294967295"},
    };
    for (const auto& c : errors) {
        auto line = parse_action_line(c.text, "feed line 3");
        ASSERT_FALSE(line.ok()) << c.text;
        EXPECT_EQ(line.error().message, c.message);
    }
}

// Actions from outside come after the scenario's own at the same frame, and actions
// added at frame 0 after the scenario's frame-0 events.
TEST(Scenario, LiveAndAddedActionsComeAfterTheScenariosOwn)
{
    // Frame 0 sets 65 to 1; frame 1 sets 65 to 2 and 84 to 7. The added action sets 65 to 9 at
    // frame 0, and the live one sets 84 to 3 at frame 1.
    auto scenario = parse_scenario("frame 0 set 65=1\nframe 1 set 65=2 84=7\n", "s.txt");
    ASSERT_TRUE(scenario.ok());
    auto fed = parse_action_line("set 84=3", "feed");
    ASSERT_TRUE(fed.ok() && fed.value().has_value());
    auto zero = parse_action_line("set 65=9", "feed");
    ASSERT_TRUE(zero.ok() && zero.value().has_value());
    // The added event goes after the existing frame-0 event but before frame 1's, and carries the
    // given label as its location.
    add_at_frame_zero(scenario.value(), {*zero.value()}, "feed");
    ASSERT_EQ(scenario->events.size(), 3u);
    EXPECT_EQ(scenario->events[1].frame, 0);
    EXPECT_EQ(scenario->events[1].where, "feed");
    EXPECT_EQ(scenario->events[2].frame, 1);

    PanelHost host;
    ScenarioPlayer player(host, scenario.value());
    // before_frame passes each frame number to this callback, which applies its action only at
    // frame 1.
    player.set_live_input([&](int64_t frame) {
        if (frame == 1)
            player.apply(*fed.value(), frame);
    });
    player.before_frame(0);
    EXPECT_EQ(host.vars().get(65), 9.0);
    // At frame 1 the scenario's 84=7 runs first and the live 84=3 after it, so 3 is what remains;
    // 65 is set by the scenario alone.
    player.before_frame(1);
    EXPECT_EQ(host.vars().get(65), 2.0);
    EXPECT_EQ(host.vars().get(84), 3.0);
}

} // namespace
