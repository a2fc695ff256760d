// panelhost render, play and sheet: drawing panels and bitmaps into picture files.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "command_line.h"
#include "feed.h"
#include "commands.h"
#include "drawing_options.h"
#include "image_files.h"
#include "number_text.h"
#include "input_limits.h"
#include "panel.h"
#include "panel_renderer.h"
#include "panel_window.h"
#include "sdl_library.h"
#include "sheet.h"
#include "webp_animation.h"

namespace {

int run_render(const std::vector<std::string>& args);
int run_play(const std::vector<std::string>& args);
int run_sheet(const std::vector<std::string>& args);
int run_window(const std::vector<std::string>& args);

const Command render_command = {
    "render",
    "panelhost render --panel FILE [--scenario FILE] [--at SECONDS | --frame N | --frames COUNT] [--set TOKEN=VALUE]... "
    "[--scale S] [--hotspots] [--feed SOURCE [--feed-seconds N] [--record FILE]] --out FILE.png",
    "Runs a panel through frames 0..N of a scenario and draws the last one (--frame N is a frame number, "
    "--frames COUNT a count of frames, so the last is COUNT - 1). Without any of them it "
    "draws the scenario's last frame (frame 0 without a scenario); --set values are in place from frame 0; "
    "--hotspots outlines every mouse rectangle and marks what a click there does; --feed reads actions "
    "without their time to the feed's end (an empty datagram, or --feed-seconds) first and applies them at "
    "frame 0; a replay:FILE applies each at the frame it arrived in.",
    run_render,
};

const Command play_command = {
    "play",
    "panelhost play --panel FILE (--scenario FILE | --feed SOURCE) --out FILE.webp [--fps N] [--effort E] "
    "[--frames-dir DIR] [--feed SOURCE [--feed-seconds N] [--record FILE]]",
    "Runs a panel through a whole scenario into an animated WebP (N frames per second, 1 to 18, "
    "default 18) and, with --frames-dir, every frame as DIR/frame-NNNNN.png. --effort E (0 to 6, default 0) "
    "is how hard the encoder works: higher makes a smaller file more slowly. --feed reads actions "
    "without their time to the feed's end (an empty datagram, or --feed-seconds) first and applies them at "
    "frame 0; a replay:FILE applies each at the frame it arrived in.",
    run_play,
};

const Command sheet_command = {
    "sheet",
    "panelhost sheet MODULE.gau|MODULE --out FILE.png",
    "Draws every bitmap of a module on one sheet, labelled with id, size and depth, on a checkerboard "
    "that shows where the transparent key lies.",
    run_sheet,
};

const Command window_command = {
    "window",
    "panelhost window --panel FILE [--scenario FILE] [--at SECONDS | --frame N | --frames COUNT] [--set TOKEN=VALUE]... "
    "[--window NN] [--display [NN:]N]... [--position [NN:]X,Y]... [--scale S] [--borderless] [--fullscreen] "
    "[--feed SOURCE [--record FILE] [--events-to udp:ADDRESS:PORT]] [--shots DIR] "
    "[--quit-after SECONDS [--screenshot FILE.png]]",
    "Shows the panel live at 18 frames a second, from frame N on, each [WindowNN] of the panel file in a "
    "window of its own (--window NN: that one alone), on display N (0 is the first; NN: for one window), "
    "at X,Y on it, at --scale S (default 1) made smaller where a window would not fit the display. The "
    "mouse presses, holds and turns (wheel) the knobs; keys: Space pause, . one frame, R restart (modules "
    "and panel file read afresh), L lights, P power, H hotspots, I status line, F full screen, S save a "
    "picture to DIR, F1 or ? help, Q quit. --feed applies actions without their time as they arrive; key "
    "events the gauges send are printed as JSON lines (and sent to --events-to, else back to a UDP feed's "
    "sender; to a FlightGear feed as its course input line). With --quit-after it closes by itself and "
    "--screenshot saves its last frame (of the first window).",
    run_window,
};

} // namespace

