// --feed on the commands that run to an end: the feed is read whole first and its
// actions apply at frame 0, so a piped feed gives what the same lines give in a
// scenario at frame 0.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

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
    EXPECT_NE(fed.err.find("panelhost: feed line 8: no gauge 'nowhere' is placed (placed: gauge00 test_alpha, gauge01 test_beta); skipped 'click nowhere 1 1'"),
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

// Without --frame or --at, a fed render waits until the needles have swung up to
// where the feed put them: the tachometer's needles are rate-limited.
TEST(FeedCommand, RenderWithAFeedDrawsOnceTheNeedlesAreAtRest)
{
    const fs::path dir = work_dir("feed-settle");
    write_text(dir / "panel.ini", "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR) +
                                      "\n[Window00]\nsize=270,270\ngauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 10, 10, 250\n");
    const std::string panel = "render --panel " + (dir / "panel.ini").string();
    const CommandOutput fed = run_command("echo 'set ENGINE1_RPM=16000' | " +
                                          panelhost(panel + " --feed - --out " + (dir / "fed.png").string()));
    ASSERT_EQ(fed.exit_code, 0) << fed.err;
    const std::string said = "panelhost: wrote " + (dir / "fed.png").string() + " (frame ";
    ASSERT_EQ(fed.err.rfind(said, 0), 0u) << fed.err;
    const int frame = std::stoi(fed.err.substr(said.size()));
    EXPECT_GT(frame, 5) << "the needle swings 6 degrees a frame";
    EXPECT_LT(frame, 180);
    EXPECT_NE(fed.err.find(", the needles at rest)"), std::string::npos) << fed.err;
    // Still turning two frames before; at rest from the frame before on.
    for (int at : {frame - 2, frame}) {
        const std::string file = (dir / ("at-" + std::to_string(at) + ".png")).string();
        const CommandOutput set = run_command(
            panelhost(panel + " --set ENGINE1_RPM=16000 --frame " + std::to_string(at) + " --out " + file));
        ASSERT_EQ(set.exit_code, 0) << set.err;
        EXPECT_EQ(read_text(file) == read_text(dir / "fed.png"), at == frame) << "frame " << at;
    }
}

TEST(FeedCommand, ASourceElsewhereIsAUsageError)
{
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"trace --gauge 'testpair!test_alpha' --feed udp:0.0.0.0:4000",
         "panelhost trace: --feed 'udp:0.0.0.0:4000': 0.0.0.0 cannot be used: it means every interface"},
        {"trace --gauge 'testpair!test_alpha' --feed 'udp:[::ffff:224.0.0.1]:4000'",
         "panelhost trace: --feed 'udp:[::ffff:224.0.0.1]:4000': [::ffff:224.0.0.1] cannot be used: it is a "
         "multicast address"},
        {"trace --gauge 'testpair!test_alpha' --feed - --record r.txt",
         "panelhost trace: --record takes a UDP feed (udp: or flightgear:udp:)"},
        {"trace --gauge 'testpair!test_alpha' --feed udp:127.0.0.1:0 --feed-seconds 0",
         "panelhost trace: --feed-seconds '0' is not a number of seconds above 0"},
        {"trace --gauge 'testpair!test_alpha' --feed-seconds 3", "panelhost trace: --feed-seconds needs --feed"},
        {"render --panel p.ini --out x.png --feed flightgear:replay:", "panelhost render: --feed 'flightgear:replay:' needs a file"},
        {"render --panel p.ini --out x.png --feed udp:example.org:4000",
         "panelhost render: --feed 'udp:example.org:4000': 'example.org' is not a numeric address"},
        {"play --panel p.ini --scenario s.txt --out x.webp --feed file.txt",
         "panelhost play: --feed 'file.txt' is not '-' (standard input), udp:ADDRESS:PORT"},
    };
    for (const auto& c : cases) {
        const CommandOutput run = run_command(panelhost(c.args));
        EXPECT_EQ(run.exit_code, 2) << c.args;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
}

} // namespace

