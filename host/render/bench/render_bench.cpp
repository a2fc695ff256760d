// How long drawing the panel takes: every gauge drawn again, a frame in which
// nothing changed, and, as the yardstick, a bare cairo composite of the same work
// measured in the same run. The panel is the default one once it places six gauges,
// and until then a stand-in that places the built gauges three times each. Then how
// long writing the drawn picture as a PNG file takes, against libpng at zlib's
// fastest level with rows unfiltered, as the renderer wrote it before.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "image_files.h"
#include "keyed_image.h"
#include "panel.h"
#include "panel_renderer.h"
#include "scenario.h"

namespace {

// The default flight's moment that the demo picture shows.
constexpr int64_t demo_frame = 42 * 18;
constexpr size_t six_gauges = 6;

std::string bench_panel_file()
{
    const std::string default_panel = std::string(PANELS_DIR) + "/default.ini";
    auto config = load_panel_config(default_panel, NATIVE_DIST_DIR);
    size_t gauges = 0;
    if (config)
        for (const PanelWindow& window : config->windows)
            gauges += window.gauges.size();
    return gauges >= six_gauges ? default_panel : std::string(PANELS_DIR) + "/bench-standin.ini";
}

// Runs the bench panel through the default flight to the demo's moment and measures
// there, while every gauge is installed.
void at_demo_moment(benchmark::State& state, const std::function<void(Panel&)>& measure)
{
    // The panel file is chosen afresh for each benchmark, and any load, panel or scenario failure
    // skips only that benchmark, with its message.
    auto config = load_panel_config(bench_panel_file(), NATIVE_DIST_DIR);
    if (!config) {
        state.SkipWithError(config.error().message.c_str());
        return;
    }
    auto panel = Panel::load(std::move(config.value()));
    auto scenario = load_scenario(std::string(PANELS_DIR) + "/default-flight.txt");
    if (!panel || !scenario) {
        // When both fail, the panel's message is the one reported.
        state.SkipWithError(!panel ? panel.error().message.c_str() : scenario.error().message.c_str());
        return;
    }
    // The player feeds the scenario's values to the panel's host as the run advances.
    ScenarioPlayer player(panel.value()->host(), scenario.value());
    // One frame past demo_frame is asked for so that the run reaches the frame numbered
    // demo_frame. The callback answers done() on each frame, and all the measuring, the
    // benchmark's timing loop included, happens inside it at that one frame.
    Status ran = panel.value()->run(&player, demo_frame + 1, [&](int64_t frame) -> Status {
        if (frame == demo_frame)
            measure(*panel.value());
        return done();
    });
    if (!ran)
        state.SkipWithError(ran.error().message.c_str());
    state.counters["gauges"] = static_cast<double>(panel.value()->gauges().size());
}

// Times drawing with every gauge marked to draw again, at the given scale. The first draw, outside
// the loop, builds the renderer's state, so each timed iteration pays only for the redraw.
void full_redraw(benchmark::State& state, double scale)
{
    at_demo_moment(state, [&](Panel& panel) {
        PanelRenderer renderer(panel, PanelDrawOptions{.scale = scale});
        if (!renderer.draw()) {
            state.SkipWithError("the panel does not draw");
            return;
        }
        for (auto _ : state) {
            // Marks every gauge changed, so the next draw repaints all of them rather than only
            // what moved.
            renderer.redraw_all();
            benchmark::DoNotOptimize(renderer.draw().ok());
        }
    });
}

// What `render` pays for its one picture: a new renderer's first frame, which decodes
// every bitmap it shows and draws every gauge's still layer.
void first_frame(benchmark::State& state)
{
    at_demo_moment(state, [&](Panel& panel) {
        for (auto _ : state) {
            PanelRenderer renderer(panel, PanelDrawOptions{});
            benchmark::DoNotOptimize(renderer.draw().ok());
        }
    });
}

// Times a draw that follows one in which nothing changed, the case the ratio against full_redraw
// expects to stay under 0.05.
void unchanged_redraw(benchmark::State& state)
{
    at_demo_moment(state, [&](Panel& panel) {
        PanelRenderer renderer(panel, PanelDrawOptions{});
        if (!renderer.draw()) {
            state.SkipWithError("the panel does not draw");
            return;
        }
        for (auto _ : state)
            benchmark::DoNotOptimize(renderer.draw().ok());
    });
}

// The same panel drawn with nothing but cairo: each gauge's elements that do not move
// composited once into one background at the picture's scale and copied by whole
// pixels, its needles, sliders and sprites drawn bilinear from their bitmaps.
void bare_composite(benchmark::State& state, double scale)
{
    // All the setup below runs once, outside the timed loop, so only the compositing is measured.
    at_demo_moment(state, [&](Panel& panel) {
        // An element that moves: its bitmap and the matrix taking bitmap pixels to picture pixels.
        struct Layer {
            SurfacePtr bitmap;
            cairo_matrix_t to_device;
            double width;
            double height;
        };
        // A gauge's still elements drawn ahead of time at the picture's scale and placed at a
        // whole-pixel (x, y), plus its moving layers.
        struct Gauge {
            SurfacePtr background;
            double x;
            double y;
            std::vector<Layer> turning;
        };
        std::vector<Gauge> gauges;
        GaugeRenderer painter;
        for (const PanelGauge& placed : panel.gauges()) {
            const PanelWindow& window = panel.config().windows[placed.window];
            // Face pixels to picture pixels: scale, then the window's and gauge's offset, then the
            // stretch from face size to box size. Example: a 100-wide face in a 200-wide box at
            // scale 2 maps one face pixel to four picture pixels across.
            cairo_matrix_t face_to_device;
            cairo_matrix_init_scale(&face_to_device, scale, scale);
            cairo_matrix_translate(&face_to_device, window.position.x + placed.box.x, window.position.y + placed.box.y);
            cairo_matrix_scale(&face_to_device, static_cast<double>(placed.box.width) / placed.face.width,
                               static_cast<double>(placed.box.height) / placed.face.height);
            Gauge gauge;
            // Rounded down so the background is copied at whole-pixel offsets, without resampling.
            gauge.x = std::floor(scale * (window.position.x + placed.box.x));
            gauge.y = std::floor(scale * (window.position.y + placed.box.y));
            // One pixel wider and taller than the rounded-up scaled box, to hold what rounding x
            // and y down shifts into it.
            gauge.background.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(scale * placed.box.width)) + 1,
                                                              static_cast<int>(std::ceil(scale * placed.box.height)) + 1));
            ContextPtr context = make_context(gauge.background.get());
            // Shifted so the gauge's whole-pixel corner in the picture lands on the background's
            // origin.
            cairo_translate(context.get(), -gauge.x, -gauge.y);
            cairo_transform(context.get(), &face_to_device);
            const Placement& placement = *placed.placement;
            for (size_t index = 0; index < placement.chain.size(); ++index) {
                const ElementLook look = element_look(placement, index);
                if (!look.shown)
                    continue;
                // Still images, icons, text, and elements without a bitmap are painted into the
                // background once; their draw status is ignored.
                if (look.kind == ElementKind::StaticImage || look.kind == ElementKind::Icon ||
                    look.kind == ElementKind::TextString || look.image == nullptr) {
                    (void)painter.draw_element(context.get(), placement, index);
                    continue;
                }
                // Every other shown element becomes a layer that is drawn again in each iteration.
                Layer layer{keyed_surface(*look.image, look.keyed), {}, static_cast<double>(look.image->image.width),
                            static_cast<double>(look.image->image.height)};
                const cairo_matrix_t to_face = look.to_face();
                // The element's own placement is applied first, then the face's:
                // cairo_matrix_multiply applies its second argument after its first.
                cairo_matrix_multiply(&layer.to_device, &to_face, &face_to_device);
                gauge.turning.push_back(std::move(layer));
            }
            gauges.push_back(std::move(gauge));
        }
        const PixelSize size = scaled_size(panel.size(), scale);
        SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
        ContextPtr context = make_context(picture.get());
        cairo_t* cr = context.get();
        // Each iteration clears to a fixed panel colour, copies every background, and draws every
        // layer over it, gauge by gauge.
        for (auto _ : state) {
            cairo_set_source_rgb(cr, 38 / 255.0, 40 / 255.0, 44 / 255.0);
            cairo_paint(cr);
            for (const Gauge& gauge : gauges) {
                cairo_set_source_surface(cr, gauge.background.get(), gauge.x, gauge.y);
                cairo_paint(cr);
                for (const Layer& layer : gauge.turning) {
                    cairo_save(cr);
                    cairo_transform(cr, &layer.to_device);
                    cairo_set_source_surface(cr, layer.bitmap.get(), 0, 0);
                    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
                    // Pad repeats the edge pixels, so the bilinear filter does not fade to
                    // transparency at the bitmap's border.
                    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                    // Filling the bitmap's own rectangle in bitmap space confines the layer to its
                    // turned and scaled footprint.
                    cairo_rectangle(cr, 0, 0, layer.width, layer.height);
                    cairo_fill(cr);
                    cairo_restore(cr);
                }
            }
            // The flush ends cairo's pending work on the picture, and ClobberMemory keeps the
            // compiler from dropping the pixel writes being timed.
            cairo_surface_flush(picture.get());
            benchmark::ClobberMemory();
        }
    });
}