// Pictures, layers, decoded bitmaps and the WebP encoder's buffers are large blocks
// made and freed over and over. Kept in the heap once freed, the next block reuses
// memory already touched instead of mapping fresh pages, each of which costs a fault
// on first touch: measured, `play` of the default flight takes less than half the
// processor time with this and a one-frame `render` some 15% less.
void keep_freed_blocks()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

namespace {

// How long render waits for the needles to come to rest after a feed's last change:
// 10 simulated seconds, in which the slowest needle turns 1080 degrees.
constexpr int64_t max_settling_frames = 180;

// Every needle's angle on the panel, NaN written as one value so that equal lists
// compare equal.
void needle_angles(const Panel& panel, std::vector<double>& angles)
{
    angles.clear();
    for (const PanelGauge& gauge : panel.gauges()) {
        const Placement& placement = *gauge.placement;
        for (size_t index = 0; index < placement.chain.size() && index < placement.states.size(); ++index)
            if (placement.chain[index]->kind == ElementKind::Needle)
                angles.push_back(std::isnan(placement.states[index].angle) ? 0.0 : placement.states[index].angle);
    }
}

} // namespace

// Largest picture side the commands make, in pixels.
constexpr int32_t max_picture_side = 16384;

// The exit status and message for a picture too large to make, or nothing. A scale
// the user gave is blamed as a usage error; without one the panel file is.
std::optional<int> refuse_large_picture(const Command& command, const std::string& panel_file, PixelSize panel,
                                        const std::optional<std::string>& scale_text, double scale)
{
    const PixelSize size = scaled_size(panel, scale);
    if (size.width <= max_picture_side && size.height <= max_picture_side)
        return std::nullopt;
    const std::string panel_size = std::to_string(panel.width) + " x " + std::to_string(panel.height);
    const std::string bound = "larger than " + std::to_string(max_picture_side) + " pixels each way";
    if (!scale_text)
        return fail(panel_file + ": the panel is " + panel_size + " pixels (to the far corner of its farthest window), " + bound);
    return usage_error(command, "--scale " + *scale_text + " makes the " + panel_size + "-pixel panel " +
                                    std::to_string(size.width) + " x " + std::to_string(size.height) + ", " + bound);
}

// An output file must have the extension and a folder to land in.
std::optional<std::string> check_output(const std::string& out, const std::string& extension)
{
    const std::filesystem::path path(out);
    if (path.extension() != extension)
        return "--out '" + out + "' does not end in " + extension;
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return "--out '" + out + "': no folder " + folder.string();
    return std::nullopt;
}

// Tells where a picture went, on standard error so that standard output stays the
// command's own.
void say_written(const std::string& out, const std::string& what)
{
    std::fprintf(stderr, "panelhost: wrote %s (%s)\n", out.c_str(), what.c_str());
}

Result<std::unique_ptr<Panel>> open_panel(const std::string& file)
{
    auto config = load_panel_config(file, executable_dir());
    if (!config)
        return config.error();
    return Panel::load(std::move(config.value()), warn);
}

// --frame N, --frames COUNT or --at SECONDS (18 frames a second): the frame to show;
// nothing when none is given.
Result<std::optional<int64_t>> frame_option(const ParsedOptions& options)
{
    if (options.has("at") + options.has("frame") + options.has("frames") > 1)
        return Error{"give one of --at, --frame and --frames"};
    // --frames counts frames, as trace takes it: the last one drawn is COUNT - 1.
    if (const auto text = options.get("frames")) {
        auto count = parse_whole(*text, "--frames", 1, max_frame);
        if (!count)
            return count.error();
        return std::optional<int64_t>(count.value() - 1);
    }
    if (const auto text = options.get("frame")) {
        auto number = parse_whole(*text, "--frame", 0, max_frame);
        if (!number)
            return number.error();
        return std::optional<int64_t>(number.value());
    }
    if (const auto text = options.get("at")) {
        auto at = parse_seconds_as_frame(*text, "--at");
        if (!at)
            return at.error();
        return std::optional<int64_t>(at.value());
    }
    return std::optional<int64_t>{};
}

