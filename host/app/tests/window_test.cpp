// panelhost window driven as a user drives it: a virtual X server of the test's own,
// keys and mouse through xdotool, pictures through the window's S key, key events on
// its standard output and over a loopback UDP feed. Every wait is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cairo.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "live_process.h"
#include "run_command.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Xvfb on a display number no other server holds, stopped when the test ends.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        for (int attempt = 0; attempt < 20 && m_name.empty(); ++attempt) {
            const int number = 200 + (getpid() * 7 + attempt * 13) % 600;
            std::error_code error;
            if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock", error))
                continue;
            start(":" + std::to_string(number));
        }
    }
    ~VirtualDisplay() { stop(); }
    const std::string& name() const { return m_name; }

private:
    void start(const std::string& name)
    {
        m_pid = fork();
        if (m_pid == 0) {
            const std::string log = std::string(TEST_WORK_DIR) + "/xvfb" + name.substr(1) + ".log";
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            // Without -noreset the server resets whenever its last client leaves (the
            // readiness check), and a window opening just then finds no display.
            execlp("Xvfb", "Xvfb", name.c_str(), "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready when a client gets through; gone if the number was taken after all.
        bool exited = false;
        const bool ready = eventually([&] {
            exited = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            return exited ||
                   run_command("DISPLAY=" + name + " timeout 15 xdotool getmouselocation >/dev/null").exit_code == 0;
        });
        if (exited)
            m_pid = -1;
        else if (ready)
            m_name = name;
        else
            stop();
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    std::string m_name;
};

// panelhost window running on a virtual display, its output in files of its folder.
class Window {
public:
    Window(const VirtualDisplay& display, const fs::path& dir, const std::vector<std::string>& args)
        : m_display(display.name()), m_dir(dir)
    {
        std::vector<std::string> words = {PANELHOST, "window", "--shots", dir.string()};
        words.insert(words.end(), args.begin(), args.end());
        m_pid = start_process(words, dir / "out.txt", dir / "err.txt", [&] {
            setenv("DISPLAY", m_display.c_str(), 1);
            // SDL's video start leaves D-Bus memory behind that it cannot free.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        });
        eventually([&] {
            const CommandOutput found = xdo("search --name '^panelhost - '");
            m_id = found.out.substr(0, found.out.find('\n'));
            return !m_id.empty() || exited();
        });
        // The window opens centred, under the pointer; a pointer resting on a mouse
        // rectangle would show its tooltip in the pictures.
        if (!m_id.empty())
            xdo("mousemove 0 0");
    }

    ~Window() { stop(); }

    bool shown() const { return !m_id.empty(); }
    const std::string& id() const { return m_id; }
    std::string out() const { return read_text(m_dir / "out.txt"); }
    std::string err() const { return read_text(m_dir / "err.txt"); }

    CommandOutput xdo(const std::string& args) const
    {
        return run_command("DISPLAY=" + m_display + " timeout 15 xdotool " + args);
    }
    void key(const std::string& name) const { xdo("key --window " + m_id + " " + name); }

    std::string title() const
    {
        std::string name = xdo("getwindowname " + m_id).out;
        return name.substr(0, name.find('\n'));
    }
    // The frame the title shows, or -1.
    int64_t frame() const
    {
        std::smatch match;
        const std::string text = title();
        return std::regex_search(text, match, std::regex("frame ([0-9]+)")) ? std::stoll(match[1]) : -1;
    }
    bool wait_for_frame(const std::function<bool(int64_t)>& wanted) const
    {
        return eventually([&] { return wanted(frame()); });
    }

    // Presses S and waits for the picture it saves.
    fs::path shot()
    {
        char name[32];
        std::snprintf(name, sizeof name, "panelhost-%03d.png", ++m_shots);
        const fs::path path = m_dir / name;
        key("s");
        eventually([&] { return err().find("saved " + path.string()) != std::string::npos; });
        return path;
    }

    // Presses Q; the exit status, or -1 if it did not end in time.
    int quit()
    {
        key("q");
        int status = -1;
        const bool ended = eventually([&] { return exited(&status); });
        stop();
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Whether the window has ended (it is then reaped and forgotten).
    bool exited(int* status = nullptr)
    {
        if (m_pid <= 0)
            return true;
        if (waitpid(m_pid, status, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        return true;
    }

    void stop()
    {
        if (!exited()) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    std::string m_display;
    fs::path m_dir;
    pid_t m_pid = -1;
    std::string m_id;
    int m_shots = 0;
};

const std::string test_panel = "[Host]\nmodules=" + std::string(TEST_MODULE_DIR) +
                               "\n[Window00]\nsize=240,180\nbackground=38,40,44\ngauge00=testpair!test_alpha, 0, 0, 240\n";

// Pixels of the tooltip's pale yellow.
long tooltip_pixels(const Picture& picture)
{
    return std::count_if(picture.pixels.begin(), picture.pixels.end(), [](uint32_t pixel) {
        const uint32_t red = (pixel >> 16) & 0xff;
        const uint32_t green = (pixel >> 8) & 0xff;
        const uint32_t blue = pixel & 0xff;
        return red == 255 && green >= 248 && blue >= 213 && blue <= 220;
    });
}

// The key events on the window's standard output, by frame.
std::vector<int64_t> key_event_frames(const std::string& out)
{
    std::vector<int64_t> frames;
    for (const PrintedKeyEvent& event : printed_key_events(out))
        if (event.placement == "gauge00" && event.gauge == "test_alpha" && event.event == 65717 && event.value == 42)
            frames.push_back(event.frame);
    return frames;
}

TEST(LiveWindow, KeysPauseStepResumeAndRestart)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-keys");
    write_text(dir / "panel.ini", test_panel);
    write_text(dir / "flight.txt", "frame 0 set PANEL_LIGHTS=1 65=0\nframe 0 ramp 65=100 over 60\n");
    Window window(display, dir, {"--panel", (dir / "panel.ini").string(), "--scenario", (dir / "flight.txt").string()});
    ASSERT_TRUE(window.shown()) << display.name() << ": " << window.err();
    ASSERT_TRUE(window.wait_for_frame([](int64_t f) { return f >= 9; })) << window.title();

    window.key("space");
    ASSERT_TRUE(eventually([&] { return window.title().find(" - paused - ") != std::string::npos; })) << window.title();
    const int64_t paused_at = window.frame();
    const Picture first = read_png(window.shot());
    const Picture second = read_png(window.shot());
    ASSERT_EQ(first.width, 240);
    EXPECT_EQ(first.pixels, second.pixels);
    EXPECT_EQ(window.frame(), paused_at);

    window.key("period");
    ASSERT_TRUE(window.wait_for_frame([&](int64_t f) { return f == paused_at + 1; })) << window.title();
    EXPECT_TRUE(window.title().find(" - paused - ") != std::string::npos) << window.title();

    window.key("space");
    ASSERT_TRUE(window.wait_for_frame([&](int64_t f) { return f >= paused_at + 18; })) << window.title();
    EXPECT_FALSE(window.title().find(" - paused - ") != std::string::npos) << window.title();
    EXPECT_NE(read_png(window.shot()).pixels, first.pixels);

    const int64_t before_restart = window.frame();
    window.key("r");
    ASSERT_TRUE(window.wait_for_frame([&](int64_t f) { return f >= 0 && f < before_restart - 9; })) << window.title();
    EXPECT_EQ(window.quit(), 0) << window.err();
}

TEST(LiveWindow, AHeldButtonRepeatsUntilReleasedAndTheWheelStepsTheKnob)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-mouse");
    write_text(dir / "panel.ini", test_panel);
    Window window(display, dir, {"--panel", (dir / "panel.ini").string()});
    ASSERT_TRUE(window.shown()) << display.name() << ": " << window.err();

    // The knob is the face's right half (face pixels 4..7 of 8, 30 window pixels each).
    // Resting there shows its tooltip.
    EXPECT_EQ(tooltip_pixels(read_png(window.shot())), 0);
    ASSERT_EQ(window.xdo("mousemove --window " + window.id() + " 200 90").exit_code, 0);
    EXPECT_TRUE(eventually([&] { return tooltip_pixels(read_png(window.shot())) > 500; }));
    window.xdo("mousedown 1");
    ASSERT_TRUE(eventually([&] { return key_event_frames(window.out()).size() >= 4; })) << window.out();
    window.xdo("mouseup 1");
    // Once the release has been seen (a busy machine may let a repeat or two through
    // first), no more come.
    const int64_t released = window.frame();
    ASSERT_TRUE(window.wait_for_frame([&](int64_t f) { return f >= released + 12; }));
    const size_t held = key_event_frames(window.out()).size();
    const int64_t settled = window.frame();
    ASSERT_TRUE(window.wait_for_frame([&](int64_t f) { return f >= settled + 12; }));
    const auto frames = key_event_frames(window.out());
    ASSERT_EQ(frames.size(), held) << window.out();
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[1] - frames[0], 6); // the first repeat, then every 2 frames
    for (size_t i = 2; i < frames.size(); ++i)
        EXPECT_EQ(frames[i] - frames[i - 1], 2) << i;

    // Wheel up steps the knob (it increases); down finds no decreasing rectangle.
    const size_t before_wheel = frames.size();
    window.xdo("click 4 click 4");
    ASSERT_TRUE(eventually([&] { return key_event_frames(window.out()).size() == before_wheel + 2; })) << window.out();
    window.xdo("click 5");
    const int64_t wheeled = window.frame();
    ASSERT_TRUE(window.wait_for_frame([&](int64_t f) { return f >= wheeled + 9; }));
    EXPECT_EQ(key_event_frames(window.out()).size(), before_wheel + 2);
    EXPECT_EQ(window.quit(), 0) << window.err();
}

// The panel fills the window's height, centred between black bars, drawn at the new
// scale: the picture is what render draws at that scale, not a stretched bitmap.
TEST(LiveWindow, AResizedWindowKeepsThePanelsAspectAndDrawsSharp)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-resize");
    write_text(dir / "panel.ini", test_panel);
    Window window(display, dir, {"--panel", (dir / "panel.ini").string(), "--set", "PANEL_LIGHTS=1"});
    ASSERT_TRUE(window.shown()) << display.name() << ": " << window.err();
    // 20 pixels of the height are the status line's, under the panel.
    ASSERT_EQ(window.xdo("windowsize --sync " + window.id() + " 600 320").exit_code, 0);
    Picture shown;
    ASSERT_TRUE(eventually([&] {
        shown = read_png(window.shot());
        return shown.width == 600 && shown.height == 300;
    })) << shown.width << "x" << shown.height;

    // 240 x 180 at 300 / 180: 400 x 300, 100 pixels of black each side.
    const std::string scale = "1.6666666666666667";
    const CommandOutput drawn = run_command(shell_quote(PANELHOST) + " render --panel " + (dir / "panel.ini").string() +
                                            " --set PANEL_LIGHTS=1 --scale " + scale + " --out " +
                                            (dir / "render.png").string());
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    const Picture rendered = read_png(dir / "render.png");
    ASSERT_EQ(rendered.width, 400);
    ASSERT_EQ(rendered.height, 300);
    for (int y = 0; y < 300; y += 7) {
        for (int x = 0; x < 600; x += 3) {
            const uint32_t expected = x < 100 || x >= 500 ? 0 : rendered.at(x - 100, y);
            ASSERT_EQ(shown.at(x, y), expected) << "at " << x << "," << y;
        }
    }
    EXPECT_EQ(window.quit(), 0) << window.err();
}

// A feed on a loopback port: a datagram moves the needle in the picture, and a click
// sent over it comes back as the knob's key event, to the sender and on the output.
TEST(LiveWindow, AUdpFeedMovesTheNeedleAndKeyEventsComeBack)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-feed");
    write_text(dir / "panel.ini", test_panel);
    Window window(display, dir,
                  {"--panel", (dir / "panel.ini").string(), "--set", "PANEL_LIGHTS=1", "--feed", "udp:127.0.0.1:0"});
    ASSERT_TRUE(window.shown()) << display.name() << ": " << window.err();
    std::smatch match;
    const std::string err = window.err();
    ASSERT_TRUE(std::regex_search(err, match, std::regex("feed listening on udp:127\\.0\\.0\\.1:([0-9]+)"))) << err;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(match[1])));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(client, 0);
    auto send = [&](const std::string& line) {
        return sendto(client, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(line.size());
    };

    const Picture before = read_png(window.shot());
    ASSERT_TRUE(send("set VERTICAL_SPEED=90"));
    Picture after;
    ASSERT_TRUE(eventually([&] {
        after = read_png(window.shot());
        return after.pixels != before.pixels;
    }));
    // Where render puts the needle for the same value.
    const CommandOutput drawn = run_command(shell_quote(PANELHOST) + " render --panel " + (dir / "panel.ini").string() +
                                            " --set PANEL_LIGHTS=1 --set VERTICAL_SPEED=90 --out " +
                                            (dir / "render.png").string());
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    EXPECT_TRUE(eventually([&] { return read_png(window.shot()).pixels == read_png(dir / "render.png").pixels; }));

    ASSERT_TRUE(send("click test_alpha 5 3"));
    ASSERT_TRUE(eventually([&] {
        pollfd ready{client, POLLIN, 0};
        return poll(&ready, 1, 0) == 1;
    })) << "no key event came back";
    char reply[512];
    const ssize_t got = recv(client, reply, sizeof reply, 0);
    close(client);
    ASSERT_GT(got, 0);
    const std::string event(reply, static_cast<size_t>(got));
    EXPECT_TRUE(std::regex_match(event, std::regex(R"(\{"frame":[0-9]+,"placement":"gauge00","gauge":"test_alpha","event":65717,"value":42\})")))
        << event;
    // The datagram goes out before the line is printed: wait for the line.
    EXPECT_TRUE(eventually([&] { return window.out().find(event + "\n") != std::string::npos; })) << window.out();
    EXPECT_EQ(window.quit(), 0) << window.err();
}

// --at starts the window at a moment of the scenario, with --set values in place:
// half a second from 2 s on ends at frame 44, as render draws it.
TEST(LiveWindow, StartsAtTheMomentGivenWithTheSettings)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-at");
    write_text(dir / "panel.ini", test_panel);
    write_text(dir / "flight.txt", "frame 0 ramp 65=100 over 4\n");
    const std::string common = " --panel " + (dir / "panel.ini").string() + " --scenario " +
                               (dir / "flight.txt").string() + " --set PANEL_LIGHTS=1";
    const CommandOutput shown =
        run_command("DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0 timeout 60 " + shell_quote(PANELHOST) +
                    " window" + common + " --at 2 --quit-after 0.5 --screenshot " + (dir / "window.png").string());
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    const CommandOutput drawn = run_command(shell_quote(PANELHOST) + " render" + common + " --frame 44 --out " +
                                            (dir / "render.png").string());
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    EXPECT_EQ(read_text(dir / "window.png"), read_text(dir / "render.png"));
    const CommandOutput other = run_command(shell_quote(PANELHOST) + " render" + common + " --frame 40 --out " +
                                            (dir / "other.png").string());
    EXPECT_NE(read_text(dir / "window.png"), read_text(dir / "other.png"));
}

// X windows of the display whose title starts with `prefix`, by id.
std::vector<std::string> windows_named(const VirtualDisplay& display, const std::string& prefix)
{
    const CommandOutput found =
        run_command("DISPLAY=" + display.name() + " timeout 15 xdotool search --name " + shell_quote("^" + prefix));
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

struct Geometry {
    int x = -1, y = -1, width = -1, height = -1;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g)
{
    return out << g.width << "x" << g.height << " at " << g.x << "," << g.y;
}

Geometry geometry_of(const Window& window, const std::string& id)
{
    Geometry g;
    const std::string text = window.xdo("getwindowgeometry " + id).out;
    std::smatch match;
    if (std::regex_search(text, match, std::regex(R"(Position: (-?[0-9]+),(-?[0-9]+))")))
        g.x = std::stoi(match[1]), g.y = std::stoi(match[2]);
    if (std::regex_search(text, match, std::regex(R"(Geometry: ([0-9]+)x([0-9]+))")))
        g.width = std::stoi(match[1]), g.height = std::stoi(match[2]);
    return g;
}

// A panel of one window this large, its one gauge in the corner.
std::string panel_of_size(int width, int height)
{
    return "[Host]\nmodules=" + std::string(TEST_MODULE_DIR) + "\n[Window00]\nsize=" + std::to_string(width) + "," +
           std::to_string(height) + "\ngauge00=testpair!test_alpha, 0, 0, 240\n";
}

// On the 1024 x 768 screen (no window manager): a window opens where it is told, at
// the panel's size plus the status line, and never larger than the screen.
TEST(LiveWindowScreens, WindowsOpenPlacedAndFittedToTheDisplay)
{
    const struct {
        const char* name;
        std::string panel;
        std::vector<std::string> args;
        Geometry expected;
    } cases[] = {
        {"placed", test_panel, {"--position", "100,50"}, {100, 50, 240, 200}},
        {"placed_on_display_0", test_panel, {"--display", "0", "--position", "00:30,40"}, {30, 40, 240, 200}},
        // 2000 x 1000 fits at 0.512 across: 1024 x 512.
        {"fitted", panel_of_size(2000, 1000), {}, {0, 0, 1024, 532}},
        // --scale 4 would make 960 x 720 + 20: the height fits 748 / 180.
        {"scale_shrunk", test_panel, {"--scale", "4.5"}, {0, 0, 997, 768}},
        {"scale", test_panel, {"--scale", "2"}, {0, 0, 480, 380}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A display of its own for each case.
        VirtualDisplay display;
        ASSERT_FALSE(display.name().empty()) << "no Xvfb";
        const fs::path dir = work_dir(std::string("live-screens-") + c.name);
        write_text(dir / "panel.ini", c.panel);
        std::vector<std::string> args = {"--panel", (dir / "panel.ini").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Window window(display, dir, args);
        ASSERT_TRUE(window.shown()) << window.err();
        EXPECT_TRUE(eventually([&] { return geometry_of(window, window.id()) == c.expected; }))
            << geometry_of(window, window.id());
        EXPECT_EQ(window.quit(), 0) << window.err();
    }
}

// F fills the whole screen without a window manager, the panel centred in it at the
// scale that fits; F again gives the window its place back.
TEST(LiveWindowScreens, FullScreenFillsTheDisplayWithoutAWindowManager)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-full");
    write_text(dir / "panel.ini", test_panel);
    Window window(display, dir, {"--panel", (dir / "panel.ini").string(), "--position", "100,50", "--set", "PANEL_LIGHTS=1"});
    ASSERT_TRUE(window.shown()) << window.err();
    window.key("f");
    EXPECT_TRUE(eventually([&] { return geometry_of(window, window.id()) == Geometry{0, 0, 1024, 768}; }))
        << geometry_of(window, window.id());
    Picture full;
    ASSERT_TRUE(eventually([&] {
        full = read_png(window.shot());
        return full.width == 1024 && full.height == 768;
    })) << full.width << "x" << full.height;
    // 240 x 180 at 768 / 180 fills 1024 x 768 with no bars: what render draws at that scale.
    const CommandOutput drawn = run_command(shell_quote(PANELHOST) + " render --panel " + (dir / "panel.ini").string() +
                                            " --set PANEL_LIGHTS=1 --scale 4.2666666666666666 --out " +
                                            (dir / "render.png").string());
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    EXPECT_EQ(full.pixels, read_png(dir / "render.png").pixels);
    window.key("f");
    EXPECT_TRUE(eventually([&] { return geometry_of(window, window.id()) == Geometry{100, 50, 240, 200}; }))
        << geometry_of(window, window.id());
    EXPECT_EQ(window.quit(), 0) << window.err();
}

const std::string two_window_panel = "[Host]\nmodules=" + std::string(TEST_MODULE_DIR) +
                                     "\n[Window00]\nsize=240,180\nbackground=38,40,44\ngauge00=testpair!test_alpha, 0, 0, 240\n"
                                     "[Window01]\nsize=120,90\nposition=300,100\nbackground=90,20,30\n"
                                     "gauge00=testpair!test_beta, 0, 0, 120\n"
                                     "[Start]\nPANEL_LIGHTS=1\n";

// Each [WindowNN] opens as a window of its own, where the panel places it and showing
// that window alone; --window NN opens one; [Start] values are in place from frame 0.
TEST(LiveWindowScreens, EachPanelWindowIsAWindowOfItsOwn)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-two-windows");
    write_text(dir / "panel.ini", two_window_panel);
    {
        Window window(display, dir, {"--panel", (dir / "panel.ini").string(), "--position", "10,20"});
        ASSERT_TRUE(window.shown()) << window.err();
        std::vector<std::string> second;
        ASSERT_TRUE(eventually([&] {
            second = windows_named(display, "panelhost - " + (dir / "panel.ini").string() + " \\[Window01\\]");
            return second.size() == 1;
        }));
        const auto first = windows_named(display, "panelhost - " + (dir / "panel.ini").string() + " \\[Window00\\]");
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(geometry_of(window, first[0]), (Geometry{10, 20, 240, 200}));
        EXPECT_EQ(geometry_of(window, second[0]), (Geometry{310, 120, 120, 110}));
        EXPECT_NE(window.title().find(" - lights on (nav off), power off"), std::string::npos) << window.title();
        // The second window's picture is its own colour around its gauge.
        // Keys go to the window that has the keyboard, which no window manager hands
        // out here: the second window is given it first.
        window.xdo("windowfocus --sync " + second[0]);
        window.xdo("key --window " + second[0] + " s");
        const fs::path shot = dir / "panelhost-001.png";
        ASSERT_TRUE(eventually([&] { return window.err().find("saved " + shot.string()) != std::string::npos; }));
        const Picture picture = read_png(shot);
        EXPECT_EQ(picture.width, 120);
        EXPECT_EQ(picture.height, 90);
        EXPECT_EQ(window.quit(), 0) << window.err();
    }
    ASSERT_TRUE(eventually([&] { return windows_named(display, "panelhost - ").empty(); }));
    Window one(display, dir, {"--panel", (dir / "panel.ini").string(), "--window", "1", "--set", "PANEL_LIGHTS=0"});
    ASSERT_TRUE(one.shown()) << one.err();
    EXPECT_NE(one.title().find("[Window01]"), std::string::npos) << one.title();
    EXPECT_NE(one.title().find(" - lights off, power off"), std::string::npos) << one.title();
    EXPECT_EQ(windows_named(display, "panelhost - ").size(), 1u);
    EXPECT_EQ(geometry_of(one, one.id()), (Geometry{0, 0, 120, 110}));
    EXPECT_EQ(one.quit(), 0) << one.err();

    const CommandOutput missing = run_command("DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0 timeout 30 " +
                                              shell_quote(PANELHOST) + " window --panel " + (dir / "panel.ini").string() +
                                              " --window 7 --quit-after 1");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("no [Window07] section for --window"), std::string::npos) << missing.err;
}

// F1 shows the keys over the panel (a dark box over its middle); F1 again takes it away.
TEST(LiveWindow, F1ShowsTheKeysOverThePanel)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-help");
    write_text(dir / "panel.ini", test_panel);
    Window window(display, dir, {"--panel", (dir / "panel.ini").string(), "--scale", "2", "--set", "PANEL_LIGHTS=1"});
    ASSERT_TRUE(window.shown()) << window.err();
    window.key("space");
    ASSERT_TRUE(eventually([&] { return window.title().find(" - paused - ") != std::string::npos; })) << window.title();
    const Picture before = read_png(window.shot());
    window.key("F1");
    Picture help;
    ASSERT_TRUE(eventually([&] {
        help = read_png(window.shot());
        return help.pixels != before.pixels;
    }));
    // The box's dark grey at its left edge, half way down; the text is light.
    const int left = [&] {
        for (int x = 0; x < help.width; ++x)
            if (help.at(x, help.height / 2) == 0x1a1c21u)
                return x;
        return -1;
    }();
    EXPECT_GT(left, 0);
    EXPECT_GT(std::count_if(help.pixels.begin(), help.pixels.end(),
                            [](uint32_t p) { return (p & 0xffffff) == 0x1a1c21u; }),
              20000);
    window.key("F1");
    EXPECT_TRUE(eventually([&] { return read_png(window.shot()).pixels == before.pixels; }));
    EXPECT_EQ(window.quit(), 0) << window.err();
}

