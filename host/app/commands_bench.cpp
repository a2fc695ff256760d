// panelhost bench: what a panel costs to run and draw, frame by frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include <unistd.h>

#include "command_line.h"
#include "commands.h"
#include "json.h"
#include "number_text.h"
#include "panel.h"
#include "panel_renderer.h"

namespace {

int run_bench(const std::vector<std::string>& args);

const Command bench_command = {
    "bench",
    "panelhost bench --panel FILE [--scenario FILE] [--frames N] [--scale K] [--json]",
    "Runs a panel through N frames (default: the scenario's, or 300) and reports per frame, in microseconds "
    "(min, median, max): drawing every gauge again, drawing when nothing changed, drawing the frame as played "
    "(only the gauges that changed) and updating the gauges. --json prints one object.",
    run_bench,
};

constexpr int64_t default_frames = 300;
constexpr int64_t max_frames = 10000000;

struct Spread {
    double min = 0.0;
    double median = 0.0;
    double max = 0.0;
};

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
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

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
    if (Status checked = player.check_gauges(); !checked)
        return checked;
    Status result = done();
    for (auto& placement : host.placements()) {
        if (result = host.start(*placement); !result)
            break;
    }
    PanelRenderer renderer(panel, PanelDrawOptions{.scale = scale});
    const bool progress = isatty(STDERR_FILENO) != 0;
    auto timed_draw = [&](Stopwatch& clock, std::vector<double>& into) -> Status {
        clock.lap();
        auto drawn = renderer.draw();
        into.push_back(clock.lap());
        return drawn.ok() ? done() : Status(drawn.error());
    };
    for (int64_t frame = 0; result.ok() && frame < frames; ++frame) {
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
        times.update.push_back(clock.lap());
        if (result = timed_draw(clock, times.played); !result)
            break;
        if (result = timed_draw(clock, times.unchanged); !result)
            break;
        renderer.redraw_all();
        if (result = timed_draw(clock, times.full); !result)
            break;
        if (progress && frame % 64 == 0)
            std::fprintf(stderr, "\rbench: frame %lld of %lld", static_cast<long long>(frame + 1), static_cast<long long>(frames));
    }
    if (progress)
        std::fputs("\r\033[K", stderr);
    for (auto& placement : host.placements())
        if (placement->installed)
            host.stop(*placement);
    return result;
}

void print_json(size_t gauges, int64_t frames, const BenchTimes& times)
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
    std::printf("%s\n", json.text().c_str());
}

void print_table(const std::string& panel_file, size_t gauges, int64_t frames, double scale, const BenchTimes& times)
{
    std::printf("%s: %zu gauges, %lld frames, scale %g\n", panel_file.c_str(), gauges, static_cast<long long>(frames), scale);
    std::printf("  %-22s %10s %10s %10s   (microseconds per frame)\n", "", "min", "median", "max");
    auto row = [](const char* name, const std::vector<double>& values) {
        const Spread spread = spread_of(values);
        std::printf("  %-22s %10.1f %10.1f %10.1f\n", name, spread.min, spread.median, spread.max);
    };
    row("full redraw", times.full);
    row("unchanged frame", times.unchanged);
    row("frame as played", times.played);
    row("update", times.update);
}

int run_bench(const std::vector<std::string>& args)
{
    keep_freed_blocks();
    auto options = parse_options(args, {{"panel", true, false},
                                        {"scenario", true, false},
                                        {"frames", true, false},
                                        {"scale", true, false},
                                        {"json", false, false}});
    if (!options)
        return usage_error(bench_command, options.error().message);
    if (!options->positional.empty())
        return usage_error(bench_command, "unexpected argument '" + options->positional.front() + "'");
    const auto panel_file = options->get("panel");
    if (!panel_file)
        return usage_error(bench_command, "--panel FILE is required");
    double scale = 1.0;
    if (const auto text = options->get("scale")) {
        if (!parse_number(*text, scale) || !(scale > 0.0) || scale > 8.0)
            return usage_error(bench_command, "--scale '" + *text + "' is not a number above 0 and up to 8");
    }
    std::optional<int64_t> frames;
    if (const auto text = options->get("frames")) {
        auto count = parse_whole(*text, "--frames", 1, max_frames);
        if (!count)
            return usage_error(bench_command, count.error().message);
        frames = count.value();
    }

    Scenario scenario;
    const auto scenario_file = options->get("scenario");
    if (scenario_file) {
        auto loaded = load_scenario(*scenario_file);
        if (!loaded)
            return fail(loaded.error().message);
        scenario = std::move(loaded.value());
    }
    auto config = load_panel_config(*panel_file, executable_dir());
    if (!config)
        return fail(config.error().message);
    auto panel = Panel::load(std::move(config.value()), warn);
    if (!panel)
        return fail(panel.error().message);
    const int64_t count = frames.value_or(scenario_file ? scenario.last_frame() + 1 : default_frames);

    ScenarioPlayer player(panel.value()->host(), scenario);
    BenchTimes times;
    if (Status measured = measure(*panel.value(), player, count, scale, times); !measured)
        return fail(measured.error().message);
    const size_t gauges = panel.value()->gauges().size();
    if (options->has("json"))
        print_json(gauges, count, times);
    else
        print_table(*panel_file, gauges, count, scale, times);
    return 0;
}

} // namespace

Command panel_bench_command()
{
    return bench_command;
}
