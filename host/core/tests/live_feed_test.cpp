// The live feed between a running panel and its simulator: a knob step never undone by
// the simulator's echo, the instruments' power going with a silent feed, and the state
// the window and the page show.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>

#include "feed.h"
#include "feed_record.h"
#include "flightgear_map.h"
#include "runner.h"

namespace fs = std::filesystem;

namespace {

// A feed whose lines the test hands it.
class HandFeed final : public Feed {
public:
    explicit HandFeed(std::deque<std::string>& lines) : m_lines(lines) {}
    Status poll(std::vector<FeedLine>& lines) override
    {
        while (!m_lines.empty()) {
            lines.push_back({m_lines.front()});
            m_lines.pop_front();
        }
        return done();
    }
    void wait(int) override {}
    bool ended() const override { return false; }
    void send_back(std::string_view) override {}
    std::string name() const override { return "hand"; }

private:
    std::deque<std::string>& m_lines;
};

// Where key events go: what was sent, with the frame.
class SentLines final : public DatagramSender {
public:
    explicit SentLines(std::vector<std::string>& sent) : m_sent(sent) {}
    void send(std::string_view text) override { m_sent.emplace_back(text); }

private:
    std::vector<std::string>& m_sent;
};

// The directional gyro's offset, as its knob shows it.
double placement_offset(const Placement& gyro)
{
    return gyro.states[4].value;
}

// A FlightGear line of the built-in map: powered, lit, NAV1's course as given.
std::string flightgear_line(double nav1_course)
{
    return "90,0,0,0,2300," + std::to_string(nav1_course) + ",0,1,0,1,284,0,0,1,1,0,1,28,28,1,0";
}

// A stand-in for FlightGear: it sends its course every frame, and takes a course line
// back `echo_frames` frames after it came (160 ms is about 3 frames). The pilot holds
// the NAV1 knob's up half from frame 10 for `hold_frames`.
struct KnobHold {
    int64_t key_events = 0;
    double course_before = 0;
    double course_after = 0;
    double shown_after = 0;
};

KnobHold hold_the_knob_against_a_stand_in(int64_t echo_frames, int64_t hold_frames)
{
    KnobHold result;
    PanelHost host;
    auto module = host.load_module(fs::path(NATIVE_DIST_DIR) / "cdipair.gau");
    EXPECT_TRUE(module.ok()) << module.error().message;
    if (!module.ok())
        return result;
    Placement* nav1 = host.place(*module.value(), "cdiva_nb").value();
    std::deque<std::string> to_panel;
    std::vector<std::string> to_simulator;
    LiveFeed live(std::make_unique<HandFeed>(to_panel), FeedSource::Format::FlightGear,
                  std::make_unique<SentLines>(to_simulator), [](const std::string&) {});
    live.attach(host);
    double course = 280;
    result.course_before = course;
    std::vector<std::pair<int64_t, double>> arriving; // frame due, course
    Scenario none;
    ScenarioPlayer player(host, none);
    player.set_live_input([&](int64_t frame) {
        to_panel.push_back(flightgear_line(course));
        std::vector<ScenarioAction> actions;
        EXPECT_TRUE(live.read(frame, actions).ok());
        for (const ScenarioAction& action : actions)
            player.apply(action, frame);
    });
    const int64_t frames = 10 + hold_frames + 40;
    Status ran = run_frames(host, &player, frames, [&](int64_t frame, Placement& placement) -> Status {
        if (&placement != nav1)
            return done();
        if (frame == 10)
            host.press(*nav1, {48, 220}, hold_frames);
        std::vector<std::string> printed;
        to_simulator.clear();
        live.send_key_events(host, frame, printed);
        result.key_events += static_cast<int64_t>(printed.size());
        for (const std::string& line : to_simulator)
            arriving.emplace_back(frame + echo_frames, std::stod(line));
        for (auto it = arriving.begin(); it != arriving.end();) {
            if (it->first <= frame) {
                course = it->second;
                it = arriving.erase(it);
            } else {
                ++it;
            }
        }
        result.shown_after = placement.states[1].value; // the knob's course
        return done();
    });
    EXPECT_TRUE(ran.ok()) << ran.error().message;
    result.course_after = course;
    return result;
}

// Each key event of a held knob moves the simulator's course by exactly one step,
// however late the simulator echoes it; the gauge ends where the simulator is.
TEST(LiveFeed, AHeldKnobIsNeverUndoneByTheSimulatorsEcho)
{
    for (const int64_t echo_frames : {1, 3, 8}) {
        const KnobHold hold = hold_the_knob_against_a_stand_in(echo_frames, 90);
        EXPECT_GT(hold.key_events, 30) << echo_frames;
        EXPECT_EQ(hold.course_after - hold.course_before, static_cast<double>(hold.key_events))
            << "echo after " << echo_frames << " frames";
        EXPECT_EQ(hold.shown_after, hold.course_after) << echo_frames;
    }
}

// The directional gyro's knob turns FlightGear's heading indicator too: whatever the
// clicks, both show the same heading. The stand-in's indicator shows its gyro's
// heading plus its offset, which starts off as FlightGear's does (-12.3 degrees); it
// takes the panel's input lines 3 frames late.
TEST(LiveFeed, TheGyroKnobTurnsTheSimulatorsHeadingIndicatorToo)
{
    PanelHost host;
    auto module = host.load_module(fs::path(NATIVE_DIST_DIR) / "dgind.gau");
    ASSERT_TRUE(module.ok()) << module.error().message;
    Placement* gyro = host.place(*module.value(), "dirgyro").value();
    std::deque<std::string> to_panel;
    std::vector<std::string> to_simulator;
    LiveFeed live(std::make_unique<HandFeed>(to_panel), FeedSource::Format::FlightGear,
                  std::make_unique<SentLines>(to_simulator), [](const std::string&) {});
    live.attach(host);
    const double gyro_heading = 298.74;
    double offset = -12.3;
    std::vector<std::pair<int64_t, double>> arriving;
    Scenario none;
    ScenarioPlayer player(host, none);
    player.set_live_input([&](int64_t frame) {
        to_panel.push_back(std::to_string(gyro_heading + offset) + ",0,0,0,2300,280,0,1,0,1,284,0,0,1,1,0,1,28,28,1," +
                           std::to_string(offset));
        std::vector<ScenarioAction> actions;
        EXPECT_TRUE(live.read(frame, actions).ok());
        for (const ScenarioAction& action : actions)
            player.apply(action, frame);
    });
    // Clicks: 5 up, then 12 down, then 1 up.
    std::vector<std::pair<int64_t, PixelPoint>> clicks;
    for (int64_t i = 0; i < 5; ++i)
        clicks.push_back({10 + 3 * i, {40, 250}});
    for (int64_t i = 0; i < 12; ++i)
        clicks.push_back({40 + 2 * i, {15, 250}});
    clicks.push_back({80, {40, 250}});
    std::vector<double> differences;
    Status ran = run_frames(host, &player, 120, [&](int64_t frame, Placement& placement) -> Status {
        for (const auto& [at, point] : clicks)
            if (at == frame)
                host.press(placement, point, 0);
        to_simulator.clear();
        std::vector<std::string> printed;
        live.send_key_events(host, frame, printed);
        for (const std::string& line : to_simulator)
            arriving.emplace_back(frame + 3, std::stod(line.substr(line.rfind(',') + 1)));
        std::erase_if(arriving, [&](const auto& due) {
            if (due.first > frame)
                return false;
            offset = due.second;
            return true;
        });
        // The card turns to 359 - heading: what the gauge shows next to what FlightGear's shows.
        const double shown = std::fmod(359.0 - placement.states[1].rotation + 720.0, 360.0);
        const double simulator = std::fmod(gyro_heading + offset + 720.0, 360.0);
        if (frame == 9 || frame == 119)
            differences.push_back(std::abs(shown - simulator));
        return done();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
    EXPECT_EQ(placement_offset(*gyro), 354.0); // 5 up, 12 down, 1 up
    EXPECT_EQ(offset, 6.0);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_LT(differences[0], 0.001); // the first lines set FlightGear's offset to the knob's, 0
    EXPECT_LT(differences[1], 0.001);
}

// A simulator that ignores the key events wins back its course a second later.
TEST(LiveFeed, ASimulatorThatIgnoresTheKnobWinsAfterASecond)
{
    PanelHost host;
    std::deque<std::string> to_panel;
    LiveFeed live(std::make_unique<HandFeed>(to_panel), FeedSource::Format::FlightGear, nullptr,
                  [](const std::string&) {});
    live.attach(host);
    auto module = host.load_module(fs::path(NATIVE_DIST_DIR) / "cdipair.gau");
    ASSERT_TRUE(module.ok());
    Placement* nav1 = host.place(*module.value(), "cdiva_nb").value();
    nav1->key_events.push_back({nav1_course_event, 281});
    std::vector<std::string> printed;
    live.send_key_events(host, 100, printed);
    auto nav1_course_in = [&](int64_t frame) -> std::optional<double> {
        to_panel.push_back(flightgear_line(280));
        std::vector<ScenarioAction> actions;
        EXPECT_TRUE(live.read(frame, actions).ok());
        for (const TokenSetting& setting : actions.at(0).settings)
            if (setting.token->number == 54)
                return setting.value;
        return std::nullopt;
    };
    EXPECT_EQ(nav1_course_in(101), std::nullopt);
    EXPECT_EQ(nav1_course_in(100 + LiveFeed::echo_hold_frames), std::nullopt);
    EXPECT_EQ(nav1_course_in(101 + LiveFeed::echo_hold_frames), 280.0);
}

// A silent feed takes the instruments' power after its timeout; its next line brings
// back what the power was, and the state says so meanwhile.
TEST(LiveFeed, ASilentFeedTakesThePowerAwayUntilItsNextLine)
{
    PanelHost host;
    host.vars().set(773, 1);
    std::deque<std::string> to_panel;
    double now = 100.0;
    LiveFeedOptions options;
    options.timeout = 3.0;
    options.clock = [&] { return now; };
    LiveFeed live(std::make_unique<HandFeed>(to_panel), FeedSource::Format::Text, nullptr, [](const std::string&) {},
                  options);
    live.attach(host);
    auto read_at = [&](double seconds) {
        now = 100.0 + seconds;
        std::vector<ScenarioAction> actions;
        EXPECT_TRUE(live.read(0, actions).ok());
        std::vector<std::string> shown;
        for (const ScenarioAction& action : actions)
            for (const TokenSetting& setting : action.settings)
                shown.push_back(std::to_string(setting.token->number) + "=" + std::to_string(static_cast<int>(setting.value)));
        return shown;
    };
    to_panel.push_back("set 65=5");
    EXPECT_EQ(read_at(0.5), std::vector<std::string>{"65=5"});
    EXPECT_EQ(live.status_text(), "feed 1 lines/s");
    EXPECT_TRUE(read_at(3.4).empty());
    EXPECT_EQ(live.status_text(), "feed: no data for 2 s");
    EXPECT_EQ(read_at(3.5), std::vector<std::string>{"773=0"});
    EXPECT_TRUE(live.status().unpowered);
    EXPECT_EQ(live.status_text(), "feed: no data for 3 s, instruments unpowered");
    host.vars().set(773, 0);
    EXPECT_TRUE(read_at(20).empty());
    to_panel.push_back("set 65=6");
    const std::vector<std::string> back = {"773=1", "65=6"};
    EXPECT_EQ(read_at(21), back);
    EXPECT_FALSE(live.status().unpowered);
}

// A FlightGear feed silent for ten seconds says what to check: more when it has never
// sent anything.
TEST(LiveFeed, AFlightGearFeedThatNeverSendsSaysWhatToCheck)
{
    PanelHost host;
    std::deque<std::string> to_panel;
    double now = 0.0;
    LiveFeedOptions options;
    options.clock = [&] { return now; };
    LiveFeed live(std::make_unique<HandFeed>(to_panel), FeedSource::Format::FlightGear, nullptr,
                  [](const std::string&) {}, options);
    live.attach(host);
    std::vector<ScenarioAction> actions;
    now = 9.9;
    ASSERT_TRUE(live.read(0, actions).ok());
    EXPECT_EQ(live.status_text(), "feed: no data for 9 s");
    now = 10.0;
    ASSERT_TRUE(live.read(0, actions).ok());
    const std::string text = live.status_text();
    EXPECT_EQ(text.rfind("feed: no data for 10 s (is FlightGear started with --generic=socket,out,", 0), 0u) << text;
    EXPECT_NE(text.find("Protocol/"), std::string::npos) << text;
    EXPECT_NE(text.find("fgfs.log"), std::string::npos) << text;
    // One that sent and then stopped: FlightGear itself may have.
    to_panel.push_back("90,0,0,0,2300,280,0,1,0,1,284,0,0,1,1,0,1,28,28,1,0");
    ASSERT_TRUE(live.read(0, actions).ok());
    now = 19.9;
    ASSERT_TRUE(live.read(0, actions).ok());
    EXPECT_EQ(live.status_text(), "feed: no data for 9 s");
    now = 20.0;
    ASSERT_TRUE(live.read(0, actions).ok());
    EXPECT_EQ(live.status_text(), "feed: no data for 10 s (has FlightGear stopped? its log: ~/.fgfs/fgfs.log)");
}

// A property the aircraft lacks reads 0 in every line: the state names it.
TEST(LiveFeed, APropertyThatOnlyEverReadsZeroIsNamed)
{
    PanelHost host;
    std::deque<std::string> to_panel;
    LiveFeed live(std::make_unique<HandFeed>(to_panel), FeedSource::Format::FlightGear, nullptr,
                  [](const std::string&) {});
    live.attach(host);
    const std::string no_heading_indicator = "0,0,0,0,2300,280,0,1,0,1,284,0,0,1,1,0,1,28,28,1,0";
    std::vector<ScenarioAction> actions;
    for (int64_t line = 1; line <= missing_after_lines; ++line) {
        EXPECT_TRUE(live.status().missing.empty()) << line;
        to_panel.push_back(no_heading_indicator);
        ASSERT_TRUE(live.read(line, actions).ok());
    }
    const std::vector<std::string> expected = {
        "FlightGear sends only 0 for /instrumentation/heading-indicator/indicated-heading-deg (HEADING): does this "
        "aircraft have it?"};
    EXPECT_EQ(live.status().missing, expected);
    EXPECT_NE(live.status_text().find(expected[0]), std::string::npos);
    to_panel.push_back("0.5" + no_heading_indicator.substr(1));
    ASSERT_TRUE(live.read(200, actions).ok());
    EXPECT_TRUE(live.status().missing.empty());
}

// A replay keeps its own time: power goes 3 s into a gap and comes back with the
// next datagram, at the same frames every run.
TEST(LiveFeed, AReplaysGapTakesThePowerAtItsFrames)
{
    const fs::path path = fs::path(TEST_WORK_DIR) / "feed-records" / "gap.rec";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << feed_record_header << "\n0.000000 set 773=1\n1.000000 set 65=1\n6.000000 set 65=2\n";
    auto replay = open_replay(path.string());
    ASSERT_TRUE(replay.ok()) << replay.error().message;
    PanelHost host;
    LiveFeedOptions options;
    options.timeout = 3.0;
    LiveFeed live(std::move(replay.value()), FeedSource::Format::Text, nullptr, [](const std::string&) {}, options);
    live.attach(host);
    std::vector<std::pair<int64_t, std::string>> power;
    for (int64_t frame = 0; frame <= live.last_frame(); ++frame) {
        std::vector<ScenarioAction> actions;
        ASSERT_TRUE(live.read(frame, actions).ok());
        for (const ScenarioAction& action : actions)
            for (const TokenSetting& setting : action.settings)
                if (setting.token->number == 773) {
                    power.emplace_back(frame, std::to_string(static_cast<int>(setting.value)));
                    host.vars().set(773, setting.value);
                }
    }
    const std::vector<std::pair<int64_t, std::string>> expected = {{0, "1"}, {72, "0"}, {108, "1"}};
    EXPECT_EQ(power, expected);
}

} // namespace