// The pointer's gauge and face point, as the title and the status line give them, make
// a scenario click that hits what a press there hits: on the knob's first column it
// sends the knob's key event, one column left of it nothing.
TEST(LiveWindow, ThePointersClickLineHitsTheSameRectangle)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-click-line");
    write_text(dir / "panel.ini", test_panel);
    Window window(display, dir, {"--panel", (dir / "panel.ini").string()});
    ASSERT_TRUE(window.shown()) << window.err();
    // The knob's face pixels 4..7 are window pixels 120..239.
    for (const int x : {121, 119}) {
        SCOPED_TRACE(x);
        ASSERT_EQ(window.xdo("mousemove --window " + window.id() + " " + std::to_string(x) + " 90").exit_code, 0);
        std::smatch match;
        std::string title;
        ASSERT_TRUE(eventually([&] {
            title = window.title();
            return std::regex_search(title, match, std::regex(" - (click test_alpha ([0-9]+) ([0-9]+))$")) &&
                   std::stoi(match[2]) == x / 30;
        })) << title;
        const std::string click = match[1];
        const size_t events_before = key_event_frames(window.out()).size();
        window.xdo("click 1");
        const int64_t clicked = window.frame();
        ASSERT_TRUE(window.wait_for_frame([&](int64_t f) { return f >= clicked + 4; }));
        const bool window_hit = key_event_frames(window.out()).size() > events_before;

        write_text(dir / "click.txt", "frame 0 " + click + "\n");
        const CommandOutput traced = run_command(shell_quote(PANELHOST) + " trace --panel " + (dir / "panel.ini").string() +
                                                 " --scenario " + (dir / "click.txt").string() + " --frames 2");
        ASSERT_EQ(traced.exit_code, 0) << traced.err;
        const bool scenario_hit = traced.out.find(R"("key_events":[[65717,42]])") != std::string::npos;
        EXPECT_EQ(window_hit, scenario_hit) << click << "\n" << traced.out;
        EXPECT_EQ(window_hit, x == 121) << click;
    }
    EXPECT_EQ(window.quit(), 0) << window.err();
}

