// --feed on the commands that run to an end: the feed is read whole first and its
// actions apply at frame 0, so a piped feed gives what the same lines give in a
// scenario at frame 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_command.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::string panelhost(const std::string& args)
{
    return shell_quote(PANELHOST) + " " + args;
}

// Lines that touch every kind of action on the test module's gauges.
const char* const feed_lines = "set 65=50 PANEL_LIGHTS=1\n"
                               "# a comment, and a blank line\n"
                               "\n"
                               "ramp 65=150 over 0.5\n"
                               "click test_alpha 5 2 hold 9\n"
                               "fail 20\n";

std::string as_scenario_at_frame_zero(const std::string& lines)
{
    std::istringstream in(lines);
    std::string scenario;
    for (std::string line; std::getline(in, line);)
        scenario += (line.empty() || line[0] == '#' ? "" : "frame 0 ") + line + "\n";
    return scenario;
}

TEST(FeedCommand, TraceFromAPipeEqualsTheSameLinesInAScenarioAtFrameZero)
{
    const fs::path dir = work_dir("feed-trace");
    write_text(dir / "feed.txt", std::string(feed_lines) + "jump 65=1\nclick nowhere 1 1\n");
    write_text(dir / "scenario.txt", as_scenario_at_frame_zero(feed_lines));
    const std::string gauges = "trace --gauge 'testpair!test_alpha' --gauge 'testpair!test_beta' --modules " +
                               shell_quote(TEST_MODULE_DIR);

    const CommandOutput fed = run_command("cat " + (dir / "feed.txt").string() + " | " + panelhost(gauges + " --feed -"));
    const CommandOutput timed = run_command(panelhost(gauges + " --scenario " + (dir / "scenario.txt").string()));
    ASSERT_EQ(fed.exit_code, 0) << fed.err;
    ASSERT_EQ(timed.exit_code, 0) << timed.err;
    EXPECT_EQ(fed.out, timed.out);
    // Frames 0 .. 9 (the ramp's end) for two gauges, with the click's key events.
    EXPECT_EQ(std::count(fed.out.begin(), fed.out.end(), '\n'), 20);
    EXPECT_NE(fed.out.find("[65717,42]"), std::string::npos);
    EXPECT_NE(fed.err.find("panelhost: feed line 7: unknown action 'jump' (expected set, ramp, click, fail or "
                           "repair); skipped 'jump 65=1'"),
              std::string::npos)
        << fed.err;
    EXPECT_NE(fed.err.find("panelhost: feed line 8: no gauge 'nowhere' is placed; skipped 'click nowhere 1 1'"),
              std::string::npos)
        << fed.err;
}

TEST(FeedCommand, RenderFromAPipeEqualsTheSameLinesInAScenario)
{
    const fs::path dir = work_dir("feed-render");
    write_text(dir / "panel.ini", "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR) +
                                      "\n[Window00]\nsize=270,270\ngauge00=vsind!vsi, 10, 10, 250\n");
    write_text(dir / "feed.txt", "set VERTICAL_SPEED=1000 PANEL_LIGHTS=1\nramp VERTICAL_SPEED=-800 over 1\n");
    write_text(dir / "scenario.txt", as_scenario_at_frame_zero(read_text(dir / "feed.txt")));
    const std::string panel = "render --panel " + (dir / "panel.ini").string();

    const CommandOutput fed = run_command(panelhost(panel + " --feed - --out " + (dir / "fed.png").string()) + " < " +
                                          (dir / "feed.txt").string());
    const CommandOutput timed = run_command(
        panelhost(panel + " --scenario " + (dir / "scenario.txt").string() + " --out " + (dir / "timed.png").string()));
    ASSERT_EQ(fed.exit_code, 0) << fed.err;
    ASSERT_EQ(timed.exit_code, 0) << timed.err;
    EXPECT_EQ(read_text(dir / "fed.png"), read_text(dir / "timed.png"));
}

TEST(FeedCommand, ASourceElsewhereIsAUsageError)
{
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"trace --gauge 'testpair!test_alpha' --feed udp:0.0.0.0:4000",
         "panelhost trace: --feed 'udp:0.0.0.0:4000': 0.0.0.0 is not an address of this machine"},
        {"render --panel p.ini --out x.png --feed udp:example.org:4000",
         "panelhost render: --feed 'udp:example.org:4000': 'example.org' is not a numeric address"},
        {"play --panel p.ini --scenario s.txt --out x.webp --feed file.txt",
         "panelhost play: --feed 'file.txt' is not '-' (standard input) or udp:ADDRESS:PORT"},
    };
    for (const auto& c : cases) {
        const CommandOutput run = run_command(panelhost(c.args));
        EXPECT_EQ(run.exit_code, 2) << c.args;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
}

} // namespace
