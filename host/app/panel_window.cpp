#include "panel_window.h"

#include <SDL.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "image_files.h"
#include "panel_renderer.h"

namespace {

struct SdlQuit {
    ~SdlQuit() { SDL_Quit(); }
};
struct WindowRelease {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererRelease {
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};
struct TextureRelease {
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

Error sdl_error(const std::string& what)
{
    return Error{what + ": " + SDL_GetError()};
}

// The gauge under a window point and the face point it falls on, if any.
std::optional<std::pair<Placement*, PixelPoint>> gauge_at(const Panel& panel, double x, double y)
{
    for (const PanelGauge& gauge : panel.gauges()) {
        const PanelWindow& window = panel.config().windows[gauge.window];
        const double gx = x - window.position.x - gauge.box.x;
        const double gy = y - window.position.y - gauge.box.y;
        if (gx < 0 || gy < 0 || gx >= gauge.box.width || gy >= gauge.box.height)
            continue;
        const PixelPoint face{static_cast<int32_t>(std::floor(gx * gauge.face.width / gauge.box.width)),
                              static_cast<int32_t>(std::floor(gy * gauge.face.height / gauge.box.height))};
        return std::make_pair(gauge.placement, face);
    }
    return std::nullopt;
}

// What the window shows, read back from it, as a PNG file.
Status save_window(SDL_Renderer* renderer, PixelSize size, const std::filesystem::path& path)
{
    SurfacePtr shown(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
    cairo_surface_flush(shown.get());
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, cairo_image_surface_get_data(shown.get()),
                             cairo_image_surface_get_stride(shown.get())) != 0)
        return sdl_error("cannot read the window back");
    cairo_surface_mark_dirty(shown.get());
    return write_png(shown.get(), path);
}

} // namespace

Status run_panel_window(Panel& panel, const Scenario* scenario, const WindowOptions& options)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return sdl_error("cannot start SDL video");
    SdlQuit quit_sdl;
    const PixelSize size = scaled_size(panel.size(), options.scale);
    std::unique_ptr<SDL_Window, WindowRelease> window(SDL_CreateWindow(
        "panelhost", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.width, size.height, 0));
    if (window == nullptr)
        return sdl_error("cannot open a window");
    std::unique_ptr<SDL_Renderer, RendererRelease> renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (renderer == nullptr)
        return sdl_error("cannot draw into the window");
    std::unique_ptr<SDL_Texture, TextureRelease> texture(SDL_CreateTexture(
        renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, size.width, size.height));
    if (texture == nullptr)
        return sdl_error("cannot make the window's picture");

    Scenario none;
    ScenarioPlayer player(panel.host(), scenario != nullptr ? *scenario : none);
    PanelRenderer painter(panel, PanelDrawOptions{.scale = options.scale});
    const double frame_ms = 1000.0 / frames_per_second;
    const uint64_t started = SDL_GetTicks64();
    bool closed = false;
    const int64_t frames = options.quit_after_frames.value_or(std::numeric_limits<int64_t>::max() / 2);

    Status ran = panel.run(&player, frames, [&](int64_t frame) -> Status {
        auto picture = painter.draw();
        if (!picture)
            return picture.error();
        cairo_surface_t* surface = picture.value();
        SDL_UpdateTexture(texture.get(), nullptr, cairo_image_surface_get_data(surface),
                          cairo_image_surface_get_stride(surface));
        SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
        if (frame + 1 == frames && options.screenshot) {
            if (Status saved = save_window(renderer.get(), size, *options.screenshot); !saved)
                return saved;
        }
        SDL_RenderPresent(renderer.get());

        // Events until the next frame is due; a click presses the gauge under it.
        const uint64_t due = started + static_cast<uint64_t>((frame + 1) * frame_ms);
        SDL_Event event;
        while (true) {
            const uint64_t now = SDL_GetTicks64();
            if (now >= due)
                break;
            if (!SDL_WaitEventTimeout(&event, static_cast<int>(due - now)))
                continue;
            if (event.type == SDL_QUIT) {
                closed = true;
                return Error{"window closed"};
            }
            if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
                if (auto hit = gauge_at(panel, event.button.x / options.scale, event.button.y / options.scale))
                    panel.host().press(*hit->first, hit->second, 0);
            }
        }
        return done();
    });
    if (closed)
        return done();
    return ran;
}