// Runs `measure` on the bench panel's picture at the demo's moment, drawn at `scale`.
void with_demo_picture(benchmark::State& state, double scale, const std::function<void(cairo_surface_t*)>& measure)
{
    at_demo_moment(state, [&](Panel& panel) {
        PanelRenderer renderer(panel, PanelDrawOptions{.scale = scale});
        // The picture is drawn once; only what measure does with it is timed.
        auto drawn = renderer.draw();
        if (!drawn) {
            state.SkipWithError("the panel does not draw");
            return;
        }
        measure(drawn.value());
    });
}

// The process id in the name keeps bench runs going at the same time from writing the same
// temporary file.
std::filesystem::path bench_file(const char* name)
{
    return std::filesystem::temp_directory_path() / ("render_bench-" + std::to_string(getpid()) + "-" + name);
}

// Times write_png on the drawn picture, overwriting one temporary file on each iteration.
void png_file(benchmark::State& state, double scale)
{
    with_demo_picture(state, scale, [&](cairo_surface_t* picture) {
        const std::filesystem::path path = bench_file("picture.png");
        for (auto _ : state) {
            if (Status written = write_png(picture, path); !written) {
                state.SkipWithError(written.error().message.c_str());
                break;
            }
        }
        // The error_code overloads keep a missing file from throwing; the file is removed after
        // its size is recorded as the bytes counter.
        std::error_code error;
        state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path, error));
        std::filesystem::remove(path, error);
    });
}

