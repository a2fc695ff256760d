// What the renderer keeps between frames never shows: a picture brought up to date
// frame by frame equals one drawn afresh, a changed value draws its gauge again, and
// the kept scaled layers look as drawing every bitmap at its full transform does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "keyed_image.h"
#include "panel.h"
#include "panel_renderer.h"
#include "render_support.h"
#include "scenario.h"

namespace {

const std::string default_flight = std::string(PANELS_DIR) + "/default-flight.txt";

std::unique_ptr<Panel> load_panel(const std::string& windows)
{
    auto config = parse_panel_config(std::string("[Host]\nmodules=") + NATIVE_DIST_DIR + "\n" + windows, "test.ini", ".");
    EXPECT_TRUE(config.ok()) << config.error().message;
    auto panel = Panel::load(std::move(config.value()));
    EXPECT_TRUE(panel.ok()) << panel.error().message;
    return panel.ok() ? std::move(panel.value()) : nullptr;
}

// How many pixels of two same-sized pictures differ and where the first is; empty
// when none does.
std::string differing_pixels(cairo_surface_t* drawn, cairo_surface_t* expected)
{
    const auto have = all_pixels(drawn);
    const auto want = all_pixels(expected);
    if (have.size() != want.size())
        return "sizes differ";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < have.size(); ++i)
        if (have[i] != want[i] && differing++ == 0)
            first = i;
    if (differing == 0)
        return "";
    const auto width = static_cast<size_t>(cairo_image_surface_get_width(drawn));
    return std::to_string(differing) + " pixels, the first at " + std::to_string(first % width) + "," +
           std::to_string(first / width);
}

// The default flight without its knob clicks, for panels that place only some of its
// gauges (a click must name a placed gauge).
Result<Scenario> flight_without_clicks()
{
    auto scenario = load_scenario(default_flight);
    if (scenario.ok())
        std::erase_if(scenario.value().events, [](const ScenarioEvent& event) {
            return event.action.kind == ScenarioAction::Kind::Click;
        });
    return scenario;
}

// Both built gauges, the second overlapping the first, and a third on its own.
const std::string overlapping_panel = "[Window00]\nsize=420,260\nbackground=38,40,44\n"
                                      "gauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 5, 5, 190\n"
                                      "gauge01=vsind!vsi, 150, 40, 190\n"
                                      "[Window01]\nsize=200,200\nposition=430,20\nbackground=90,30,30\n"
                                      "gauge00=vsind!vsi, 3, 3, 193, 180\n";

// The whole default flight, drawn every frame by one renderer; at every checkpoint
// its picture must equal a new renderer's. Any stale layer, scaled copy or region left
// undrawn shows as a difference.
TEST(CachedDrawing, PictureBroughtUpToDateEqualsOneDrawnAfresh)
{
    auto scenario = flight_without_clicks();
    ASSERT_TRUE(scenario.ok()) << scenario.error().message;
    for (const PanelDrawOptions options : {PanelDrawOptions{.scale = 1.0}, PanelDrawOptions{.scale = 1.3, .hotspots = true},
                                           PanelDrawOptions{.scale = 2.0}}) {
        SCOPED_TRACE("scale " + std::to_string(options.scale));
        auto panel = load_panel(overlapping_panel);
        ASSERT_NE(panel, nullptr);
        ScenarioPlayer player(panel->host(), scenario.value());
        PanelRenderer kept(*panel, options);
        size_t checkpoints = 0, frames_drawing_nothing = 0, frames_drawing_some = 0;
        Status ran = panel->run(&player, scenario->last_frame() + 1, [&](int64_t frame) -> Status {
            auto drawn = TRY(kept.draw());
            frames_drawing_nothing += kept.gauges_drawn() == 0;
            frames_drawing_some += kept.gauges_drawn() > 0 && kept.gauges_drawn() < panel->gauges().size();
            if (frame % 97 != 0 && frame != scenario->last_frame())
                return done();
            PanelRenderer fresh(*panel, options);
            auto expected = TRY(fresh.draw());
            EXPECT_EQ(differing_pixels(drawn, expected), "") << "frame " << frame;
            ++checkpoints;
            return done();
        });
        ASSERT_TRUE(ran.ok()) << ran.error().message;
        EXPECT_GT(checkpoints, 20u);
        EXPECT_GT(frames_drawing_nothing, 0u);
        EXPECT_GT(frames_drawing_some, 0u);
    }
}

