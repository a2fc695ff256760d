// Every shipped gauge on one panel through many frames of hostile token values (not
// numbers, infinities, the largest floats, negative zero, denormals, 2^31 and 2^32)
// while every failure key fails and is repaired: the host and the modules run clean
// (the sanitizer build reports any fault) and the picture still draws.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "chain.h"
#include "panel.h"
#include "panel_renderer.h"
#include "render_support.h"
#include "tokens.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t soak_frames = 100000;
constexpr int64_t frames_between_pictures = 5000;
constexpr int32_t cell = 260; // each gauge's square on the panel
constexpr size_t settings_per_frame = 6;

const double hostile_values[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    1e308,
    -1e308,
    std::numeric_limits<double>::max(),
    -0.0,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::min() / 4, // a negative denormal
    2147483648.0,  // 2^31
    -2147483648.0,
    4294967296.0,  // 2^32
    0.0,
};

// Every gauge of every module in the shipped modules' folder, as module!gauge, so a
// module that ships later joins by itself.
std::vector<std::string> shipped_gauges()
{
    std::vector<fs::path> modules;
    for (const auto& entry : fs::directory_iterator(NATIVE_DIST_DIR))
        if (entry.path().extension() == ".gau")
            modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    std::vector<std::string> gauges;
    PanelHost lister;
    for (const fs::path& path : modules) {
        auto module = lister.load_module(path);
        EXPECT_TRUE(module.ok()) << module.error().message;
        if (!module)
            continue;
        for (const GaugeHeader* header : module.value()->gauges())
            gauges.push_back(path.stem().string() + "!" + header->name);
    }
    return gauges;
}

// The failure keys the placed gauges' elements name.
std::vector<uint32_t> failure_keys(const PanelHost& host)
{
    std::set<uint32_t> keys;
    for (const auto& placement : host.placements())
        for (Element* element : element_chain(gauge_root(placement->header), max_elements_per_chain))
            for (size_t i = 0; element->failures != nullptr && i < 64 && element->failures[i].key != 0; ++i)
                keys.insert(element->failures[i].key);
    return {keys.begin(), keys.end()};
}

// How many different colours the picture has inside a gauge's box.
size_t colours_in(cairo_surface_t* picture, const PanelGauge& gauge)
{
    std::set<uint32_t> colours;
    for (int32_t y = gauge.box.y; y < gauge.box.y + gauge.box.height; y += 3)
        for (int32_t x = gauge.box.x; x < gauge.box.x + gauge.box.width; x += 3)
            colours.insert(pixel(picture, x, y));
    return colours.size();
}

TEST(HostileTokenSoak, EveryShippedGaugeRunsCleanAndStillDraws)
{
    const std::vector<std::string> gauges = shipped_gauges();
    ASSERT_FALSE(gauges.empty()) << "no module in " << NATIVE_DIST_DIR;
    std::string text = std::string("[Host]\nmodules=") + NATIVE_DIST_DIR + "\nnamed=dir_gyro_offset:int32\n[Window00]\nsize=" +
                       std::to_string(cell * static_cast<int32_t>(gauges.size())) + "," + std::to_string(2 * cell) + "\n";
    for (size_t i = 0; i < gauges.size(); ++i)
        text += "gauge" + std::to_string(i) + "=" + gauges[i] + ", " + std::to_string(static_cast<int32_t>(i) * cell) +
                ", 0, " + std::to_string(cell - 10) + "\n";
    auto config = parse_panel_config(text, "soak.ini", NATIVE_DIST_DIR);
    ASSERT_TRUE(config.ok()) << config.error().message;
    auto panel = Panel::load(std::move(config.value()));
    ASSERT_TRUE(panel.ok()) << panel.error().message;
    PanelHost& host = panel.value()->host();
    const std::vector<uint32_t> keys = failure_keys(host);
    const auto tokens = token_catalogue();

    std::mt19937 random(20261214);
    auto pick = [&random](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    PanelRenderer renderer(*panel.value(), PanelDrawOptions{});
    int64_t pictures = 0;
    // Each frame ends with the next frame's values: a few tokens set to hostile
    // values, and one failure key turned over in turn (every key fails, then repairs).
    Status ran = panel.value()->run(nullptr, soak_frames, [&](int64_t frame) -> Status {
        for (size_t i = 0; i < settings_per_frame; ++i)
            host.vars().set(tokens[pick(tokens.size())].number, hostile_values[pick(std::size(hostile_values))]);
        if (!keys.empty() && frame % 7 == 0) {
            const uint32_t key = keys[static_cast<size_t>(frame / 7) % keys.size()];
            if (host.failed(key))
                host.repair(key);
            else
                host.fail(key);
        }
        if (frame % frames_between_pictures != frames_between_pictures - 1)
            return done();
        auto picture = renderer.draw();
        if (!picture)
            return Error{"frame " + std::to_string(frame) + ": " + picture.error().message};
        ++pictures;
        return done();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
    EXPECT_EQ(pictures, soak_frames / frames_between_pictures);

    // After it all, with every key repaired, a frame of ordinary values draws every
    // gauge's face.
    for (uint32_t key : keys)
        host.repair(key);
    for (const TokenInfo& token : tokens)
        host.vars().set(token.number, 0.0);
    cairo_surface_t* last = nullptr; // the renderer's own picture
    Status settled = panel.value()->run(nullptr, 1, [&](int64_t) -> Status {
        last = TRY(renderer.draw());
        return done();
    });
    ASSERT_TRUE(settled.ok()) << settled.error().message;
    for (const PanelGauge& gauge : panel.value()->gauges())
        EXPECT_GT(colours_in(last, gauge), 16u) << gauge.placement->gauge_name();
}

} // namespace