Result<std::vector<TokenSetting>> settings_option(const ParsedOptions& options)
{
    std::vector<TokenSetting> settings;
    for (const std::string& text : options.all("set")) {
        auto setting = parse_token_setting(text, "--set");
        if (!setting)
            return setting.error();
        settings.push_back(setting.value());
    }
    return settings;
}


Result<Scenario> open_scenario(const std::optional<std::string>& file)
{
    if (!file)
        return Scenario{};
    return load_scenario(*file);
}

namespace {

// The signals that end a process unless it handles them, and that a user, a terminal
// closing or the system may send. A drawing command ends by them as it would have, but
// removes the temporary files it was writing first.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// Set while play runs its frames: a signal then only stops it after the frame it is
// on (play_interrupted), so that it can remove the frame files it wrote as well.
volatile std::sig_atomic_t play_running_frames = 0;
volatile std::sig_atomic_t play_interrupted = 0;

void on_ending_signal(int signal)
{
    if (play_running_frames != 0) {
        play_interrupted = signal;
        return;
    }
    remove_temporaries_now();
    std::signal(signal, SIG_DFL);
    std::raise(signal); // delivered as the handler returns
}

// For a drawing command's run: ending signals remove the temporaries first, and a
// file that outgrows the size limit (ulimit -f) fails to write with a message instead
// of ending the process without one (SIGXFSZ).
class EndingSignalsHandled {
public:
    EndingSignalsHandled()
    {
        struct sigaction action = {};
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        for (size_t n = 0; n < std::size(ending_signals); ++n)
            sigaction(ending_signals[n], &action, &m_before[n]);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &m_before_xfsz);
    }
    ~EndingSignalsHandled()
    {
        for (size_t n = 0; n < std::size(ending_signals); ++n)
            sigaction(ending_signals[n], &m_before[n], nullptr);
        sigaction(SIGXFSZ, &m_before_xfsz, nullptr);
    }
    EndingSignalsHandled(const EndingSignalsHandled&) = delete;
    EndingSignalsHandled& operator=(const EndingSignalsHandled&) = delete;

private:
    struct sigaction m_before[std::size(ending_signals)] = {};
    struct sigaction m_before_xfsz = {};
};

