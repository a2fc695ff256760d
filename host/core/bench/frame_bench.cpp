// How long the host takes for one gauge frame, for placing a needle and for writing
// trace lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "needle_angle.h"
#include "panel_host.h"
#include "trace.h"

namespace {

// Values that give every built gauge something to show.
void set_flight_values(PanelHost& host)
{
    // Variables are set by number; each benchmark calls this after its gauges start and before its
    // first timed frame.
    host.vars().set(65, 1300.0);
    host.vars().set(135, 16000.0);
    host.vars().set(136, 12000.0);
    host.vars().set(154, 16384.0);
    host.vars().set(155, 16384.0);
}

void gauge_frame(benchmark::State& state, const std::string& module_file, const std::string& gauge)
{
    // Each benchmark builds its own host holding the one gauge; a load, place or start failure
    // skips it with the reason.
    PanelHost host;
    auto module = host.load_module(module_file);
    if (!module) {
        state.SkipWithError(module.error().message.c_str());
        return;
    }
    auto placement = host.place(*module.value(), gauge);
    if (!placement || !host.start(*placement.value())) {
        state.SkipWithError("cannot place and start the gauge");
        return;
    }
    set_flight_values(host);
    // Each iteration is one frame: begin_frame with a rising frame number, then run_frame on the
    // one placement, whose ok() result is kept from being optimized away.
    int64_t frame = 0;
    for (auto _ : state) {
        host.begin_frame(frame++);
        benchmark::DoNotOptimize(host.run_frame(*placement.value()).ok());
    }
}

// Every gauge of every module built beside the host.
std::vector<std::filesystem::path> built_modules()
{
    std::vector<std::filesystem::path> modules;
    std::error_code error;
    // The error_code overload turns a missing MODULE_DIR into an empty list instead of an
    // exception; sorting fixes the order of registration.
    for (const auto& entry : std::filesystem::directory_iterator(MODULE_DIR, error))
        if (entry.path().extension() == ".gau")
            modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    return modules;
}

void register_gauge_frames()
{
    // The test module's gauge is registered by name; the built modules are then listed gauge by
    // gauge.
    benchmark::RegisterBenchmark("gauge_frame/testpair!test_beta",
                                 [](benchmark::State& state) { gauge_frame(state, TEST_MODULE, "test_beta"); });
    for (const auto& file : built_modules()) {
        // This host only loads the module to read its gauge names; each registered benchmark loads
        // it again in gauge_frame. Modules that fail to load are left out.
        PanelHost host;
        auto module = host.load_module(file);
        if (!module)
            continue;
        for (GaugeHeader* header : module.value()->gauges()) {
            const std::string gauge = header->name;
            // file and gauge are captured by value because the lambda runs after this loop ends.
            benchmark::RegisterBenchmark(("gauge_frame/" + file.stem().string() + "!" + gauge).c_str(),
                                         [file, gauge](benchmark::State& state) { gauge_frame(state, file.string(), gauge); });
        }
    }
}

// Every built gauge placed once, each frame traced line by line into /dev/null: the
// items are gauge-frames.
void trace_every_built_gauge(benchmark::State& state)
{
    PanelHost host;
    host.register_named("dir_gyro_offset");
    // One host holds every gauge of every module; one failed load skips the whole benchmark, while
    // failed placements are ignored.
    for (const auto& file : built_modules()) {
        auto module = host.load_module(file);
        if (!module) {
            state.SkipWithError(module.error().message.c_str());
            return;
        }
        for (GaugeHeader* header : module.value()->gauges())
            (void)host.place(*module.value(), header->name);
    }
    // All placements start before any frame runs.
    for (auto& placement : host.placements()) {
        if (!host.start(*placement)) {
            state.SkipWithError("cannot start a gauge");
            return;
        }
    }
    set_flight_values(host);
    FILE* null_output = std::fopen("/dev/null", "w");
    TraceWriter writer;
    int64_t frame = 0;
    for (auto _ : state) {
        // One begin_frame serves every placement of the frame; each is then run and traced.
        host.begin_frame(frame);
        for (auto& placement : host.placements()) {
            benchmark::DoNotOptimize(host.run_frame(*placement).ok());
            writer.add_line(frame, *placement, host);
        }
        // Trace text is flushed to /dev/null once it reaches 1 << 18 = 262144 bytes, so writing is
        // timed while memory stays bounded.
        if (writer.text().size() >= (1 << 18)) {
            std::fwrite(writer.text().data(), 1, writer.text().size(), null_output);
            writer.clear();
        }
        ++frame;
    }
    std::fclose(null_output);
    // Items are gauge-frames: 1000 iterations over 30 placements report 30000.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(host.placements().size()));
    state.counters["gauges"] = static_cast<double>(host.placements().size());
}
BENCHMARK(trace_every_built_gauge);

// One trace line of the tachometer, written after its frame.
void trace_line_json(benchmark::State& state)
{
    PanelHost host;
    auto module = host.load_module(TACHOMETER_MODULE);
    if (!module) {
        state.SkipWithError(module.error().message.c_str());
        return;
    }
    // The tachometer runs one frame before timing, so the timed line describes a placement that
    // has run.
    Placement* placement = host.place(*module.value(), "QTAX_RPM_DUAL").value();
    set_flight_values(host);
    if (!host.start(*placement) || !host.run_frame(*placement)) {
        state.SkipWithError("the tachometer does not run");
        return;
    }
    TraceWriter writer;
    std::string line;
    for (auto _ : state) {
        // The same string is cleared and refilled each time, always with frame 42.
        line.clear();
        writer.append_line(line, 42, *placement, host);
        benchmark::DoNotOptimize(line.data());
    }
    // Bytes processed uses the last line's length for every iteration.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(trace_line_json);

void needle_through_table(benchmark::State& state)
{
    NonlinearityTable rows[9] = {{323, 195, -2000, 0}, {291, 226, -1500, 0}, {221, 314, -1000, 0},
                                 {102, 304, -500, 0},  {31, 176, 0, 0},      {102, 48, 500, 0},
                                 {221, 33, 1000, 0},   {291, 79, 1500, 0},   {323, 145, 2000, 0}};
    // Angles are computed once before timing; the loop times only table_angle.
    compute_table_angles(rows, 9, {177, 177});
    double value = -2000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table_angle(rows, 9, value));
        // value steps by 0.5 from -2000, and after it reaches 2000.5 wraps to -2000, so each sweep
        // calls table_angle with 8002 values.
        value = value > 2000.0 ? -2000.0 : value + 0.5;
    }
}
BENCHMARK(needle_through_table);

} // namespace

int main(int argc, char** argv)
{
    // Per-gauge benchmarks are registered at run time from the built modules, before Initialize
    // parses the flags; unknown flags exit with 1.
    register_gauge_frames();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