// R opens the panel afresh: the modules load again, so that what a click left in a
// module's own state is gone, and the picture is a fresh run's.
TEST(LiveWindow, RestartLoadsTheModulesAfresh)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-restart");
    write_text(dir / "panel.ini", "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR) +
                                      "\n[Window00]\nsize=256,256\ngauge00=cdipair!cdiva_nb, 0, 0, 256\n");
    write_text(dir / "flight.txt", "frame 0 set AVIONICS_POWER=1 NAV1_OBS=90 NAV1_FLAG=1 PANEL_LIGHTS_NAV=1\n");
    Window window(display, dir, {"--panel", (dir / "panel.ini").string(), "--scenario", (dir / "flight.txt").string()});
    ASSERT_TRUE(window.shown()) << window.err();
    window.key("space");
    ASSERT_TRUE(eventually([&] { return window.title().find(" - paused - ") != std::string::npos; })) << window.title();
    const Picture shown = read_png(window.shot());
    // The readout's toggle (face 68,150 to 105,179) hides the course digits.
    window.xdo("mousemove --window " + window.id() + " 87 165 click 1 mousemove --window " + window.id() + " 0 0");
    window.key("period period");
    Picture toggled;
    ASSERT_TRUE(eventually([&] {
        toggled = read_png(window.shot());
        return toggled.pixels != shown.pixels;
    }));
    window.key("r");
    ASSERT_TRUE(window.wait_for_frame([](int64_t f) { return f == 0; })) << window.title();
    const CommandOutput drawn = run_command(shell_quote(PANELHOST) + " render --panel " + (dir / "panel.ini").string() +
                                            " --scenario " + (dir / "flight.txt").string() + " --frame 0 --out " +
                                            (dir / "render.png").string());
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    EXPECT_TRUE(eventually([&] { return read_png(window.shot()).pixels == read_png(dir / "render.png").pixels; }));
    EXPECT_EQ(window.quit(), 0) << window.err();
}