namespace {

// The most memory a command used, in kilobytes: the command runs in a child of its own.
long peak_kilobytes(const std::string& command)
{
    const pid_t child = fork();
    if (child == 0) {
        const int status = std::system(command.c_str());
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    int status = 0;
    rusage used{};
    if (wait4(child, &status, 0, &used) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return used.ru_maxrss;
}

// A feed is applied as it is read: a long one costs no more memory than a short one.
TEST(FeedCommand, ALongFeedIsAppliedAsReadInFlatMemory)
{
    const fs::path dir = work_dir("feed-long");
    // A sanitizer build keeps freed memory aside for a while (its quarantine): not here.
    const std::string trace = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0\" " +
                              panelhost("trace --gauge 'testpair!test_alpha' --modules " + shell_quote(TEST_MODULE_DIR) +
                                        " --feed - >/dev/null 2>&1");
    auto lines = [&](long count) {
        return "awk 'BEGIN { for (i = 0; i < " + std::to_string(count) +
               "; i++) print \"set 65=\" i \" 84=\" i % 360 \"\\nclick test_alpha 5 3\\nfail \" i % 50 }' | ";
    };
    const long short_feed = peak_kilobytes(lines(10) + trace);
    const long long_feed = peak_kilobytes(lines(400000) + trace);
    ASSERT_GT(short_feed, 0);
    ASSERT_GT(long_feed, 0);
    // 1.2 million lines, 40 MB of text; what is kept stays the same size.
    EXPECT_LT(long_feed - short_feed, 8 * 1024) << short_feed << " kB for 10 lines, " << long_feed << " kB for 400000";
}

// A recorded FlightGear flight plays each datagram at the frame it arrived in.
TEST(FeedCommand, AFlightGearReplayMovesTheGaugesAtTheFramesTheDatagramsArrived)
{
    const fs::path dir = work_dir("feed-replay");
    write_text(dir / "panel.ini", "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR) +
                                      "\n[Window00]\nsize=270,270\ngauge00=dgind!dirgyro, 10, 10, 250\n");
    const std::string level = ",0,0,0,2300,280,0,1,0,1,284,0,0,1,1,0,1,28,28,1,0";
    write_text(dir / "flight.rec", "# panelhost feed record 1\n0.010000 90.000000" + level +
                                       "\n0.500000 100.000000" + level + "\\n\n1.000000 110" + level + "\n");
    const CommandOutput run = run_command(panelhost("trace --panel " + (dir / "panel.ini").string() +
                                                    " --feed flightgear:replay:" + (dir / "flight.rec").string()));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Frames 0 to 18, the last datagram's.
    std::istringstream lines(run.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_EQ(all.size(), 19u) << run.out;
    // The card turns when a new heading comes: at frames 9 and 18, not between.
    std::vector<size_t> changed;
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].substr(all[i].find("\"gauge\"")) != all[i - 1].substr(all[i - 1].find("\"gauge\"")))
            changed.push_back(i);
    const std::vector<size_t> expected = {9, 18};
    EXPECT_EQ(changed, expected) << run.out;
}

} // namespace

namespace {

// --record makes its file as the other writers do: a new file renamed into place, never
// written through a link, never opened when it is no regular file; every write is
// checked, the header's too.
TEST(FeedCommand, RecordIsCreatedNewAndEveryWriteIsChecked)
{
    const fs::path dir = work_dir("feed-record-files");
    const std::string trace = panelhost("trace --gauge 'testpair!test_alpha' --modules " + shell_quote(TEST_MODULE_DIR) +
                                        " --feed udp:127.0.0.1:0 --feed-seconds 0.2 --record ");
    ASSERT_EQ(run_command("mkfifo " + (dir / "fifo").string()).exit_code, 0);
    write_text(dir / "target.txt", "not for the record\n");
    fs::create_symlink(dir / "target.txt", dir / "link.rec");
    const struct {
        std::string record;
        const char* prefix; // of the command's
        int exit_code;
        std::string message;
    } cases[] = {
        {"/dev/full", "", 1, "panelhost: --record /dev/full: it is a device"},
        {(dir / "fifo").string(), "", 1, "panelhost: --record " + (dir / "fifo").string() + ": it is a FIFO"},
        {(dir / "no-folder" / "x.rec").string(), "", 1,
         "panelhost: --record " + (dir / "no-folder" / "x.rec").string() + ": cannot write it: No such file"},
        // Not a byte may be written: the header's write fails.
        {(dir / "full.rec").string(), "trap '' XFSZ; ulimit -f 0; ", 1,
         "panelhost: --record " + (dir / "full.rec").string() + ": cannot write it: File too large"},
        {(dir / "link.rec").string(), "", 0, ""},
    };
    for (const auto& c : cases) {
        // The limit on file sizes is panelhost's alone: its messages go through a pipe.
        const CommandOutput run =
            run_command("bash -c " + shell_quote("set -o pipefail; (" + std::string(c.prefix) + "exec timeout 20 " + trace +
                                                 shell_quote(c.record) + " >/dev/null) 2>&1 | cat >&2"));
        EXPECT_EQ(run.exit_code, c.exit_code) << c.record << ": " << run.err;
        if (!c.message.empty()) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
    // The link was replaced by the record; what it pointed at is untouched.
    EXPECT_FALSE(fs::is_symlink(dir / "link.rec"));
    EXPECT_EQ(read_text(dir / "link.rec"), "# panelhost feed record 1\n");
    EXPECT_EQ(read_text(dir / "target.txt"), "not for the record\n");
    EXPECT_FALSE(fs::exists(dir / "full.rec"));
    // Nothing left behind under a temporary name.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
}

// A replay whose datagrams are all due at once is read a bounded amount at a time:
// many cost no more memory than a few, and every one still applies at its frame.
TEST(FeedCommand, AReplayDueAtOnceIsReadInFlatMemory)
{
    const fs::path dir = work_dir("feed-replay-long");
    auto replay = [&](long count) {
        const fs::path record = dir / ("at-once-" + std::to_string(count) + ".rec");
        EXPECT_EQ(run_command("awk 'BEGIN { print \"# panelhost feed record 1\"; for (i = 0; i < " +
                              std::to_string(count) + "; i++) print \"0.000000 set 65=\" i }' > " + record.string())
                      .exit_code,
                  0);
        return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0\" " +
               panelhost("trace --gauge 'testpair!test_alpha' --modules " + shell_quote(TEST_MODULE_DIR) +
                         " --feed replay:" + record.string() + " > " + (dir / "out.txt").string() + " 2>&1");
    };
    const long few = peak_kilobytes(replay(10));
    const long many = peak_kilobytes(replay(300000));
    ASSERT_GT(few, 0) << read_text(dir / "out.txt");
    ASSERT_GT(many, 0) << read_text(dir / "out.txt");
    EXPECT_LT(many - few, 8 * 1024) << few << " kB for 10 datagrams, " << many << " kB for 300000";
    // The last datagram's value is the one frame 0 shows.
    EXPECT_NE(read_text(dir / "out.txt").find("299999"), std::string::npos);
}

} // namespace

namespace {

// The twin map puts the second engine on the tachometer's right needle; the built-in
// map reads the same record as one field too many.
TEST(FeedCommand, TheTwinMapDrivesEachNeedleFromItsEngine)
{
    const fs::path dir = work_dir("feed-twin");
    write_text(dir / "panel.ini", "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR) +
                                      "\n[Window00]\nsize=270,270\ngauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 10, 10, 250\n");
    // Heading ... VSI, engine[0] 2450 RPM, engine[1] 2200 RPM, then the 172P's fields.
    write_text(dir / "twin.rec", "# panelhost feed record 1\n0.010000 90,0,0,0,2450,2200,280,0,1,0,1,284,0,0,1,1,0,1,"
                                 "28,28,1,0\n");
    const std::string trace =
        "trace --panel " + (dir / "panel.ini").string() + " --feed flightgear:replay:" + (dir / "twin.rec").string();
    const CommandOutput twin = run_command(panelhost(trace + " --map " + SOURCE_DIR + "/sims/flightgear/twin.map --frames 40"));
    ASSERT_EQ(twin.exit_code, 0) << twin.err;
    const std::string last = twin.out.substr(twin.out.rfind("{\"frame\":39"));
    // Chain index 1 is the right engine's needle, 2 the left's; both at rest.
    EXPECT_NE(last.find("\"index\":1,\"kind\":\"Needle\",\"flags\":16387,\"hidden\":false,\"value\":2200,"), std::string::npos)
        << last;
    EXPECT_NE(last.find("\"index\":2,\"kind\":\"Needle\",\"flags\":16387,\"hidden\":false,\"value\":2450,"), std::string::npos)
        << last;
    const CommandOutput c172p = run_command(panelhost(trace));
    EXPECT_NE(c172p.err.find("FlightGear line 1: expected 21 fields as the protocol of c172p.map sends them, got more"),
              std::string::npos)
        << c172p.err;
}

// The protocol is written from the map; a damaged map is named with its line.
TEST(FeedCommand, FlightGearProtocolIsWrittenFromTheMap)
{
    const fs::path dir = work_dir("feed-protocol");
    const CommandOutput twin =
        run_command(panelhost("flightgear-protocol --map " + std::string(SOURCE_DIR) + "/sims/flightgear/twin.map"));
    ASSERT_EQ(twin.exit_code, 0) << twin.err;
    EXPECT_NE(twin.out.find("<node>/engines/engine[0]/rpm</node>\n   </chunk>\n   <chunk>\n    <name>engines-engine-1--rpm"
                            "</name>\n    <type>float</type>\n    <format>%.6f</format>\n    <node>/engines/engine[1]/rpm"),
              std::string::npos)
        << twin.out;
    const CommandOutput builtin = run_command(panelhost("flightgear-protocol"));
    ASSERT_EQ(builtin.exit_code, 0) << builtin.err;
    EXPECT_EQ(builtin.out.find("engine[1]"), std::string::npos);
    EXPECT_NE(builtin.out.find("from c172p.map"), std::string::npos);
    write_text(dir / "bad.map", "/a deg HEADING\n/b deg TURN_RATE factor\n");
    const CommandOutput bad = run_command(panelhost("flightgear-protocol --map " + (dir / "bad.map").string()));
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, "panelhost: " + (dir / "bad.map").string() + ":2: 'factor' takes 1 value\n");
    const CommandOutput with_feed =
        run_command(panelhost("trace --gauge 'vsind!vsi' --feed flightgear:replay:x.rec --map " + (dir / "bad.map").string()));
    EXPECT_EQ(with_feed.exit_code, 1);
    EXPECT_NE(with_feed.err.find("bad.map:2: 'factor' takes 1 value"), std::string::npos) << with_feed.err;
}

} // namespace

namespace {

// One FlightGear stream, many panels: two panelhosts join a multicast group on
// loopback, in a network namespace of the test's own with a route for the group, and
// both take the datagram sent to it.
TEST(FeedCommand, SeveralPanelsFollowOneMulticastStream)
{
    const fs::path dir = work_dir("feed-multicast");
    const std::string trace = panelhost("trace --gauge 'vsind!vsi' --feed 'flightgear:udp:239.7.7.7:5600@lo' "
                                        "--feed-seconds 3");
    // 500 ft/min climbing, the rest of the line level and powered.
    const std::string line = "90,0,0,500,2300,280,0,1,0,1,284,0,0,1,1,0,1,28,28,1,0";
    write_text(dir / "run.sh", "set -e\n"
                               "ip link set lo up\n"
                               "ip link set lo multicast on\n"
                               "ip route add 224.0.0.0/4 dev lo\n"
                               "for panel in 1 2; do\n"
                               "  " + trace + " > " + (dir / "panel").string() + "$panel.out 2> " + (dir / "panel").string() +
                               "$panel.err &\n"
                               "done\n"
                               "for tries in $(seq 100); do\n"
                               "  [ $(cat " + (dir / "panel").string() + "*.err | grep -c 'feed listening') = 2 ] && break\n"
                               "  sleep 0.05\n"
                               "done\n"
                               "echo '" + line + "' > /dev/udp/239.7.7.7/5600\n"
                               "wait\n");
    const std::string unshare = geteuid() == 0 ? "unshare -n" : "unshare -r -n";
    const CommandOutput run = run_command("timeout 60 " + unshare + " bash " + (dir / "run.sh").string());
    ASSERT_EQ(run.exit_code, 0) << run.err << read_text(dir / "panel1.err") << read_text(dir / "panel2.err");
    for (const char* panel : {"panel1", "panel2"}) {
        const std::string err = read_text(dir / (std::string(panel) + ".err"));
        EXPECT_NE(err.find("feed listening on udp:239.7.7.7:5600@lo"), std::string::npos) << err;
        // 500 ft/min in the needle's value (through 1/256 m/s and back), as the trace shows it.
        EXPECT_NE(read_text(dir / (std::string(panel) + ".out")).find("\"value\":499.99999999999994,"), std::string::npos)
            << read_text(dir / (std::string(panel) + ".out"));
    }
}

} // namespace