int run_render(const std::vector<std::string>& args)
{
    keep_freed_blocks();
    const EndingSignalsHandled signals;
    auto options = parse_options(args, {{"panel", true, false},
                                        {"scenario", true, false},
                                        {"at", true, false},
                                        {"frame", true, false},
                                        {"frames", true, false},
                                        {"set", true, true},
                                        {"scale", true, false},
                                        {"hotspots", false, false},
                                        {"feed", true, false},
                                        {"feed-seconds", true, false},
                                        {"record", true, false},
                                        {"out", true, false}});
    if (!options)
        return usage_error(render_command, options.error().message);
    if (!options->positional.empty())
        return usage_error(render_command, "unexpected argument '" + options->positional.front() + "'");
    const auto panel_file = options->get("panel");
    const auto out = options->get("out");
    if (!panel_file)
        return usage_error(render_command, "--panel FILE is required");
    if (!out)
        return usage_error(render_command, "--out FILE.png is required");
    if (auto problem = check_output(*out, ".png"))
        return usage_error(render_command, *problem);
    PanelDrawOptions draw;
    draw.hotspots = options->has("hotspots");
    const auto scale_text = options->get("scale");
    if (scale_text) {
        auto scale = parse_scale(*scale_text, "--scale", 16.0);
        if (!scale)
            return usage_error(render_command, scale.error().message);
        draw.scale = scale.value();
    }
    auto settings = settings_option(*options);
    if (!settings)
        return usage_error(render_command, settings.error().message);
    auto frame = frame_option(*options);
    if (!frame)
        return usage_error(render_command, frame.error().message);
    auto feed_source = feed_arguments(*options);
    if (!feed_source)
        return usage_error(render_command, feed_source.error().message);

    auto scenario = open_scenario(options->get("scenario"));
    if (!scenario)
        return fail(scenario.error().message);
    auto panel = open_panel(*panel_file);
    if (!panel)
        return fail(panel.error().message);
    if (auto refused = refuse_large_picture(render_command, *panel_file, panel.value()->size(), scale_text, draw.scale))
        return *refused;
    std::unique_ptr<LiveFeed> timed_feed;
    if (feed_source.value()) {
        auto fed = add_feed_to_scenario(**feed_source, panel.value()->host(), scenario.value());
        if (!fed)
            return fail(fed.error().message);
        timed_feed = std::move(fed.value());
    }
    const int64_t last = frame->value_or(
        options->has("scenario") || options->has("feed")
            ? std::max(scenario->last_frame(), timed_feed ? timed_feed->last_frame() : 0)
            : 0);

    for (const TokenSetting& setting : settings.value())
        panel.value()->host().vars().set(setting.token->number, setting.value);
    ScenarioPlayer player(panel.value()->host(), scenario.value());
    if (timed_feed)
        play_timed_feed(player, *timed_feed);
    PanelRenderer renderer(*panel.value(), draw);
    // With a feed and no frame given, the picture waits past the feed's last change
    // until no needle turns any more (rate-limited needles swing up from rest), within
    // a bound.
    const bool settle = !frame->has_value() && options->has("feed");
    const int64_t bound = settle ? last + max_settling_frames : last;
    std::vector<double> angles;
    std::vector<double> angles_before;
    cairo_surface_t* picture = nullptr;
    int64_t shown = -1;
    Status ran = panel.value()->run(&player, bound + 1, [&](int64_t at) -> Status {
        if (shown >= 0 || at < last - 1)
            return done();
        if (settle) {
            angles_before.swap(angles);
            needle_angles(*panel.value(), angles);
            const bool still = at > 0 && angles == angles_before;
            if (at < last || (!still && at < bound))
                return done();
        }
        if (at < last)
            return done();
        auto drawn = renderer.draw();
        if (!drawn)
            return drawn.error();
        picture = drawn.value();
        shown = at;
        return done();
    });
    if (!ran)
        return fail(ran.error().message);
    if (Status written = write_png(picture, *out); !written)
        return fail(written.error().message);
    std::string what = "frame " + std::to_string(shown);
    if (settle)
        what += shown < bound ? ", the needles at rest" : ", the needles still turning " + std::to_string(max_settling_frames) +
                                                              " frames after the feed's last change";
    say_written(*out, what);
    return 0;
}

// Frame files written so far, removed again if the run fails; a file that was there
// before the run, and that a frame overwrote, is the user's and stays.
class FrameFiles {
public:
    explicit FrameFiles(std::filesystem::path folder, bool made_folder) : m_folder(std::move(folder)), m_made(made_folder) {}

    Status write(cairo_surface_t* frame, int64_t index)
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(index));
        const std::filesystem::path path = m_folder / name;
        std::error_code error;
        const bool existed = std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
        if (Status written = write_png(frame, path); !written)
            return written;
        if (!existed)
            m_created.push_back(path);
        return done();
    }

    void discard()
    {
        std::error_code ignored;
        for (const auto& path : m_created)
            std::filesystem::remove(path, ignored);
        if (m_made)
            std::filesystem::remove(m_folder, ignored);
    }

private:
    std::filesystem::path m_folder;
    bool m_made;
    std::vector<std::filesystem::path> m_created;
};