TEST(LiveWindow, WithoutADisplayItFailsAtOnce)
{
    const fs::path dir = work_dir("live-no-display");
    write_text(dir / "panel.ini", test_panel);
    const CommandOutput run = run_command("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "
                                          "ASAN_OPTIONS=detect_leaks=0 timeout 30 " + shell_quote(PANELHOST) +
                                          " window --panel " + (dir / "panel.ini").string() + " --quit-after 1");
    EXPECT_EQ(run.exit_code, 1);
    // Our message is the first line: nothing of a display library's comes before it.
    EXPECT_EQ(run.err.rfind("panelhost: no display to open the window on", 0), 0u) << run.err;
}

// SDL is the window's alone: panelhost's dynamic section names no SDL library, so the
// loader maps none of it for the other commands. Built with PANELHOST_STATIC, the
// drawing libraries are linked in as well, and it names the C library's alone.
TEST(LiveWindow, PanelhostNeedsNoSdlLibraryToStart)
{
    const CommandOutput dynamic = run_command("readelf -d " + shell_quote(PANELHOST));
    ASSERT_EQ(dynamic.exit_code, 0) << dynamic.err;
    std::vector<std::string> needed;
    const std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (auto it = std::sregex_iterator(dynamic.out.begin(), dynamic.out.end(), entry); it != std::sregex_iterator(); ++it)
        needed.push_back((*it)[1].str());
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << dynamic.out;
    for (const std::string& library : needed)
        EXPECT_FALSE(library.starts_with("libSDL")) << library;
#if PANELHOST_STATIC
    for (const std::string& library : needed)
        EXPECT_TRUE(library == "libc.so.6" || library == "libm.so.6" || library.starts_with("ld-linux")) << library;
#endif
}

