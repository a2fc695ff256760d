// How long the host takes for one gauge frame and for placing a needle.
#include <benchmark/benchmark.h>

#include "needle_angle.h"
#include "panel_host.h"

namespace {

void gauge_frame(benchmark::State& state, const char* module_file, const char* gauge)
{
    PanelHost host;
    auto module = host.load_module(module_file);
    if (!module) {
        state.SkipWithError(module.error().message.c_str());
        return;
    }
    Placement* placement = host.place(*module.value(), gauge).value();
    host.vars().set(65, 1300.0);
    host.vars().set(135, 16000.0);
    host.vars().set(154, 16384.0);
    if (!host.start(*placement)) {
        state.SkipWithError("start failed");
        return;
    }
    int64_t frame = 0;
    for (auto _ : state) {
        host.begin_frame(frame++);
        benchmark::DoNotOptimize(host.run_frame(*placement).ok());
    }
}

void test_gauge_frame(benchmark::State& state)
{
    gauge_frame(state, TEST_MODULE, "test_beta");
}
BENCHMARK(test_gauge_frame);

void tachometer_frame(benchmark::State& state)
{
    gauge_frame(state, TACHOMETER_MODULE, "QTAX_RPM_DUAL");
}
BENCHMARK(tachometer_frame);

void needle_through_table(benchmark::State& state)
{
    NonlinearityTable rows[9] = {{323, 195, -2000, 0}, {291, 226, -1500, 0}, {221, 314, -1000, 0},
                                 {102, 304, -500, 0},  {31, 176, 0, 0},      {102, 48, 500, 0},
                                 {221, 33, 1000, 0},   {291, 79, 1500, 0},   {323, 145, 2000, 0}};
    compute_table_angles(rows, 9, {177, 177});
    double value = -2000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table_angle(rows, 9, value));
        value = value > 2000.0 ? -2000.0 : value + 0.5;
    }
}
BENCHMARK(needle_through_table);

} // namespace

BENCHMARK_MAIN();