int run_play(const std::vector<std::string>& args)
{
    keep_freed_blocks();
    const EndingSignalsHandled signals;
    auto options = parse_options(args, {{"panel", true, false},
                                        {"scenario", true, false},
                                        {"out", true, false},
                                        {"fps", true, false},
                                        {"effort", true, false},
                                        {"frames-dir", true, false},
                                        {"feed", true, false},
                                        {"feed-seconds", true, false},
                                        {"record", true, false}});
    if (!options)
        return usage_error(play_command, options.error().message);
    if (!options->positional.empty())
        return usage_error(play_command, "unexpected argument '" + options->positional.front() + "'");
    const auto panel_file = options->get("panel");
    const auto scenario_file = options->get("scenario");
    const auto out = options->get("out");
    if (!panel_file || (!scenario_file && !options->has("feed")) || !out)
        return usage_error(play_command, "--panel, --scenario (or --feed) and --out are required");
    if (auto problem = check_output(*out, ".webp"))
        return usage_error(play_command, *problem);
    auto feed_source = feed_arguments(*options);
    if (!feed_source)
        return usage_error(play_command, feed_source.error().message);
    int64_t fps = static_cast<int64_t>(frames_per_second);
    if (const auto text = options->get("fps")) {
        auto number = parse_whole(*text, "--fps", 1, static_cast<int64_t>(frames_per_second));
        if (!number)
            return usage_error(play_command, number.error().message);
        fps = number.value();
    }
    int64_t effort = webp_fastest_effort;
    if (const auto text = options->get("effort")) {
        auto number = parse_whole(*text, "--effort", webp_fastest_effort, webp_smallest_effort);
        if (!number)
            return usage_error(play_command, number.error().message);
        effort = number.value();
    }
    const auto frames_dir = options->get("frames-dir");
    if (frames_dir) {
        std::error_code error;
        if (std::filesystem::exists(*frames_dir, error) && !std::filesystem::is_directory(*frames_dir, error))
            return usage_error(play_command, "--frames-dir '" + *frames_dir + "' is not a folder");
    }

    auto scenario = open_scenario(scenario_file);
    if (!scenario)
        return fail(scenario.error().message);
    auto panel = open_panel(*panel_file);
    if (!panel)
        return fail(panel.error().message);
    std::unique_ptr<LiveFeed> timed_feed;
    if (feed_source.value()) {
        auto fed = add_feed_to_scenario(**feed_source, panel.value()->host(), scenario.value());
        if (!fed)
            return fail(fed.error().message);
        timed_feed = std::move(fed.value());
    }

    const PixelSize size = panel.value()->size();
    if (auto refused = refuse_large_picture(play_command, *panel_file, size, std::nullopt, 1.0))
        return *refused;
    auto animation = WebpAnimation::create(*out, size.width, size.height, static_cast<int>(effort));
    if (!animation)
        return fail(animation.error().message);
    std::optional<FrameFiles> frame_files;
    if (frames_dir) {
        std::error_code error;
        const bool made = std::filesystem::create_directories(*frames_dir, error);
        if (error)
            return fail(*frames_dir + ": cannot make the folder (" + error.message() + ")");
        frame_files.emplace(*frames_dir, made);
    }

    // The simulation runs 18 frames a second; the animation shows every frame whose
    // time starts a new frame at its own rate.
    const int64_t frames = std::max(scenario->last_frame(), timed_feed ? timed_feed->last_frame() : 0) + 1;
    auto shown_index = [fps](int64_t frame) { return frame * fps / static_cast<int64_t>(frames_per_second); };
    const bool progress = isatty(STDERR_FILENO) != 0;
    ScenarioPlayer player(panel.value()->host(), scenario.value());
    if (timed_feed)
        play_timed_feed(player, *timed_feed);
    PanelRenderer renderer(*panel.value(), PanelDrawOptions{});
    int64_t shown = 0;
    play_running_frames = 1;
    const auto started = std::chrono::steady_clock::now();
    Status ran = panel.value()->run(&player, frames, [&](int64_t frame) -> Status {
        if (play_interrupted != 0)
            return Error{"interrupted"};
        if (frame > 0 && shown_index(frame) == shown_index(frame - 1))
            return done();
        auto drawn = renderer.draw();
        if (!drawn)
            return drawn.error();
        if (Status added = animation.value()->add(drawn.value(), shown * 1000 / fps); !added)
            return added;
        if (frame_files) {
            if (Status written = frame_files->write(drawn.value(), shown); !written)
                return written;
        }
        ++shown;
        if (progress) {
            // Time left at the pace so far.
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const double left = spent / static_cast<double>(frame + 1) * static_cast<double>(frames - frame - 1);
            std::fprintf(stderr, "\rplay: frame %lld of %lld, about %.0f s left   ", static_cast<long long>(frame + 1),
                         static_cast<long long>(frames), left);
        }
        return done();
    });
    if (progress)
        std::fputs("\n", stderr);
    if (ran.ok() && play_interrupted != 0)
        ran = Error{"interrupted"};
    if (ran.ok())
        ran = animation.value()->finish(shown * 1000 / fps);
    if (!ran) {
        if (frame_files)
            frame_files->discard();
        animation.value().reset(); // removes the unfinished file
    }
    play_running_frames = 0;
    if (play_interrupted != 0 && !ran) {
        std::signal(play_interrupted, SIG_DFL);
        std::raise(play_interrupted);
    }
    if (!ran)
        return fail(ran.error().message);
    say_written(*out, std::to_string(shown) + " frames at " + std::to_string(fps) + " a second");
    return 0;
}