// Where SDL's library cannot be loaded, the window ends with 1 and says what to
// install, and the other commands run as ever.
TEST(LiveWindow, WithoutSdlTheWindowNamesThePackageAndRenderStillRuns)
{
    const fs::path dir = work_dir("live-no-sdl");
    write_text(dir / "panel.ini", test_panel);
    // A library by SDL's name with none of its functions (the audit module is one).
    fs::create_directories(dir / "lib");
    fs::copy_file(HIDE_SDL_AUDIT, dir / "lib" / "libSDL2-2.0.so.0");
    const std::string install = R"(; the window needs SDL2: install the Debian package libsdl2-2\.0-0\n)";
    const struct {
        std::string environment;
        std::string error; // a pattern
    } cases[] = {
        {"LD_AUDIT=" + shell_quote(HIDE_SDL_AUDIT),
         R"(panelhost: cannot load libSDL2-2\.0\.so\.0 \([^)]*cannot open shared object file: No such file or directory\))"},
        {"LD_LIBRARY_PATH=" + shell_quote((dir / "lib").string()),
         R"(panelhost: libSDL2-2\.0\.so\.0 has no SDL_Init \([^)]*undefined symbol: SDL_Init\): it is older than the window needs)"},
    };
    for (const auto& c : cases) {
        const std::string run_in = "env -u DISPLAY -u WAYLAND_DISPLAY " + c.environment + " timeout 30 " +
                                   shell_quote(PANELHOST);
        const CommandOutput window = run_command(run_in + " window --panel " + (dir / "panel.ini").string() +
                                                 " --quit-after 1");
        EXPECT_EQ(window.exit_code, 1) << c.environment;
        EXPECT_TRUE(std::regex_match(window.err, std::regex(c.error + install))) << c.environment << ": " << window.err;
        fs::remove(dir / "render.png");
        const CommandOutput drawn = run_command(run_in + " render --panel " + (dir / "panel.ini").string() + " --out " +
                                                (dir / "render.png").string());
        EXPECT_EQ(drawn.exit_code, 0) << c.environment << ": " << drawn.err;
        EXPECT_EQ(read_png(dir / "render.png").width, 240) << c.environment;
    }
}

} // namespace

