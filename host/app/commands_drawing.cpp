// panelhost render, play and sheet: drawing panels and bitmaps into picture files.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

#include "command_line.h"
#include "feed.h"
#include "font_files.h"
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

struct RenderValues {
    PanelFiles files;
    std::string out;
    std::optional<int64_t> frame;
    std::vector<TokenSetting> settings;
    std::optional<std::string> scale_text;
    PanelDrawOptions draw;
    std::optional<FeedArguments> feed;
};

const OptionTable<RenderValues>& render_options()
{
    using Values = RenderValues;
    static const OptionTable<Values> table =
        OptionTable<Values>()
            .add(&Values::files, panel_file_options())
            .add({"out", "FILE.png", "the picture to write", Need::Required}, output_file(&Values::out, ".png"))
            .add(&Values::frame, moment_options())
            .add(&Values::settings, settings_options())
            .add({"scale", "S", "the picture's scale, 0.01 to 16 (default 1)"},
                 [](Values& values, const std::string& text, const std::string& what) -> Status {
                     auto scale = TRY(parse_scale(text, what, 16.0));
                     values.scale_text = text;
                     values.draw.scale = scale;
                     return done();
                 })
            .add({"hotspots", "", "outline every mouse rectangle and mark what a click there does"},
                 [](Values& values, const std::string&, const std::string&) {
                     values.draw.hotspots = true;
                     return done();
                 })
            .add(&Values::feed, feed_options(FeedUse::ReadFirst));
    return table;
}

struct PlayValues {
    PanelFiles files;
    std::string out;
    int64_t fps = static_cast<int64_t>(frames_per_second);
    int64_t effort = webp_fastest_effort;
    std::optional<std::string> frames_dir;
    std::optional<FeedArguments> feed;
};

const OptionTable<PlayValues>& play_options()
{
    using Values = PlayValues;
    static const OptionTable<Values> table =
        OptionTable<Values>()
            .add(&Values::files, panel_file_options())
            .add({"out", "FILE.webp", "the animation to write", Need::Required}, output_file(&Values::out, ".webp"))
            .add({"fps", "N", "frames a second in the animation, 1 to 18 (default 18)"},
                 whole(&Values::fps, 1, static_cast<int64_t>(frames_per_second)))
            .add({"effort", "E",
                  "how hard the encoder works, 0 to 6 (default 0): higher makes a smaller file more slowly"},
                 whole(&Values::effort, webp_fastest_effort, webp_smallest_effort))
            .add({"frames-dir", "DIR", "also write every frame shown as DIR/frame-NNNNN.png"},
                 [](Values& values, const std::string& dir, const std::string& what) -> Status {
                     std::error_code error;
                     if (std::filesystem::exists(dir, error) && !std::filesystem::is_directory(dir, error))
                         return Error{what + " '" + dir + "' is not a folder"};
                     values.frames_dir = dir;
                     return done();
                 })
            .add(&Values::feed, feed_options(FeedUse::ReadFirst))
            .one_of({"scenario", "feed"});
    return table;
}

struct SheetValues {
    std::string module;
    std::string out;
};

const OptionTable<SheetValues>& sheet_options()
{
    static const OptionTable<SheetValues> table =
        OptionTable<SheetValues>()
            .operand("MODULE.gau|MODULE", "module file", &SheetValues::module)
            .add({"out", "FILE.png", "the picture to write", Need::Required}, output_file(&SheetValues::out, ".png"));
    return table;
}

struct WindowValues {
    LivePanelValues live;
    WindowOptions window;
    std::optional<std::string> scale_text;
};

const OptionTable<WindowValues>& window_options();

const Command render_command = {
    "render",
    "Runs a panel through frames 0..N of a scenario and draws the last one into a PNG. Without --at, --frame or "
    "--frames it draws the scenario's last frame (frame 0 without a scenario), and with a feed the first frame "
    "after the feed's last change at which every needle has come to rest.",
    [] { return render_options().help(); },
    run_render,
};

const Command play_command = {
    "play",
    "Runs a panel through a whole scenario (or what a feed gives) into an animated WebP, showing its progress on a "
    "terminal.",
    [] { return play_options().help(); },
    run_play,
};

const Command sheet_command = {
    "sheet",
    "Draws every bitmap of a module on one sheet, labelled with id, size and depth, on a checkerboard "
    "that shows where the transparent key lies.",
    [] { return sheet_options().help(); },
    run_sheet,
};

