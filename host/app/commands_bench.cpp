// panelhost bench: what a panel costs to run and draw, frame by frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include <unistd.h>

#include "command_line.h"
#include "commands.h"
#include "drawing_options.h"
#include "json.h"
#include "number_text.h"
#include "panel.h"
#include "panel_renderer.h"
#include "standard_output.h"

namespace {

// Declared ahead of its definition because bench_command below names it as its handler.
int run_bench(const std::vector<std::string>& args);

// Frames run when neither --frames nor a scenario file is given; with a scenario file the count is
// its last frame plus one instead.
constexpr int64_t default_frames = 300;
// Upper bound that --frames accepts, checked by whole() together with the lower bound of 1, so a
// zero or negative count never reaches measure.
constexpr int64_t max_frames = 10000000;

// An empty frames means that no --frames was given, and run_bench then derives the count from the
// scenario or default_frames.
struct BenchValues {
    PanelFiles files;
    std::optional<int64_t> frames;
    double scale = 1.0;
    bool json = false;
};

const OptionTable<BenchValues>& bench_options()
{
    // Built once, on the first call, and shared by reading and by the help text.
    static const OptionTable<BenchValues> table =
        OptionTable<BenchValues>()
            .add(&BenchValues::files, panel_file_options())
            .add({"frames", "N", "how many frames to run (default: the scenario's, or 300)"},
                 whole(&BenchValues::frames, 1, max_frames))
            .add({"scale", "K", "the picture's scale, above 0 and up to 8 (default 1)"},
                 [](BenchValues& values, const std::string& text, const std::string& what) -> Status {
                     // The negated test !(scale > 0.0) also rejects NaN, since every comparison
                     // with NaN is false; "0" and "8.5" fail, while "8" and "0.25" pass.
                     if (!parse_number(text, values.scale) || !(values.scale > 0.0) || values.scale > 8.0)
                         return Error{what + " '" + text + "' is not a number above 0 and up to 8"};
                     return done();
                 })
            .add({"json", "", "print one JSON object instead of a table"}, flag(&BenchValues::json));
    return table;
}

const Command bench_command = {
    "bench",
    "Runs a panel through N frames and reports per frame, in microseconds (min, median, max): drawing every gauge "
    "again, drawing when nothing changed, drawing the frame as played (only the gauges that changed) and updating "
    "the gauges.",
    [] { return bench_options().help(); },
    run_bench,
};

struct Spread {
    double min = 0.0;
    double median = 0.0;
    double max = 0.0;
};

// Takes the values by copy, so sorting leaves the caller's vector in frame order. An empty list
// gives all zeros. Example: {5, 1, 3, 2} sorts to {1, 2, 3, 5}, middle is 2, the count is even, so
// the median is (2 + 3) / 2 = 2.5, with min 1 and max 5.
Spread spread_of(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    return {values.front(), median, values.back()};
}

// Microseconds, to a hundredth.
double rounded(double microseconds)
{
    // 12.345 becomes 1234.5, std::round takes halves away from zero to 1235, and dividing gives
    // 12.35.
    return std::round(microseconds * 100.0) / 100.0;
}

class Stopwatch {
public:
    // Microseconds since the last call (or since it was made).
    double lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double, std::micro>(now - m_last).count();
        m_last = now;
        return elapsed;
    }

private:
    // Set when the stopwatch is made, so the first lap measures from construction.
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// Each vector gains one entry per completed step of a frame, in microseconds. Entries are pushed
// in the order update, played, unchanged, full, so a frame that fails partway leaves the later
// vectors one shorter.
struct BenchTimes {
    std::vector<double> full;
    std::vector<double> unchanged;
    std::vector<double> played;
    std::vector<double> update;
};

// Each frame: the gauges' update, the draw as played, a draw with nothing changed,
// and a draw of every gauge again.
Status measure(Panel& panel, ScenarioPlayer& player, int64_t frames, double scale, BenchTimes& times)
{
    PanelHost& host = panel.host();
    // Fails before any placement starts, so nothing has to be stopped.
    TRY(player.check_gauges());
    Status result = done();
    // Starting stops at the first failure. result then keeps the frame loop from running, while
    // the stop loop below still runs.
    for (auto& placement : host.placements()) {
        if (result = host.start(*placement); !result)
            break;
    }
    PanelRenderer renderer(panel, PanelDrawOptions{.scale = scale});
    const bool progress = isatty(STDERR_FILENO) != 0;
    // The first lap discards the time since the previous lap, so each entry holds the draw alone
    // and not the bookkeeping between steps.
    auto timed_draw = [&](Stopwatch& clock, std::vector<double>& into) -> Status {
        clock.lap();
        auto drawn = renderer.draw();
        into.push_back(clock.lap());
        return drawn.ok() ? done() : Status(drawn.error());
    };
    for (int64_t frame = 0; result.ok() && frame < frames; ++frame) {
        // A fresh stopwatch for each frame, so the update time counts from the frame's start.
        Stopwatch clock;
        host.begin_frame(frame);
        player.before_frame(frame);
        host.apply_due_key_events();
        for (auto& placement : host.placements()) {
            if (result = host.run_frame(*placement); !result)
                break;
        }
        if (!result)
            break;
        // Covers begin_frame, the scenario's actions, the due key events and every placement's
        // run_frame.
        times.update.push_back(clock.lap());
        // The order matters: the first draw follows the update, the second has nothing new to
        // draw, and redraw_all runs before the third lap starts, so it is left out of the full
        // draw's time.
        if (result = timed_draw(clock, times.played); !result)
            break;
        if (result = timed_draw(clock, times.unchanged); !result)
            break;
        renderer.redraw_all();
        if (result = timed_draw(clock, times.full); !result)
            break;
        // Updates at frames 0, 64, 128 ... and prints 1, 65, 129 ..., counting frames from one.
        if (progress && frame % 64 == 0)
            std::fprintf(stderr, "\rbench: frame %lld of %lld", static_cast<long long>(frame + 1), static_cast<long long>(frames));
    }
    // Carriage return and the ANSI erase-to-end-of-line clear the progress text.
    if (progress)
        std::fputs("\r\033[K", stderr);
    // Runs after a failure too, and stops only placements whose installed flag is set.
    for (auto& placement : host.placements())
        if (placement->installed)
            host.stop(*placement);
    return result;
}

std::string json_report(size_t gauges, int64_t frames, const BenchTimes& times)
{
    JsonWriter json;
    json.begin_object();
    json.key("gauges").value(static_cast<int64_t>(gauges));
    json.key("frames").value(frames);
    auto write = [&json](const char* name, const std::vector<double>& values) {
        const Spread spread = spread_of(values);
        json.key(name).begin_object();
        json.key("min").value(rounded(spread.min));
        json.key("median").value(rounded(spread.median));
        json.key("max").value(rounded(spread.max));
        json.end_object();
    };
    write("draw_us", times.full);
    write("unchanged_draw_us", times.unchanged);
    write("played_draw_us", times.played);
    write("update_us", times.update);
    json.end_object();
    // The trailing newline ends the output line after the single-line JSON text.
    return json.text() + "\n";
}

std::string table_report(const std::string& panel_file, size_t gauges, int64_t frames, double scale,
                         const BenchTimes& times)
{
    std::string table = formatted("%s: %zu gauges, %lld frames, scale %g\n", panel_file.c_str(), gauges,
                                  static_cast<long long>(frames), scale);
    table += formatted("  %-22s %10s %10s %10s   (microseconds per frame)\n", "", "min", "median", "max");
    auto row = [&table](const char* name, const std::vector<double>& values) {
        const Spread spread = spread_of(values);
        table += formatted("  %-22s %10.1f %10.1f %10.1f\n", name, spread.min, spread.median, spread.max);
    };
    row("full redraw", times.full);
    row("unchanged frame", times.unchanged);
    row("frame as played", times.played);
    row("update", times.update);
    return table;
}

int run_bench(const std::vector<std::string>& args)
{
    // Sets the heap to keep freed blocks before anything is loaded, so the frames reuse memory
    // that was already touched and page faults weigh less on the times.
    keep_freed_blocks();
    auto read = bench_options().read(args);
    if (!read)
        return usage_error(bench_command, read.error().message);
    const BenchValues& options = read.value();
    const std::string& panel_file = options.files.panel;
    const auto& scenario_file = options.files.scenario;
    const double scale = options.scale;

    auto scenario = open_scenario(scenario_file);
    if (!scenario)
        return fail(scenario.error().message);
    auto panel = open_panel(panel_file);
    if (!panel)
        return fail(panel.error().message);
    // --frames wins. Otherwise, with a scenario whose last frame is 539 the count is 540, and
    // without a scenario file it is 300.
    const int64_t count = options.frames.value_or(scenario_file ? scenario->last_frame() + 1 : default_frames);

    ScenarioPlayer player(panel.value()->host(), scenario.value());
    BenchTimes times;
    if (Status measured = measure(*panel.value(), player, count, scale, times); !measured)
        return fail(measured.error().message);
    // Counted after measure, from the panel's gauge list, for the report only.
    const size_t gauges = panel.value()->gauges().size();
    const std::string report =
        options.json ? json_report(gauges, count, times) : table_report(panel_file, gauges, count, scale, times);
    if (Status written = write_standard_output(report); !written)
        return fail(written.error().message);
    return 0;
}

} // namespace

// Returns a copy of the command; the drawing commands' list includes it.
Command panel_bench_command()
{
    return bench_command;
}
