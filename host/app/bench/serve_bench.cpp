// What serving a panel costs, frame by frame through a flight: drawing the picture,
// finding the tiles that changed and packing them as PNG boxes for the pages, and how
// many bytes a page gets a frame. Prints one line of figures, or JSON with --json.
//   serve_bench PANEL SCENARIO MODULE_DIR [SCALE] [--json]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "panel.h"
#include "panel_config.h"
#include "panel_renderer.h"
#include "picture_changes.h"
#include "scenario.h"

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool json = std::erase(args, "--json") > 0;
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: serve_bench PANEL SCENARIO MODULE_DIR [SCALE] [--json]\n");
        return 2;
    }
    const double scale = args.size() > 3 ? std::stod(args[3]) : 1.0;
    auto config = load_panel_config(args[0], args[2]);
    if (!config) {
        std::fprintf(stderr, "serve_bench: %s\n", config.error().message.c_str());
        return 1;
    }
    auto panel = Panel::load(std::move(config.value()));
    auto scenario = load_scenario(args[1]);
    if (!panel || !scenario) {
        std::fprintf(stderr, "serve_bench: %s\n",
                     (!panel ? panel.error() : scenario.error()).message.c_str());
        return 1;
    }
    PanelRenderer renderer(*panel.value(), PanelDrawOptions{.scale = scale});
    PictureChanges changes;
    ChangedTiles pending;
    ScenarioPlayer player(panel.value()->host(), scenario.value());
    std::vector<double> frame_us;   // draw, compare, pack
    std::vector<double> message_us; // compare and pack: what each more page at another pace adds
    std::vector<double> bytes;
    size_t first_bytes = 0;
    using Clock = std::chrono::steady_clock;
    Status ran = panel.value()->run(&player, scenario->last_frame() + 1, [&](int64_t frame) -> Status {
        const auto start = Clock::now();
        auto drawn = TRY(renderer.draw());
        const auto drawn_at = Clock::now();
        const ChangedTiles changed = changes.update(drawn);
        auto message = TRY(frame_message(frame, drawn, changed.boxes()));
        const auto end = Clock::now();
        if (frame == 0) {
            first_bytes = message.size();
            return done();
        }
        frame_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        message_us.push_back(std::chrono::duration<double, std::micro>(end - drawn_at).count());
        bytes.push_back(static_cast<double>(message.size()));
        return done();
    });
    if (!ran) {
        std::fprintf(stderr, "serve_bench: %s\n", ran.error().message.c_str());
        return 1;
    }
    double total_us = 0.0;
    double total_bytes = 0.0;
    for (size_t i = 0; i < frame_us.size(); ++i) {
        total_us += frame_us[i];
        total_bytes += bytes[i];
    }
    const double frames = static_cast<double>(frame_us.size());
    const double served_per_second = frames / (total_us / 1e6);
    const double mean_bytes = total_bytes / frames;
    if (json) {
        std::printf("{\"scale\":%g,\"frames\":%zu,\"frames_per_second\":%.0f,\"frame_us_median\":%.0f,"
                    "\"message_us_median\":%.0f,\"bytes_per_frame_mean\":%.0f,\"bytes_per_frame_median\":%.0f,"
                    "\"bytes_per_frame_max\":%.0f,\"first_frame_bytes\":%zu}\n",
                    scale, frame_us.size(), served_per_second, median(frame_us), median(message_us), mean_bytes,
                    median(bytes), *std::max_element(bytes.begin(), bytes.end()), first_bytes);
    } else {
        std::printf("  scale %g, %zu frames after the first: %.0f frames served a second (draw, compare, pack; "
                    "median %.0f us, of which comparing and packing %.0f us)\n"
                    "  bytes a frame: mean %.0f, median %.0f, max %.0f; the first, whole picture: %zu\n",
                    scale, frame_us.size(), served_per_second, median(frame_us), median(message_us), mean_bytes,
                    median(bytes), *std::max_element(bytes.begin(), bytes.end()), first_bytes);
    }
    return 0;
}
