// panelhost render, play, sheet and bench as a user runs them: pictures on success, and on
// any error a message naming the file, line and reason, a non-zero exit and no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "json_value.h"
#include "run_command.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs panelhost with `args`; its standard output is dropped.
CommandOutput panelhost(const std::string& args)
{
    // The window command gets a virtual X server of its own. SDL's video start leaves
    // the system's D-Bus library holding memory at exit (this SDL has no way to shut
    // it down), so the sanitizer build's leak check is off for that one command; the
    // drawing it shares with render is leak-checked there.
    std::string program = PANELHOST;
    // rfind at position 0 is a starts-with test: only the window command gets xvfb-run and the
    // leak option.
    if (args.rfind("window", 0) == 0)
        program = "ASAN_OPTIONS=detect_leaks=0 xvfb-run -a " + program;
    // Standard output goes to /dev/null, so what the test sees is the exit status and standard
    // error.
    return run_command(program + " " + args + " >/dev/null");
}

std::vector<std::string> files_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Sorted, so tests can compare folder listings without depending on the order the directory
    // returns.
    std::sort(names.begin(), names.end());
    return names;
}

const std::string modules_line = std::string("[Host]\nmodules=") + NATIVE_DIST_DIR + "\n";
const std::string tachometer = "QTAX_RPM_DUAL!QTAX_RPM_DUAL";

struct BadPanel {
    const char* name;
    std::string text; // opens after the [Host] section's two lines
    int line;
    std::string reason;
};

// COUNT windows side by side, 10 pixels square.
std::string many_windows(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "[Window" + std::to_string(i) + "]\nsize=10,10\nposition=" + std::to_string(10 * i) + ",0\n";
    return text;
}

TEST(RenderCommand, BadPanelFilesNameFileLineAndReasonAndWriteNothing)
{
    const std::vector<BadPanel> cases = {
        {"unknown_module", "[Window00]\nsize=400,300\ngauge00=altimeter!alt, 0, 0, 100\n", 5, "gauge00: no module altimeter.gau in"},
        {"unknown_gauge", "[Window00]\nsize=400,300\ngauge00=QTAX_RPM_DUAL!vsx, 0, 0, 100\n", 5,
         "gauge00: no gauge 'vsx' in module QTAX_RPM_DUAL.gau"},
        {"module_path", "[Window00]\nsize=400,300\ngauge00=../native/QTAX_RPM_DUAL!QTAX_RPM_DUAL, 0, 0, 100\n", 5,
         "gauge00: module '../native/QTAX_RPM_DUAL' is not a plain file name"},
        {"bad_size", "[Window00]\nsize=400,tall\n", 4, "size: '400,tall' is not W,H"},
        {"bad_gauge_width", "[Window00]\nsize=400,300\ngauge00=" + tachometer + ", 0, 0, wide\n", 5,
         "gauge00: width 'wide' is not a whole number"},
        {"gauge_fields", "[Window00]\nsize=400,300\ngauge00=" + tachometer + ", 0, 0\n", 5,
         "gauge00: expected module!gauge, x, y, width[, height]"},
        {"bad_colour", "[Window00]\nsize=400,300\nbackground=0,300,0\n", 5, "background: '0,300,0' is not R,G,B"},
        {"duplicate_key", "[Window00]\nsize=400,300\nposition=0,0\nSIZE=200,100\n", 6, "size: duplicate key (first on line 4)"},
        {"duplicate_gauge", "[Window00]\nsize=400,300\ngauge00=" + tachometer + ", 0, 0, 100\ngauge00=" + tachometer +
                                ", 100, 0, 100\n", 6, "gauge00: duplicate key (first on line 5)"},
        {"overlap", "[Window00]\nsize=400,300\n[Window01]\nsize=100,100\nposition=399,299\n", 5,
         "[Window01]: overlaps [Window00] (line 3)"},
        {"duplicate_section", "[Window00]\nsize=400,300\n[window00]\n", 5, "[window00]: duplicate section (first on line 3)"},
        {"one_window_two_numbers", "[Window0]\nsize=400,300\n[Window00]\n", 5, "[Window00]: duplicate section (first on line 3)"},
        {"seventeen_windows", many_windows(17), 3 + 3 * 16, "[Window16]: a panel has at most 16 windows"},
        {"unknown_section", "[Windows]\n", 3, "[Windows]: unknown section"},
        {"unknown_key", "[Window00]\nsize=400,300\nzoom=2\n", 5, "zoom: unknown key in [Window00]"},
        {"no_size", "[Window00]\nposition=0,0\ngauge00=" + tachometer + ", 0, 0, 100\n", 3, "[Window00]: no size=W,H"},
        {"does_not_fit", "[Window00]\nsize=400,300\ngauge00=" + tachometer + ", 200, 0, 250\n", 5,
         "gauge00: 250 x 250 at 200,0 does not fit in [Window00] of 400 x 300"},
        {"named_type", "named=dir_gyro_offset:float\n[Window00]\nsize=400,300\n", 3,
         "named: dir_gyro_offset: unknown type 'float'"},
        {"key_delay", "key_delay=soon\n[Window00]\nsize=400,300\n", 3, "key_delay: 'soon' is not a whole number"},
        {"no_equals", "[Window00]\nsize 400,300\n", 4, "expected KEY=VALUE or [SECTION]"},
        {"start_token", "[Start]\nAVIONICS_POWR=1\n", 4, "[Start]: unknown token 'AVIONICS_POWR'; did you mean 'AVIONICS_POWER'?"},
        {"start_value", "[Start]\nAVIONICS_POWER=on\n", 4, "[Start]: 'on' is not a number (token AVIONICS_POWER)"},
        {"start_twice", "[Start]\nAVIONICS_POWER=1\n773=0\n", 5, "773: token AVIONICS_POWER is given twice (first on line 4)"},
    };
    for (const BadPanel& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = work_dir(std::string("bad-panel-") + c.name);
        const fs::path panel = dir / "bad.ini";
        write_text(panel, modules_line + c.text);
        const CommandOutput run = panelhost("render --panel " + panel.string() + " --out " + (dir / "out.png").string());
        // Exit 1 for an error in the panel file.
        EXPECT_EQ(run.exit_code, 1) << run.err;
        // The message is searched for rather than compared whole, so any text around the
        // file:line: reason part does not matter.
        EXPECT_NE(run.err.find(panel.string() + ":" + std::to_string(c.line) + ": " + c.reason), std::string::npos)
            << run.err;
        // Only the panel file remains: no picture and no temporary file.
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"bad.ini"});
    }
}