namespace {

// The window ends cleanly (exit status 0) on SIGTERM and SIGINT, also while it runs the
// frames before --at, and a feed that never ends a line holds off neither --quit-after
// nor the signals.
TEST(LiveWindow, EndsOnSignalsAtAnyMomentAndWithAnEndlessFeed)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-signals");
    write_text(dir / "panel.ini", test_panel);
    const std::string environment = "DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0 ";
    const std::string window = shell_quote(PANELHOST) + " window --panel " + (dir / "panel.ini").string();

    const CommandOutput zero = run_command(environment + "timeout -k 5 60 " + window + " --feed - --quit-after 2 < /dev/zero");
    EXPECT_EQ(zero.exit_code, 0) << zero.err;
    // Early on (under the sanitizers) the modules are still loading or the panel
    // opening; later the window runs nine million frames before the start: minutes of
    // unseen frames, each reading the endless feed.
    for (const std::string after : {"1.5", "4"})
        for (const std::string signal : {"TERM", "INT"}) {
            const CommandOutput stopped = run_command(environment + "timeout --preserve-status -k 30 -s " + signal +
                                                      " " + after + " " + window + " --frame 9000000 --feed - < /dev/zero");
            EXPECT_EQ(stopped.exit_code, 0) << signal << " after " << after << " s: " << stopped.err;
        }
}