// One token changes between two frames: only the gauge that reads it is drawn again,
// and its pixels change. The tachometer's needles swing up from rest first; two
// seconds settle them.
TEST(CachedDrawing, AChangedValueDrawsItsGaugeAgain)
{
    auto panel = load_panel("[Window00]\nsize=520,260\nbackground=38,40,44\n"
                            "gauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 5, 5, 250\n"
                            "gauge01=vsind!vsi, 265, 5, 250\n");
    ASSERT_NE(panel, nullptr);
    PanelHost& host = panel->host();
    host.vars().set(154, 16384); // engine speed scalers
    host.vars().set(155, 16384);
    host.vars().set(135, 4 * 1200.0);
    PanelRenderer renderer(*panel, PanelDrawOptions{});
    std::vector<uint32_t> before;
    constexpr int64_t settled = 36;
    Status ran = panel->run(nullptr, settled + 2, [&](int64_t frame) -> Status {
        auto drawn = TRY(renderer.draw());
        const auto pixels = all_pixels(drawn);
        if (frame == 0) {
            EXPECT_EQ(renderer.gauges_drawn(), 2u);
        } else if (frame == settled) {
            EXPECT_EQ(renderer.gauges_drawn(), 0u);
            EXPECT_EQ(pixels, before);
            host.vars().set(65, 2600); // vertical speed: the VSI's needle turns
        } else if (frame == settled + 1) {
            EXPECT_EQ(renderer.gauges_drawn(), 1u);
            size_t changed_left = 0, changed_right = 0;
            for (size_t i = 0; i < pixels.size(); ++i)
                if (pixels[i] != before[i])
                    ++(i % 520 < 260 ? changed_left : changed_right);
            EXPECT_EQ(changed_left, 0u);
            EXPECT_GT(changed_right, 100u);
            PanelRenderer fresh(*panel, PanelDrawOptions{});
            auto expected = TRY(fresh.draw());
            EXPECT_EQ(pixels, all_pixels(expected));
        }
        before = pixels;
        return done();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
}

// Gauges placed alike share one face layer; one on another window's colour does not:
// each gauge's box shows what it shows in the same place with no other gauge. (The
// needles rest: gauges of one module may share their smoothing.)
TEST(CachedDrawing, GaugesPlacedAlikeShowWhatEachShowsAlone)
{
    const std::string first = "gauge00=vsind!vsi, 5, 5, 250\n";
    const std::string second = "gauge01=vsind!vsi, 265, 5, 250\n";
    const std::string third = "gauge00=vsind!vsi, 5, 5, 250\n";
    auto panel_of = [](const std::string& grey_window, const std::string& red_window) {
        return "[Window00]\nsize=520,260\nbackground=38,40,44\n" + grey_window +
               "[Window01]\nsize=260,260\nposition=520,0\nbackground=90,30,30\n" + red_window;
    };
    auto pixels_of = [](const std::string& windows) {
        auto panel = load_panel(windows);
        EXPECT_NE(panel, nullptr);
        std::vector<uint32_t> pixels;
        if (panel == nullptr)
            return pixels;
        PanelRenderer renderer(*panel, PanelDrawOptions{.scale = 2.0});
        Status ran = panel->run(nullptr, 60, [&](int64_t) -> Status {
            auto drawn = TRY(renderer.draw());
            pixels = all_pixels(drawn);
            return done();
        });
        EXPECT_TRUE(ran.ok()) << ran.error().message;
        return pixels;
    };
    const auto all = pixels_of(panel_of(first + second, third));
    constexpr int width = 1560;
    // The 500-pixel box of the gauge at `left` against the panel that places it alone.
    auto box_matches = [&](int left, const std::vector<uint32_t>& alone) {
        for (int y = 10; y < 510; ++y)
            for (int x = left; x < left + 500; ++x)
                if (all.size() != alone.size() || all[static_cast<size_t>(y * width + x)] != alone[static_cast<size_t>(y * width + x)])
                    return "differs at " + std::to_string(x) + "," + std::to_string(y);
        return std::string();
    };
    EXPECT_EQ(box_matches(10, pixels_of(panel_of(first, ""))), "");
    EXPECT_EQ(box_matches(530, pixels_of(panel_of(second, ""))), "");
    EXPECT_EQ(box_matches(1050, pixels_of(panel_of("", third))), "");
}

// Every element kind of the test gauges, text included, through changing values: each
// frame's picture equals a new renderer's.
TEST(CachedDrawing, EveryElementKindDrawsAgainWhenItChanges)
{
    auto config = parse_panel_config(std::string("[Host]\nmodules=") + TEST_MODULE_DIR +
                                         "\n[Window00]\nsize=150,60\nbackground=10,20,30\n"
                                         "gauge00=testpair!test_alpha, 2, 2, 64\n"
                                         "gauge01=testpair!test_beta, 80, 2, 64\n",
                                     "kinds.ini", ".");
    ASSERT_TRUE(config.ok()) << config.error().message;
    auto panel = Panel::load(std::move(config.value()));
    ASSERT_TRUE(panel.ok()) << panel.error().message;
    PanelHost& host = panel.value()->host();
    PanelRenderer kept(*panel.value(), PanelDrawOptions{.scale = 1.5});
    // Token 65: needles and text; 69: the slider; 84: the sprite; 10: the light that
    // shows test_alpha's needle.
    const double values[][4] = {{10, 1, 0, 1}, {10, 1, 0, 1}, {250, 2, 30, 1}, {250, 2, 30, 0}, {999, -1, 200, 1}};
    auto set_values = [&host](const double (&row)[4]) {
        host.vars().set(65, row[0]);
        host.vars().set(69, row[1]);
        host.vars().set(84, row[2]);
        host.vars().set(10, row[3]);
    };
    set_values(values[0]);
    Status ran = panel.value()->run(nullptr, static_cast<int64_t>(std::size(values)), [&](int64_t frame) -> Status {
        auto drawn = TRY(kept.draw());
        PanelRenderer fresh(*panel.value(), PanelDrawOptions{.scale = 1.5});
        auto expected = TRY(fresh.draw());
        EXPECT_EQ(differing_pixels(drawn, expected), "") << "frame " << frame;
        if (frame == 1) {
            EXPECT_EQ(kept.gauges_drawn(), 0u);
        }
        if (frame + 1 < static_cast<int64_t>(std::size(values)))
            set_values(values[frame + 1]);
        return done();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
}

// A readout that changes while nothing else on its gauge does: the kept picture
// draws its box again. The course readout lies inside the face, away from its corner,
// so a box taken from the face's corner, or none, leaves the old digits showing.
TEST(CachedDrawing, AReadoutThatAloneChangesIsDrawnAgain)
{
    for (const double scale : {1.0, 1.7}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        auto panel = load_panel("[Window00]\nsize=240,240\ngauge00=cdipair!cdivg_nb, 20, 20, 200\n");
        ASSERT_NE(panel, nullptr);
        panel->host().vars().set(773, 1.0);
        PanelRenderer kept(*panel, PanelDrawOptions{.scale = scale});
        Status ran = panel->run(nullptr, 1, [&](int64_t) -> Status {
            TRY(kept.draw());
            // The readout's text alone, as a module writing other digits would leave it.
            Placement& placement = *panel->gauges().front().placement;
            bool changed = false;
            for (size_t i = 0; i < placement.chain.size() && !changed; ++i)
                if (placement.chain[i]->kind == ElementKind::TextString && element_shown(placement, i)) {
                    placement.states[i].text = placement.states[i].text == "807" ? "123" : "807";
                    changed = true;
                }
            EXPECT_TRUE(changed) << "no readout shown";
            auto drawn = TRY(kept.draw());
            EXPECT_GT(kept.gauges_drawn(), 0u);
            PanelRenderer fresh(*panel, PanelDrawOptions{.scale = scale});
            EXPECT_EQ(differing_pixels(drawn, TRY(fresh.draw())), "");
            return done();
        });
        ASSERT_TRUE(ran.ok()) << ran.error().message;
    }
}

// A text string's footprint is its box, wherever on the face the box lies, and a
// pixel beyond for the smoothed edge.
TEST(CachedDrawing, ATextFootprintIsItsBoxOnTheDevice)
{
    const struct {
        double at_x, at_y, width, height;
        cairo_matrix_t face_to_device;
        PixelBox expected;
    } cases[] = {
        {0, 0, 30, 12, {1, 0, 0, 1, 0, 0}, {-1, -1, 32, 14}},
        {50, 10, 30, 12, {1, 0, 0, 1, 0, 0}, {49, 9, 32, 14}},
        {50, 10, 30, 12, {2, 0, 0, 2, 5, 7}, {104, 26, 62, 26}},
        {50.5, 10.25, 30, 12, {1, 0, 0, 1, 0, 0}, {49, 9, 33, 15}},
    };
    for (const auto& c : cases) {
        ElementLook look;
        look.shown = true;
        look.kind = ElementKind::TextString;
        look.at_x = c.at_x;
        look.at_y = c.at_y;
        look.box_width = c.width;
        look.box_height = c.height;
        const auto footprint = look_footprint(look, c.face_to_device);
        ASSERT_TRUE(footprint.has_value());
        EXPECT_EQ(footprint->x, c.expected.x) << c.at_x;
        EXPECT_EQ(footprint->y, c.expected.y) << c.at_x;
        EXPECT_EQ(footprint->width, c.expected.width) << c.at_x;
        EXPECT_EQ(footprint->height, c.expected.height) << c.at_x;
    }
}

// Each gauge drawn element by element at its full transform, onto the window's
// colour: how the panel was drawn before anything was kept.
SurfacePtr draw_directly(const Panel& panel, double scale)
{
    const PixelSize size = scaled_size(panel.size(), scale);
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
    ContextPtr context = make_context(surface.get());
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    GaugeRenderer renderer;
    for (size_t w = 0; w < panel.config().windows.size(); ++w) {
        const PanelWindow& window = panel.config().windows[w];
        cairo_save(cr);
        cairo_translate(cr, window.position.x, window.position.y);
        cairo_rectangle(cr, 0, 0, window.size.width, window.size.height);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, window.background.r / 255.0, window.background.g / 255.0, window.background.b / 255.0);
        cairo_paint(cr);
        for (const PanelGauge& gauge : panel.gauges()) {
            if (gauge.window != w)
                continue;
            cairo_save(cr);
            cairo_translate(cr, gauge.box.x, gauge.box.y);
            cairo_scale(cr, static_cast<double>(gauge.box.width) / gauge.face.width,
                        static_cast<double>(gauge.box.height) / gauge.face.height);
            EXPECT_TRUE(renderer.draw_gauge(cr, *gauge.placement).ok());
            cairo_restore(cr);
        }
        cairo_restore(cr);
    }
    cairo_surface_flush(surface.get());
    return surface;
}

// At 1:1 (faces shrunk to 70 and 83 %) and 2:1 the kept layers give the picture of
// the direct drawing: the same colours everywhere but along the edges of needles that
// were scaled once and then turned, which differ slightly and in few pixels.
TEST(CachedDrawing, LooksAsDrawingEveryBitmapAtItsFullTransformDoes)
{
    auto scenario = flight_without_clicks();
    ASSERT_TRUE(scenario.ok()) << scenario.error().message;
    struct Case {
        double scale;
        int max_difference;       // in any channel, anywhere
        double most_pixels_apart; // share of pixels more than 8 apart in some channel
    };
    for (const Case& c : {Case{1.0, 96, 0.005}, Case{2.0, 4, 0.0}}) {
        auto panel = load_panel("[Window00]\nsize=790,270\nbackground=38,40,44\n"
                                "gauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 10, 10, 250\n"
                                "gauge01=vsind!vsi, 270, 10, 250\n"
                                "gauge02=vsind!vsi, 530, 10, 250\n");
        ASSERT_NE(panel, nullptr);
        ScenarioPlayer player(panel->host(), scenario.value());
        PanelRenderer renderer(*panel, PanelDrawOptions{.scale = c.scale});
        Status ran = panel->run(&player, 42 * 18 + 1, [&](int64_t frame) -> Status {
            if (frame != 42 * 18)
                return done();
            auto kept = TRY(renderer.draw());
            const auto direct = all_pixels(draw_directly(*panel, c.scale).get());
            const auto drawn = all_pixels(kept);
            EXPECT_EQ(drawn.size(), direct.size());
            int largest = 0;
            size_t apart = 0;
            for (size_t i = 0; i < drawn.size() && i < direct.size(); ++i) {
                int worst = 0;
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(static_cast<int>((drawn[i] >> shift) & 0xff) -
                                                     static_cast<int>((direct[i] >> shift) & 0xff)));
                largest = std::max(largest, worst);
                apart += worst > 8;
            }
            EXPECT_LE(largest, c.max_difference) << "scale " << c.scale;
            EXPECT_LE(static_cast<double>(apart) / static_cast<double>(drawn.size()), c.most_pixels_apart)
                << "scale " << c.scale << ": " << apart << " pixels";
            return done();
        });
        ASSERT_TRUE(ran.ok()) << ran.error().message;
    }
}

// A module's bitmaps are not decoded when the panel loads; the renderer decodes each
// straight from its resource into the surface it draws, which must hold what the
// decoded pixels make, keyed or not.
TEST(LazyBitmaps, SurfacesMadeFromTheResourceEqualThoseOfTheDecodedPixels)
{
    auto panel = load_panel("[Window00]\nsize=790,270\nbackground=38,40,44\n"
                            "gauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 10, 10, 250\n"
                            "gauge01=dgind!dirgyro, 270, 10, 250\n"
                            "gauge02=turnind!turnco, 530, 10, 250\n");
    ASSERT_NE(panel, nullptr);
    std::vector<const LoadedImage*> images;
    for (const PanelGauge& gauge : panel->gauges()) {
        ASSERT_TRUE(panel->host().start(*gauge.placement).ok());
        for (size_t index = 0; index < gauge.placement->chain.size(); ++index)
            if (const LoadedImage* image = gauge.placement->image_at(index))
                images.push_back(image);
    }
    for (const LoadedImage* image : images)
        EXPECT_TRUE(image->image.pixels.empty()) << image->image.width << " x " << image->image.height;
    for (const LoadedImage* image : images) {
        for (bool keyed : {false, true}) {
            SurfacePtr straight = keyed_surface(*image, keyed);
            SurfacePtr decoded = keyed_surface(image->decoded(), keyed);
            EXPECT_EQ(all_pixels(straight.get()), all_pixels(decoded.get()))
                << image->image.width << " x " << image->image.height << (keyed ? " keyed" : "");
        }
    }
    EXPECT_GT(images.size(), 10u);
}

} // namespace