const Command window_command = {
    "window",
    "Shows the panel live at 18 frames a second from the moment given on (frame 0 by default; the frames before run "
    "unseen), each [WindowNN] of the panel file in a "
    "window of its own, made smaller where a window would not fit its display. The mouse presses, holds and turns "
    "(wheel) the knobs; keys: Space pause, . one frame, R restart (modules and panel file read afresh), L lights, "
    "P power, H hotspots, I status line, F full screen, S save a picture to the --shots folder, F1 or ? help, Q "
    "quit. Key events the gauges send are printed as JSON lines.",
    [] { return window_options().help(); },
    run_window,
};

} // namespace

namespace {

#if defined(__GLIBC__)
// The heap grows by this much at once, in pages of this size where the system offers
// them.
constexpr size_t heap_grown_at_once = size_t{64} << 20;
constexpr size_t huge_page_size = size_t{2} << 20;

// A block over the rest of the heap below its first 2 MiB boundary (and a little past
// it, as the heap's free top may start below its end): never given back and never
// touched, it keeps the picture and the layers out of the small pages there.
void* heap_below_huge_pages = nullptr;
constexpr size_t past_boundary = 256 * 1024;

// A fresh page costs a fault on first touch, some 10 microseconds on a virtual machine,
// and the first frame's picture, layers and decoded bitmaps touch thousands of them.
// The heap's next 64 MiB are marked for 2 MiB pages instead (transparent huge pages,
// where the system lets a process ask for them): one fault each, about a tenth of the
// cost of the 512 small ones. Without them, or under a malloc of another kind, nothing
// changes.
void back_heap_with_huge_pages()
{
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    if (end == static_cast<uintptr_t>(-1))
        return;
    const uintptr_t first_huge = (end + huge_page_size - 1) & ~uintptr_t{huge_page_size - 1};
    mallopt(M_TOP_PAD, static_cast<int>(heap_grown_at_once));
    heap_below_huge_pages = std::malloc(first_huge - end + past_boundary);
    mallopt(M_TOP_PAD, 128 * 1024); // glibc's default
    const auto grown_to = reinterpret_cast<uintptr_t>(sbrk(0));
    if (heap_below_huge_pages == nullptr || grown_to == static_cast<uintptr_t>(-1) ||
        grown_to < first_huge + huge_page_size)
        return;
    madvise(reinterpret_cast<void*>(first_huge), (grown_to - first_huge) & ~uintptr_t{huge_page_size - 1},
            MADV_HUGEPAGE);
}
#endif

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
    back_heap_with_huge_pages();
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

// The first text drawn looks its font up: fontconfig's configuration loads on a thread
// of its own meanwhile, while the frames run and the faces are drawn. Where no thread
// can start, the lookup loads it.
std::jthread font_config_loading()
{
    try {
        return std::jthread(load_font_config);
    } catch (const std::system_error&) {
        return {};
    }
}

// Once render's picture is written and said, its work is done: the modules' private
// copies (megabytes), the bitmaps and the layers go back to the system with the
// process, and unloading the modules and freeing it all first only makes the run
// longer, some 5 ms of 60 with the default panel. Built with AddressSanitizer, the
// process ends as usual, so that its leak check sees every block given back.
int end_render()
{
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#else
    std::fflush(nullptr);
    std::_Exit(0);
#endif
}

int run_render(const std::vector<std::string>& args)
{
    keep_freed_blocks();
    const EndingSignalsHandled signals;
    auto read = render_options().read(args);
    if (!read)
        return usage_error(render_command, read.error().message);
    const RenderValues& options = read.value();

    auto scenario = open_scenario(options.files.scenario);
    if (!scenario)
        return fail(scenario.error().message);
    auto panel = open_panel(options.files.panel);
    if (!panel)
        return fail(panel.error().message);
    const std::jthread fonts_loading = font_config_loading();
    if (auto refused = refuse_large_picture(render_command, options.files.panel, panel.value()->size(),
                                            options.scale_text, options.draw.scale))
        return *refused;
    std::unique_ptr<LiveFeed> timed_feed;
    if (options.feed) {
        auto fed = add_feed_to_scenario(*options.feed, panel.value()->host(), scenario.value());
        if (!fed)
            return fail(fed.error().message);
        timed_feed = std::move(fed.value());
    }
    const int64_t last = options.frame.value_or(
        options.files.scenario || options.feed
            ? std::max(scenario->last_frame(), timed_feed ? timed_feed->last_frame() : 0)
            : 0);

    for (const TokenSetting& setting : options.settings)
        panel.value()->host().vars().set(setting.token->number, setting.value);
    ScenarioPlayer player(panel.value()->host(), scenario.value());
    if (timed_feed)
        play_timed_feed(player, *timed_feed);
    PanelRenderer renderer(*panel.value(), options.draw);
    // With a feed and no frame given, the picture waits past the feed's last change
    // until no needle turns any more (rate-limited needles swing up from rest), within
    // a bound.
    const bool settle = !options.frame && options.feed;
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
        picture = TRY(renderer.draw());
        shown = at;
        return done();
    });
    if (!ran)
        return fail(ran.error().message);
    if (Status written = write_png(picture, options.out); !written)
        return fail(written.error().message);
    std::string what = "frame " + std::to_string(shown);
    if (settle)
        what += shown < bound ? ", the needles at rest" : ", the needles still turning " + std::to_string(max_settling_frames) +
                                                              " frames after the feed's last change";
    say_written(options.out, what);
    return end_render();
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
        TRY(write_png(frame, path));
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
    auto read = play_options().read(args);
    if (!read)
        return usage_error(play_command, read.error().message);
    const PlayValues& options = read.value();
    const int64_t fps = options.fps;
    const auto& frames_dir = options.frames_dir;

    auto scenario = open_scenario(options.files.scenario);
    if (!scenario)
        return fail(scenario.error().message);
    auto panel = open_panel(options.files.panel);
    if (!panel)
        return fail(panel.error().message);
    std::unique_ptr<LiveFeed> timed_feed;
    if (options.feed) {
        auto fed = add_feed_to_scenario(*options.feed, panel.value()->host(), scenario.value());
        if (!fed)
            return fail(fed.error().message);
        timed_feed = std::move(fed.value());
    }

    const PixelSize size = panel.value()->size();
    if (auto refused = refuse_large_picture(play_command, options.files.panel, size, std::nullopt, 1.0))
        return *refused;
    auto animation = WebpAnimation::create(options.out, size.width, size.height, static_cast<int>(options.effort));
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
        auto drawn = TRY(renderer.draw());
        TRY(animation.value()->add(drawn, shown * 1000 / fps));
        if (frame_files)
            TRY(frame_files->write(drawn, shown));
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
    say_written(options.out, std::to_string(shown) + " frames at " + std::to_string(fps) + " a second");
    return 0;
}