// With a FlightGear feed, a click on the NAV1 course knob sends FlightGear's input line,
// both selected radials, to --events-to (a loopback stand-in for FlightGear here).
TEST(LiveWindow, ACourseKnobClickSendsFlightGearTheNewRadial)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-flightgear");
    write_text(dir / "panel.ini", "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR) +
                                      "\n[Window00]\nsize=300,300\ngauge00=cdipair!cdiva_nb, 0, 0, 300\n");
    write_text(dir / "knob.txt", "frame 3 click cdiva_nb 48 220\n");
    const int simulator = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(simulator, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(simulator, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(simulator, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const CommandOutput run = run_command(
        "DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0 timeout -k 5 60 " + shell_quote(PANELHOST) +
        " window --panel " + (dir / "panel.ini").string() + " --scenario " + (dir / "knob.txt").string() +
        " --set NAV1_OBS=90 --set NAV2_OBS=284 --set AVIONICS_POWER=1 --feed flightgear:udp:127.0.0.1:0 --events-to udp:127.0.0.1:" +
        port + " --quit-after 1");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    pollfd ready{simulator, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1) << "nothing came to --events-to; " << run.out;
    char line[256];
    const ssize_t got = recv(simulator, line, sizeof line, 0);
    close(simulator);
    ASSERT_GT(got, 0);
    const std::string sent(line, static_cast<size_t>(got));
    EXPECT_TRUE(sent == "91.000000,284.000000,0.000000\n" || sent == "89.000000,284.000000,0.000000\n") << sent;
    EXPECT_NE(run.out.find("\"gauge\":\"cdiva_nb\",\"event\":65717"), std::string::npos) << run.out;
}

} // namespace

namespace {

// A loopback stand-in for FlightGear: it sends its NAV1 course in FlightGear's line 20
// times a second and takes each course line the panel sends back 160 ms after it came,
// as FlightGear's own echo lags.
class FlightGearStandIn {
public:
    FlightGearStandIn() : m_socket(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~FlightGearStandIn()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_socket);
    }
    uint16_t port() const { return m_port; }
    double course() const { return m_course; }

    void fly_to(uint16_t panel_port)
    {
        m_thread = std::thread([this, panel_port] {
            sockaddr_in panel{};
            panel.sin_family = AF_INET;
            panel.sin_port = htons(panel_port);
            panel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            std::vector<std::pair<std::chrono::steady_clock::time_point, double>> arriving;
            auto next_line = std::chrono::steady_clock::now();
            while (!m_stop) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= next_line) {
                    const std::string line = "90,0,0,0,2300," + std::to_string(m_course.load()) +
                                             ",0,1,0,1,284,0,0,1,1,0,1,28,28,1,0\n";
                    sendto(m_socket, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&panel), sizeof panel);
                    next_line += 50ms;
                }
                for (auto it = arriving.begin(); it != arriving.end();) {
                    if (it->first <= now) {
                        m_course = it->second;
                        it = arriving.erase(it);
                    } else {
                        ++it;
                    }
                }
                pollfd ready{m_socket, POLLIN, 0};
                if (poll(&ready, 1, 5) == 1) {
                    char text[256];
                    const ssize_t got = recv(m_socket, text, sizeof text - 1, 0);
                    if (got > 0)
                        arriving.emplace_back(std::chrono::steady_clock::now() + 160ms,
                                              std::stod(std::string(text, static_cast<size_t>(got))));
                }
            }
        });
    }