// libpng's write callback: appends each piece of output to the byte vector set as its I/O pointer.
void write_libpng_bytes(png_structp png, png_bytep data, size_t length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

// The renderer's PNG writing before libdeflate: libpng at zlib level 1, rows
// unfiltered, the file built whole in memory, then written.
void libpng_file(benchmark::State& state, double scale)
{
    with_demo_picture(state, scale, [&](cairo_surface_t* picture) {
        const std::filesystem::path path = bench_file("libpng.png");
        const int32_t width = cairo_image_surface_get_width(picture);
        const int32_t height = cairo_image_surface_get_height(picture);
        const unsigned char* data = cairo_image_surface_get_data(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        for (auto _ : state) {
            std::vector<uint8_t> bytes;
            png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop info = png_create_info_struct(png);
            // One output row of three bytes per pixel, reused for every row.
            std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
            // libpng jumps back here on any error after this point; the structs are freed and the
            // benchmark is skipped.
            if (setjmp(png_jmpbuf(png))) {
                png_destroy_write_struct(&png, &info);
                state.SkipWithError("libpng failed");
                break;
            }
            // Output goes to the in-memory vector; no flush callback is given.
            png_set_write_fn(png, &bytes, write_libpng_bytes, nullptr);
            png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                         PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_compression_level(png, 1);
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
            png_write_info(png, info);
            for (int32_t y = 0; y < height; ++y) {
                // Each row starts stride bytes after the one before, which may be more than four
                // bytes per pixel.
                const auto* pixels = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
                for (int32_t x = 0; x < width; ++x) {
                    // Cairo keeps a pixel as a native 32-bit value with red in bits 16 to 23,
                    // green in 8 to 15 and blue in 0 to 7; the top byte is dropped. Example:
                    // 0x00FF8040 becomes the bytes 0xFF, 0x80, 0x40.
                    row[3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
                    row[3 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
                    row[3 * x + 2] = static_cast<uint8_t>(pixels[x]);
                }
                png_write_row(png, row.data());
            }
            png_write_end(png, info);
            png_destroy_write_struct(&png, &info);
            // Writing the finished bytes to the file is inside the timed loop, as it is for
            // png_file.
            if (Status written = write_file_whole(path, bytes); !written) {
                state.SkipWithError(written.error().message.c_str());
                break;
            }
        }
        std::error_code error;
        state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path, error));
        std::filesystem::remove(path, error);
    });
}

// Keeps each run's CPU time per iteration (the machine may be shared), to print the
// ratios the goals are set in.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Records a time per benchmark name before the console prints the runs.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions, the median of them.
        for (const Run& run : runs) {
            // A plain iteration's time is kept only until a median for that name arrives; after
            // that the median wins.
            if (run.run_type == Run::RT_Iteration && m_medians.count(run.run_name.str()) == 0)
                m_times[run.run_name.str()] = run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_times[run.run_name.str()] = run.GetAdjustedCPUTime();
                m_medians.insert(run.run_name.str());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const
    {
        // Prints over's time divided by under's, with the goal it should meet, or a note for the
        // PNG comparisons. Example: full_redraw/1:1 at 3 ms over bare_composite/1:1 at 4 ms prints
        // 0.750, which meets <= 0.75.
        auto ratio = [this](const char* what, const char* over, const char* under, const char* goal) {
            const auto top = m_times.find(over);
            const auto bottom = m_times.find(under);
            // A ratio is left out when either benchmark reported no time, for example because it
            // was filtered out, or when the divisor is not positive.
            if (top == m_times.end() || bottom == m_times.end() || bottom->second <= 0)
                return;
            std::printf("  %-48s %8.3f   %s%s\n", what, top->second / bottom->second, goal != nullptr ? "goal " : "",
                        goal != nullptr ? goal : "(the PNG writer against the one it replaced)");
        };
        std::printf("\n%s\n", bench_panel_file().c_str());
        ratio("full redraw 1:1 / bare composite 1:1", "full_redraw/1:1", "bare_composite/1:1", "<= 0.75");
        ratio("full redraw 1:1 / full redraw 2:1", "full_redraw/1:1", "full_redraw/2:1", "<= 1");
        ratio("unchanged frame 1:1 / full redraw 1:1", "unchanged_redraw/1:1", "full_redraw/1:1", "< 0.05");
        ratio("PNG file 1:1 / libpng level 1 file 1:1", "png_file/1:1", "libpng_file/1:1", nullptr);
        ratio("PNG file 2:1 / libpng level 1 file 2:1", "png_file/2:1", "libpng_file/2:1", nullptr);
    }

private:
    // CPU time per iteration, in each run's time unit, by benchmark name.
    std::map<std::string, double> m_times;
    // Names whose time already comes from a median aggregate.
    std::set<std::string> m_medians;
};

} // namespace

int main(int argc, char** argv)
{
    // These names must match the ones print_ratios looks up.
    benchmark::RegisterBenchmark("full_redraw/1:1", [](benchmark::State& state) { full_redraw(state, 1.0); });
    benchmark::RegisterBenchmark("full_redraw/2:1", [](benchmark::State& state) { full_redraw(state, 2.0); });
    benchmark::RegisterBenchmark("unchanged_redraw/1:1", unchanged_redraw);
    benchmark::RegisterBenchmark("first_frame/1:1", first_frame);
    benchmark::RegisterBenchmark("bare_composite/1:1", [](benchmark::State& state) { bare_composite(state, 1.0); });
    benchmark::RegisterBenchmark("bare_composite/2:1", [](benchmark::State& state) { bare_composite(state, 2.0); });
    benchmark::RegisterBenchmark("png_file/1:1", [](benchmark::State& state) { png_file(state, 1.0); });
    benchmark::RegisterBenchmark("png_file/2:1", [](benchmark::State& state) { png_file(state, 2.0); });
    benchmark::RegisterBenchmark("libpng_file/1:1", [](benchmark::State& state) { libpng_file(state, 1.0); });
    benchmark::RegisterBenchmark("libpng_file/2:1", [](benchmark::State& state) { libpng_file(state, 2.0); });
    // Initialize reads the benchmark flags, such as filters and repetitions, after registration;
    // any argument it does not recognise ends the program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios are printed once every selected benchmark has run.
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