struct BadCommand {
    const char* name;
    std::string args; // {dir} stands for the case's folder, {panel} for a good panel
    int status;
    std::string message;
};

TEST(DrawingCommands, CommandLineErrorsSayWhatIsWrongAndWriteNothing)
{
    // Here status 2 marks a command-line error and 1 an error in a file the command reads.
    const std::vector<BadCommand> cases = {
        {"no_panel", "render --out {dir}/out.png", 2, "--panel FILE is required"},
        {"at_and_frame", "render --panel {panel} --at 2 --frame 3 --out {dir}/out.png", 2, "give one of --at, --frame and --frames"},
        {"frame_and_frames", "render --panel {panel} --frames 2 --frame 3 --out {dir}/out.png", 2,
         "give one of --at, --frame and --frames"},
        {"bad_scale", "render --panel {panel} --scale 0 --out {dir}/out.png", 2, "--scale '0' is not a number from 0.01 to 16"},
        {"bad_frame", "render --panel {panel} --frame -1 --out {dir}/out.png", 2, "--frame '-1' is not a whole number"},
        {"bad_out", "render --panel {panel} --out {dir}/out.jpg", 2, "--out '{dir}/out.jpg' does not end in .png"},
        {"no_folder", "render --panel {panel} --out {dir}/missing/out.png", 2, "no folder {dir}/missing"},
        {"bad_token", "render --panel {panel} --set NO_SUCH_TOKEN=1 --out {dir}/out.png", 2, "NO_SUCH_TOKEN"},
        {"missing_panel", "render --panel {dir}/none.ini --out {dir}/out.png", 1, "{dir}/none.ini: cannot open the panel file"},
        {"bad_scenario", "render --panel {panel} --scenario {dir}/flight.txt --out {dir}/out.png", 1,
         "{dir}/flight.txt:2: unknown action 'jump'"},
        {"unplaced_click", "play --panel {panel} --scenario {dir}/click.txt --out {dir}/out.webp", 1,
         "{dir}/click.txt:1: no gauge 'cdiva_nb' is placed"},
        {"bad_fps", "play --panel {panel} --scenario {dir}/click.txt --fps 30 --out {dir}/out.webp", 2,
         "--fps '30' is not a whole number from 1 to 18"},
        {"bad_effort", "play --panel {panel} --scenario {dir}/click.txt --effort 7 --out {dir}/out.webp", 2,
         "--effort '7' is not a whole number from 0 to 6"},
        {"play_bad_out", "play --panel {panel} --scenario {dir}/click.txt --out {dir}/out.gif", 2, "does not end in .webp"},
        {"sheet_no_module", "sheet --out {dir}/out.png", 2, "give exactly one module file"},
        {"sheet_missing_module", "sheet {dir}/none.gau --out {dir}/out.png", 1, "{dir}/none.gau"},
        {"sheet_gauge_not_module", "sheet vsi --out {dir}/out.png", 1, "vsi is a gauge of module vsind"},
        {"bench_no_panel", "bench --frames 3", 2, "--panel FILE is required"},
        {"bench_bad_frames", "bench --panel {panel} --frames 0", 2, "--frames '0' is not a whole number"},
        {"bench_bad_scale", "bench --panel {panel} --scale -1", 2, "--scale '-1' is not a number above 0"},
        {"bench_bad_scenario", "bench --panel {panel} --scenario {dir}/flight.txt", 1, "{dir}/flight.txt:2: unknown action 'jump'"},
    };
    // One good panel shared by all cases and kept outside the case folders, so each folder's
    // listing holds only the two scenario files.
    const fs::path shared = work_dir("command-inputs");
    const fs::path panel = shared / "good.ini";
    write_text(panel, modules_line + "[Window00]\nsize=320,320\ngauge00=" + tachometer + ", 10, 10, 300\n");
    for (const BadCommand& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = work_dir(std::string("bad-command-") + c.name);
        write_text(dir / "flight.txt", "frame 0 set ENGINE1_RPM=100\nat 1 jump ENGINE1_RPM=200\n");
        write_text(dir / "click.txt", "at 1 click cdiva_nb 48 222\n");
        // Replaces every occurrence of both placeholders. It is applied to the arguments and to
        // the expected message, since some messages quote paths.
        auto expand = [&](std::string text) {
            for (auto [from, to] : {std::pair<std::string, std::string>{"{dir}", dir.string()}, {"{panel}", panel.string()}})
                for (size_t at; (at = text.find(from)) != std::string::npos;)
                    text.replace(at, from.size(), to);
            return text;
        };
        const CommandOutput run = panelhost(expand(c.args));
        EXPECT_EQ(run.exit_code, c.status) << run.err;
        EXPECT_NE(run.err.find(expand(c.message)), std::string::npos) << run.err;
        // Nothing was written: the folder holds only the two files made here.
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"click.txt", "flight.txt"}));
    }
}