private:
    int m_socket;
    uint16_t m_port = 0;
    std::atomic<double> m_course{280.0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Holding the OBS knob for 5 s against a simulator that echoes 160 ms late moves the
// simulator's course by exactly the number of key events the panel sent.
TEST(LiveWindow, AHeldCourseKnobMovesTheSimulatorOneStepAnEvent)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-knob-hold");
    write_text(dir / "panel.ini", "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR) +
                                      "\n[Window00]\nsize=300,300\ngauge00=cdipair!cdiva_nb, 0, 0, 300\n");
    // The hold starts once the stand-in's lines come in: 5 s, 90 frames.
    write_text(dir / "hold.txt", "at 2 click cdiva_nb 48 220 hold 90\n");
    FlightGearStandIn simulator;
    const pid_t window = start_process(
        {PANELHOST, "window", "--panel", (dir / "panel.ini").string(), "--scenario", (dir / "hold.txt").string(),
         "--feed", "flightgear:udp:127.0.0.1:0", "--events-to", "udp:127.0.0.1:" + std::to_string(simulator.port()),
         "--quit-after", "9"},
        dir / "out.txt", dir / "err.txt", [&] {
            setenv("DISPLAY", display.name().c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        });
    std::smatch match;
    std::string err;
    ASSERT_TRUE(eventually([&] {
        err = read_text(dir / "err.txt");
        return std::regex_search(err, match, std::regex("feed listening on udp:127\\.0\\.0\\.1:([0-9]+)"));
    })) << err;
    simulator.fly_to(static_cast<uint16_t>(std::stoi(match[1])));
    int status = -1;
    ASSERT_TRUE(eventually([&] { return waitpid(window, &status, WNOHANG) == window; })) << read_text(dir / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(dir / "err.txt");
    const auto events = printed_key_events(read_text(dir / "out.txt"));
    ASSERT_GT(events.size(), 30u) << read_text(dir / "out.txt");
    EXPECT_EQ(events.back().value, static_cast<int64_t>(280 + events.size()));
    EXPECT_TRUE(eventually([&] { return simulator.course() == 280.0 + static_cast<double>(events.size()); }))
        << simulator.course() << " after " << events.size() << " key events";
}

// A feed that falls silent takes the instruments' power: the title says so, and the
// next datagram brings it back.
TEST(LiveWindow, ASilentFeedShowsInTheTitleAndTakesThePower)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    const fs::path dir = work_dir("live-feed-timeout");
    write_text(dir / "panel.ini", "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR) +
                                      "\n[Window00]\nsize=300,300\ngauge00=cdipair!cdiva_nb, 0, 0, 300\n");
    Window window(display, dir,
                  {"--panel", (dir / "panel.ini").string(), "--set", "AVIONICS_POWER=1", "--set", "PANEL_LIGHTS_NAV=1",
                   "--feed", "udp:127.0.0.1:0", "--feed-timeout", "1"});
    ASSERT_TRUE(window.shown()) << window.err();
    EXPECT_TRUE(eventually([&] {
        return std::regex_search(window.title(), std::regex("power off, feed: no data for [0-9]+ s, instruments unpowered"));
    })) << window.title();
    std::smatch match;
    const std::string err = window.err();
    ASSERT_TRUE(std::regex_search(err, match, std::regex("feed listening on udp:127\\.0\\.0\\.1:([0-9]+)"))) << err;
    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(match[1])));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Lines keep coming until the title shows them: power back, the feed receiving.
    const std::string line = "set NAV1_CDI=20";
    EXPECT_TRUE(eventually([&] {
        sendto(client, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return std::regex_search(window.title(), std::regex("power on, feed [0-9]+ lines/s"));
    })) << window.title();
    close(client);
    EXPECT_EQ(window.quit(), 0) << window.err();
}

} // namespace