int run_sheet(const std::vector<std::string>& args)
{
    const EndingSignalsHandled signals;
    auto options = parse_options(args, {{"out", true, false}});
    if (!options)
        return usage_error(sheet_command, options.error().message);
    if (options->positional.size() != 1)
        return usage_error(sheet_command, "give exactly one module file");
    const auto out = options->get("out");
    if (!out)
        return usage_error(sheet_command, "--out FILE.png is required");
    if (auto problem = check_output(*out, ".png"))
        return usage_error(sheet_command, *problem);
    auto sheet = draw_bitmap_sheet(module_file_argument(options->positional.front()));
    if (!sheet) {
        const std::string hint = gauge_not_module_hint(options->positional.front());
        return fail(hint.empty() ? sheet.error().message : hint);
    }
    if (Status written = write_png(sheet->get(), *out); !written)
        return fail(written.error().message);
    say_written(*out, "every bitmap of " + options->positional.front());
    return 0;
}

// --display [NN:]N and --position [NN:]X,Y: for every window, or for window NN.
Status screen_places(const ParsedOptions& options, WindowOptions& window)
{
    auto place_of = [&](const std::string& option, const std::string& text, std::string& value) -> Result<ScreenPlace*> {
        const auto colon = text.find(':');
        value = colon == std::string::npos ? text : text.substr(colon + 1);
        if (colon == std::string::npos)
            return &window.place;
        auto number = parse_whole(text.substr(0, colon), option + " " + text + ": window", 0, 999);
        if (!number)
            return number.error();
        return &window.window_places[static_cast<int>(number.value())];
    };
    for (const std::string& text : options.all("display")) {
        std::string value;
        auto place = place_of("--display", text, value);
        if (!place)
            return place.error();
        auto display = parse_whole(value, "--display", 0, 63);
        if (!display)
            return display.error();
        place.value()->display = static_cast<int>(display.value());
    }
    for (const std::string& text : options.all("position")) {
        std::string value;
        auto place = place_of("--position", text, value);
        if (!place)
            return place.error();
        const auto comma = value.find(',');
        auto x = parse_whole(value.substr(0, comma), "--position " + text + ": X", -16384, 16384);
        auto y = parse_whole(comma == std::string::npos ? "" : value.substr(comma + 1), "--position " + text + ": Y",
                             -16384, 16384);
        if (!x || !y)
            return Error{"--position '" + text + "' is not [NN:]X,Y in pixels"};
        place.value()->position = PixelPoint{static_cast<int32_t>(x.value()), static_cast<int32_t>(y.value())};
    }
    return done();
}