TEST(RenderCommand, SameArgumentsGiveTheSamePictureAndLeaveNoTemporaryFile)
{
    const fs::path dir = work_dir("render-twice");
    write_text(dir / "panel.ini", modules_line + "[Window00]\nsize=320,320\ngauge00=" + tachometer + ", 10, 10, 300\n");
    // --at 2 falls inside the ramp, which runs from 0.5 to 2.5 seconds, so the needles stand
    // between their two ends.
    write_text(dir / "flight.txt", "frame 0 set ENGINE1_RPM_SCALER=16384 ENGINE2_RPM_SCALER=16384\n"
                                   "at 0.5 ramp ENGINE1_RPM=12000 ENGINE2_RPM=6000 over 2\n");
    const std::string args = "render --panel " + (dir / "panel.ini").string() + " --scenario " +
                             (dir / "flight.txt").string() + " --at 2 --scale 0.5 --hotspots --out ";
    ASSERT_EQ(panelhost(args + (dir / "a.png").string()).exit_code, 0);
    ASSERT_EQ(panelhost(args + (dir / "b.png").string()).exit_code, 0);
    const std::string a = read_text(dir / "a.png");
    // The eight-byte signature every PNG file begins with.
    EXPECT_EQ(a.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(a, read_text(dir / "b.png"));
    // No temporary file is left beside the pictures.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.png", "b.png", "flight.txt", "panel.ini"}));
}

TEST(PlayCommand, WritesAnAnimationAndOneFrameFilePerShownFrame)
{
    const fs::path dir = work_dir("play");
    write_text(dir / "panel.ini", modules_line + "[Window00]\nsize=200,200\ngauge00=" + tachometer + ", 0, 0, 200\n");
    // 36 simulation frames (0 .. 35) at 6 frames a second: 12 shown.
    write_text(dir / "flight.txt", "frame 0 set ENGINE1_RPM_SCALER=16384\nframe 0 ramp ENGINE1_RPM=16000 over 1.944\n");
    const CommandOutput run = panelhost("play --panel " + (dir / "panel.ini").string() + " --scenario " +
                                        (dir / "flight.txt").string() + " --fps 6 --frames-dir " + (dir / "frames").string() +
                                        " --out " + (dir / "flight.webp").string());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // No progress line off a terminal: only where the animation went.
    EXPECT_EQ(run.err, "panelhost: wrote " + (dir / "flight.webp").string() + " (12 frames at 6 a second)\n");
    const std::string webp = read_text(dir / "flight.webp");
    // A WebP file is a RIFF container with "WEBP" at byte 8; an ANIM chunk marks it as animated.
    EXPECT_EQ(webp.substr(0, 4), "RIFF");
    EXPECT_EQ(webp.substr(8, 4), "WEBP");
    EXPECT_NE(webp.find("ANIM"), std::string::npos);
    const auto frames = files_in(dir / "frames");
    ASSERT_EQ(frames.size(), 12u);
    // Frame files are numbered from 0, in five digits.
    EXPECT_EQ(frames.front(), "frame-00000.png");
    EXPECT_EQ(frames.back(), "frame-00011.png");
    // The needle moved between the first and the last shown frame.
    EXPECT_NE(read_text(dir / "frames" / frames.front()), read_text(dir / "frames" / frames.back()));
}

TEST(PlayCommand, AnInterruptedPlayRemovesWhatItStartedAndEndsByTheSignal)
{
    const fs::path dir = work_dir("play-interrupted");
    write_text(dir / "panel.ini", modules_line + "[Window00]\nsize=200,200\ngauge00=" + tachometer + ", 0, 0, 200\n");
    // Long enough to be running still when the signal comes.
    write_text(dir / "flight.txt", "frame 0 set ENGINE1_RPM_SCALER=16384\nat 0 ramp ENGINE1_RPM=16000 over 3000\n");
    const std::string panel = (dir / "panel.ini").string(), flight = (dir / "flight.txt").string(),
                      frames = (dir / "frames").string(), out = (dir / "flight.webp").string();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // Forked and run directly, without a shell, so the signal reaches panelhost itself and its
        // status shows what ended it.
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(PANELHOST, PANELHOST, "play", "--panel", panel.c_str(), "--scenario", flight.c_str(), "--frames-dir",
                  frames.c_str(), "--out", out.c_str(), static_cast<char*>(nullptr));
            // 127 tells waitpid that the exec failed.
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // Under way once a few frames are out.
        bool under_way = false;
        // Up to 1200 × 50 ms, that is 60 seconds, for the fourth frame file to appear.
        for (int wait = 0; wait < 1200 && !under_way; ++wait) {
            under_way = fs::exists(dir / "frames" / "frame-00003.png");
            if (!under_way)
                usleep(50'000);
        }
        // With no progress the process is killed outright so none is left behind, and the ASSERT
        // below then fails.
        kill(pid, under_way ? signal : SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(under_way) << "play wrote no frames";
        // The status must show termination by the signal that was sent, not an exit code.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
        // Both the frames folder and the animation are gone.
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"flight.txt", "panel.ini"})) << "signal " << signal;
    }
}