int run_sheet(const std::vector<std::string>& args)
{
    const EndingSignalsHandled signals;
    auto options = sheet_options().read(args);
    if (!options)
        return usage_error(sheet_command, options.error().message);
    auto sheet = draw_bitmap_sheet(module_file_argument(options->module));
    if (!sheet) {
        const std::string hint = gauge_not_module_hint(options->module);
        return fail(hint.empty() ? sheet.error().message : hint);
    }
    if (Status written = write_png(sheet->get(), options->out); !written)
        return fail(written.error().message);
    say_written(options->out, "every bitmap of " + options->module);
    return 0;
}

// --display [NN:]N and --position [NN:]X,Y: the place of every window, or of window NN;
// `value` is what follows the window's number.
Result<ScreenPlace*> screen_place(WindowOptions& window, const std::string& what, const std::string& text,
                                  std::string& value)
{
    const auto colon = text.find(':');
    value = colon == std::string::npos ? text : text.substr(colon + 1);
    if (colon == std::string::npos)
        return &window.place;
    auto number = TRY(parse_whole(text.substr(0, colon), what + " " + text + ": window", 0, 999));
    return &window.window_places[static_cast<int>(number)];
}

const OptionTable<WindowValues>& window_options()
{
    using Values = WindowValues;
    static const OptionTable<Values> table =
        OptionTable<Values>()
            .add(&Values::live, live_panel_options())
            .add({"window", "NN", "open [WindowNN] of the panel file alone"},
                 [](Values& values, const std::string& text, const std::string& what) -> Status {
                     values.window.only_window = static_cast<int>(TRY(parse_whole(text, what, 0, 999)));
                     return done();
                 })
            .add({"display", "[NN:]N", "open the windows (NN: window NN) on display N; 0 is the first",
                  Need::Repeated},
                 [](Values& values, const std::string& text, const std::string& what) -> Status {
                     std::string value;
                     auto place = TRY(screen_place(values.window, what, text, value));
                     auto display = TRY(parse_whole(value, what, 0, 63));
                     place->display = static_cast<int>(display);
                     return done();
                 })
            .add({"position", "[NN:]X,Y",
                  "open the windows (NN: window NN) at X,Y pixels from the top left corner of the display "
                  "(default: its usable area's corner)",
                  Need::Repeated},
                 [](Values& values, const std::string& text, const std::string& what) -> Status {
                     std::string value;
                     auto place = TRY(screen_place(values.window, what, text, value));
                     const auto comma = value.find(',');
                     auto x = parse_whole(value.substr(0, comma), what + " " + text + ": X", -16384, 16384);
                     auto y = parse_whole(comma == std::string::npos ? "" : value.substr(comma + 1),
                                          what + " " + text + ": Y", -16384, 16384);
                     if (!x || !y)
                         return Error{what + " '" + text + "' is not [NN:]X,Y in pixels"};
                     place->position =
                         PixelPoint{static_cast<int32_t>(x.value()), static_cast<int32_t>(y.value())};
                     return done();
                 })
            .add({"scale", "S", "the windows' scale, 0.01 to 8 (default 1)"},
                 [](Values& values, const std::string& text, const std::string& what) -> Status {
                     auto scale = TRY(parse_scale(text, what, 8.0));
                     values.scale_text = text;
                     values.window.scale = scale;
                     return done();
                 })
            .add({"borderless", "", "open the windows without a frame or status line"},
                 [](Values& values, const std::string&, const std::string&) {
                     values.window.borderless = true;
                     return done();
                 })
            .add({"fullscreen", "", "start in full screen (the F key)"},
                 [](Values& values, const std::string&, const std::string&) {
                     values.window.fullscreen = true;
                     return done();
                 })
            .add({"shots", "DIR", "the folder the S key saves pictures in (default: here)"},
                 [](Values& values, const std::string& dir, const std::string& what) -> Status {
                     std::error_code error;
                     if (!std::filesystem::is_directory(dir, error))
                         return Error{what + " '" + dir + "' is not a folder"};
                     values.window.shots_dir = dir;
                     return done();
                 })
            .add({"quit-after", "SECONDS", "close by itself that long after the first frame shown"},
                 [](Values& values, const std::string& text, const std::string& what) -> Status {
                     auto quit_frame = TRY(parse_seconds_as_frame(text, what));
                     double seconds = 0.0;
                     if (parse_number(text, seconds) && seconds == 0.0)
                         return Error{what + " '" + text + "' is not a number of seconds above 0"};
                     values.window.quit_after_frames = std::max<int64_t>(1, quit_frame);
                     return done();
                 })
            .add({"screenshot", "FILE.png", "with --quit-after: save the last frame (of the first window) there"},
                 [](Values& values, const std::string& file, const std::string& what) -> Status {
                     if (!values.window.quit_after_frames)
                         return Error{what + " needs --quit-after"};
                     if (auto problem = check_output(file, ".png", what))
                         return Error{*problem};
                     values.window.screenshot = file;
                     return done();
                 });
    return table;
}