int run_window(const std::vector<std::string>& args)
{
    keep_freed_blocks();
    // SDL is loaded here, for the window alone; no other command maps it.
    auto sdl = load_sdl_library();
    if (!sdl)
        return fail(sdl.error().message);
    auto options = parse_options(args, {{"panel", true, false},
                                        {"scenario", true, false},
                                        {"at", true, false},
                                        {"frame", true, false},
                                        {"frames", true, false},
                                        {"set", true, true},
                                        {"scale", true, false},
                                        {"fullscreen", false, false},
                                        {"borderless", false, false},
                                        {"window", true, false},
                                        {"display", true, true},
                                        {"position", true, true},
                                        {"feed", true, false},
                                        {"record", true, false},
                                        {"events-to", true, false},
                                        {"shots", true, false},
                                        {"quit-after", true, false},
                                        {"screenshot", true, false}});
    if (!options)
        return usage_error(window_command, options.error().message);
    if (!options->positional.empty())
        return usage_error(window_command, "unexpected argument '" + options->positional.front() + "'");
    const auto panel_file = options->get("panel");
    if (!panel_file)
        return usage_error(window_command, "--panel FILE is required");
    WindowOptions window;
    window.title = *panel_file;
    window.fullscreen = options->has("fullscreen");
    window.borderless = options->has("borderless");
    if (const auto text = options->get("window")) {
        auto number = parse_whole(*text, "--window", 0, 999);
        if (!number)
            return usage_error(window_command, number.error().message);
        window.only_window = static_cast<int>(number.value());
    }
    if (Status placed = screen_places(*options, window); !placed)
        return usage_error(window_command, placed.error().message);
    const auto scale_text = options->get("scale");
    if (scale_text) {
        auto scale = parse_scale(*scale_text, "--scale", 8.0);
        if (!scale)
            return usage_error(window_command, scale.error().message);
        window.scale = scale.value();
    }
    auto settings = settings_option(*options);
    if (!settings)
        return usage_error(window_command, settings.error().message);
    auto frame = frame_option(*options);
    if (!frame)
        return usage_error(window_command, frame.error().message);
    window.start_frame = frame->value_or(0);
    if (const auto text = options->get("quit-after")) {
        auto quit_frame = parse_seconds_as_frame(*text, "--quit-after");
        if (!quit_frame)
            return usage_error(window_command, quit_frame.error().message);
        double seconds = 0.0;
        if (parse_number(*text, seconds) && seconds == 0.0)
            return usage_error(window_command, "--quit-after '" + *text + "' is not a number of seconds above 0");
        window.quit_after_frames = std::max<int64_t>(1, quit_frame.value());
    }
    if (const auto screenshot = options->get("screenshot")) {
        if (!window.quit_after_frames)
            return usage_error(window_command, "--screenshot needs --quit-after");
        if (auto problem = check_output(*screenshot, ".png"))
            return usage_error(window_command, *problem);
        window.screenshot = *screenshot;
    }
    if (const auto shots = options->get("shots")) {
        std::error_code error;
        if (!std::filesystem::is_directory(*shots, error))
            return usage_error(window_command, "--shots '" + *shots + "' is not a folder");
        window.shots_dir = *shots;
    }
    auto feed_source = feed_arguments(*options);
    if (!feed_source)
        return usage_error(window_command, feed_source.error().message);

    auto scenario = open_scenario(options->get("scenario"));
    if (!scenario)
        return fail(scenario.error().message);
    // The panel opens once here so that its errors come before any window, and again
    // for the window (and on each restart), with the settings in place.
    const PanelOpener open = [&]() -> Result<std::unique_ptr<Panel>> {
        auto panel = open_panel(*panel_file);
        if (!panel)
            return panel.error();
        for (const TokenSetting& setting : settings.value())
            panel.value()->host().vars().set(setting.token->number, setting.value);
        return panel;
    };
    auto checked = open();
    if (!checked)
        return fail(checked.error().message);
    if (auto refused = refuse_large_picture(window_command, *panel_file, checked.value()->size(), scale_text,
                                            window.scale.value_or(1.0)))
        return *refused;
    std::unique_ptr<LiveFeed> feed;
    if (feed_source.value()) {
        auto opened = open_live_feed(**feed_source);
        if (!opened)
            return fail(opened.error().message);
        feed = std::move(opened.value());
    }
    if (Status shown = run_panel_window(sdl.value(), open, scenario.value(), feed.get(), window); !shown)
        return fail(shown.error().message);
    return 0;
}

} // namespace

std::vector<Command> drawing_commands()
{
    return {render_command, play_command, sheet_command, window_command, serve_command(), panel_bench_command()};
}