// A signal while render writes its picture removes the temporary file, and render
// ends by the signal.
TEST(RenderCommand, ASignalWhileThePictureIsWrittenRemovesTheTemporaryFile)
{
    const fs::path dir = work_dir("render-interrupted");
    // Large enough that writing it takes a while.
    write_text(dir / "panel.ini", modules_line + "[Window00]\nsize=6000,6000\ngauge00=" + tachometer + ", 0, 0, 200\n");
    // The window is 6000 × 6000, so the picture is large.
    const std::string panel = (dir / "panel.ini").string(), out = (dir / "panel.png").string();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(PANELHOST, PANELHOST, "render", "--panel", panel.c_str(), "--out", out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        bool writing = false;
        // Polls every 0.5 ms, up to 120 000 times (about 60 seconds), for the temporary file
        // render writes, named from ".panel.png.part-".
        for (int wait = 0; wait < 120'000 && !writing; ++wait) {
            for (const std::string& name : files_in(dir))
                writing = writing || name.rfind(".panel.png.part-", 0) == 0;
            if (!writing)
                usleep(500);
        }
        // A render that never made its temporary file is killed outright, and the ASSERT below
        // reports it.
        kill(pid, writing ? signal : SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(writing) << "render made no temporary file";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
        // The temporary file is gone and no picture was left.
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"panel.ini"}) << "signal " << signal;
    }
}