int run_window(const std::vector<std::string>& args)
{
    keep_freed_blocks();
    note_quit_signals();
    auto read = window_options().read(args);
    if (!read)
        return usage_error(window_command, read.error().message);
    WindowValues& options = read.value();
    // SDL is loaded here, for the window alone; no other command maps it.
    auto sdl = load_sdl_library();
    if (!sdl)
        return fail(sdl.error().message);
    WindowOptions& window = options.window;
    window.title = options.live.files.panel;
    window.start_frame = options.live.frame.value_or(0);

    // The panel opens once here so that its errors come before any window, and again
    // for the window (and on each restart), with the settings in place.
    auto live = start_live_panel(options.live);
    if (!live)
        return fail(live.error().message);
    if (auto refused = refuse_large_picture(window_command, options.live.files.panel, live->size, options.scale_text,
                                            window.scale.value_or(1.0)))
        return *refused;
    auto feed = open_feed_given(options.live.feed);
    if (!feed)
        return fail(feed.error().message);
    if (quit_signal_noted())
        return 0;
    if (Status shown = run_panel_window(sdl.value(), live->open, live->scenario, feed->get(), window); !shown)
        return fail(shown.error().message);
    return 0;
}

} // namespace

std::vector<Command> drawing_commands()
{
    return {render_command, play_command, sheet_command, window_command, serve_command(), panel_bench_command()};
}