// A file that outgrows the size limit (ulimit -f) fails with a message and exit 1,
// leaving nothing behind.
TEST(DrawingCommands, AFileOverTheSizeLimitFailsWithAMessage)
{
    const fs::path dir = work_dir("size-limit");
    write_text(dir / "panel.ini", modules_line + "[Window00]\nsize=200,200\ngauge00=" + tachometer + ", 0, 0, 200\n");
    write_text(dir / "flight.txt", "at 0 ramp ENGINE1_RPM=16000 over 2\n");
    const std::string panel = shell_quote((dir / "panel.ini").string());
    const struct {
        std::string args;
        std::string out;
    } cases[] = {
        {"render --panel " + panel, "panel.png"},
        {"play --panel " + panel + " --scenario " + shell_quote((dir / "flight.txt").string()), "flight.webp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // ulimit -f in the same shell caps every file the command writes at 2 blocks, well below a
        // picture or an animation.
        const CommandOutput run = run_command("ulimit -f 2; " + shell_quote(PANELHOST) + " " + c.args + " --out " +
                                              shell_quote((dir / c.out).string()));
        EXPECT_EQ(run.exit_code, 1) << run.err;
        // "File too large" is the system's reason for a write past the file size limit.
        EXPECT_NE(run.err.find((dir / c.out).string() + ": cannot write (File too large)"), std::string::npos) << run.err;
        // Nothing is left behind, temporary or final.
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"flight.txt", "panel.ini"}));
    }
}

// The figures bench prints as JSON: every time a min, median and max, in order.
TEST(BenchCommand, JsonHasTheGaugesFramesAndEveryTime)
{
    const fs::path dir = work_dir("bench");
    write_text(dir / "panel.ini", modules_line + "[Window00]\nsize=530,270\ngauge00=" + tachometer +
                                      ", 10, 10, 250\ngauge01=vsind!vsi, 270, 10, 250\n");
    // Called through run_command directly, since the standard output that panelhost drops is what
    // is checked here.
    const CommandOutput run =
        run_command(std::string(PANELHOST) + " bench --panel " + (dir / "panel.ini").string() + " --frames 7 --json");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    bool ok = false;
    const auto lines = json_lines(run.out, ok);
    ASSERT_TRUE(ok && lines.size() == 1) << run.out;
    const JsonValue& figures = lines[0];
    // keys() must return them in exactly this order.
    EXPECT_EQ(figures.keys(), (std::vector<std::string>{"gauges", "frames", "draw_us", "unchanged_draw_us",
                                                        "played_draw_us", "update_us"}));
    EXPECT_EQ(figures["gauges"].number, 2);
    EXPECT_EQ(figures["frames"].number, 7);
    for (const char* time : {"draw_us", "unchanged_draw_us", "played_draw_us", "update_us"}) {
        const JsonValue& spread = figures[time];
        EXPECT_EQ(spread.keys(), (std::vector<std::string>{"min", "median", "max"})) << time;
        // Each spread must be ordered and start at zero or above.
        EXPECT_LE(0.0, spread["min"].number) << time;
        EXPECT_LE(spread["min"].number, spread["median"].number) << time;
        EXPECT_LE(spread["median"].number, spread["max"].number) << time;
    }
}

TEST(SheetCommand, DrawsTheModulesBitmaps)
{
    const fs::path dir = work_dir("sheet");
    const CommandOutput run =
        panelhost("sheet " + std::string(NATIVE_DIST_DIR) + "/QTAX_RPM_DUAL.gau --out " + (dir / "sheet.png").string());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Bytes 1 to 3 of any PNG file are the letters PNG.
    EXPECT_EQ(read_text(dir / "sheet.png").substr(1, 3), "PNG");
}

} // namespace

namespace {

// The live window under a virtual X server shows exactly what render draws for the
// same frame: one second is frames 0 .. 17.
TEST(WindowCommand, ShowsWhatRenderDraws)
{
    const fs::path dir = work_dir("window");
    write_text(dir / "panel.ini", modules_line + "[Window00]\nsize=320,320\ngauge00=" + tachometer + ", 10, 10, 300\n");
    write_text(dir / "flight.txt", "frame 0 set ENGINE1_RPM_SCALER=16384 ENGINE2_RPM_SCALER=16384\n"
                                   "frame 0 ramp ENGINE1_RPM=12000 ENGINE2_RPM=6000 over 1\n");
    const std::string panel = " --panel " + (dir / "panel.ini").string() + " --scenario " + (dir / "flight.txt").string();
    // --quit-after 1 ends the window after one second of frames, 0 to 17, and --screenshot saves
    // what it shows at that point.
    const CommandOutput shown = panelhost("window" + panel + " --quit-after 1 --screenshot " + (dir / "window.png").string());
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    // Frame 17 is the last frame of that second.
    const CommandOutput drawn = panelhost("render" + panel + " --frame 17 --out " + (dir / "render.png").string());
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    // Equal files mean the same pixels, encoded the same way.
    EXPECT_EQ(read_text(dir / "window.png"), read_text(dir / "render.png"));
}

} // namespace
