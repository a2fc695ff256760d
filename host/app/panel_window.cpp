#include "panel_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fonts.h"
#include "image_files.h"
#include "live_panel.h"
#include "module_file.h"
#include "mouse_areas.h"
#include "panel_renderer.h"
#include "sdl_library.h"

namespace {

struct SdlQuit {
    const SdlLibrary& sdl;
    ~SdlQuit() { sdl.Quit(); }
};
// What SDL makes, given back through the library's own functions.
using WindowPtr = std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)>;
using RendererPtr = std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)>;
using TexturePtr = std::unique_ptr<SDL_Texture, decltype(&SDL_DestroyTexture)>;
using CursorPtr = std::unique_ptr<SDL_Cursor, decltype(&SDL_FreeCursor)>;

Error sdl_error(const SdlLibrary& sdl, const std::string& what)
{
    return Error{what + ": " + sdl.GetError()};
}

// A hover this long shows the tooltip.
constexpr uint64_t tooltip_delay_ms = 500;
// Light and power tokens the gauges read.
constexpr uint32_t token_panel_lights = 10;
constexpr uint32_t token_panel_lights_nav = 619;
constexpr uint32_t token_avionics_power = 773;

// The pointers for increase and decrease rectangles, 16 x 16: X black, . white.
constexpr std::array<std::string_view, 16> plus_cursor_art = {
    "                ", "     ......     ", "     .XXXX.     ", "     .XXXX.     ",
    "     .XXXX.     ", ".....XXXXXX.....", ".XXXXXXXXXXXXXX.", ".XXXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.", ".....XXXXXX.....", "     .XXXX.     ", "     .XXXX.     ",
    "     .XXXX.     ", "     ......     ", "                ", "                ",
};
constexpr std::array<std::string_view, 16> minus_cursor_art = {
    "                ", "                ", "                ", "                ",
    "                ", "................", ".XXXXXXXXXXXXXX.", ".XXXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.", "................", "                ", "                ",
    "                ", "                ", "                ", "                ",
};

CursorPtr cursor_from_art(const SdlLibrary& sdl, const std::array<std::string_view, 16>& art)
{
    std::array<Uint8, 32> data{};
    std::array<Uint8, 32> mask{};
    for (size_t y = 0; y < art.size(); ++y) {
        for (size_t x = 0; x < 16; ++x) {
            const size_t byte = y * 2 + x / 8;
            const Uint8 bit = static_cast<Uint8>(0x80 >> (x % 8));
            if (art[y][x] != ' ')
                mask[byte] |= bit;
            if (art[y][x] == 'X')
                data[byte] |= bit;
        }
    }
    return CursorPtr(sdl.CreateCursor(data.data(), mask.data(), 16, 16, 7, 7), sdl.FreeCursor);
}

class LiveWindow final : public LiveFrontEnd {
public:
    LiveWindow(const SdlLibrary& sdl, const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed,
               const WindowOptions& options)
        : m_sdl(sdl), m_open_panel(open_panel), m_options(options),
          m_live(open_panel, scenario, feed,
                 LiveRunOptions{.start_frame = options.start_frame, .quit_after_frames = options.quit_after_frames}),
          m_window(nullptr, sdl.DestroyWindow), m_renderer(nullptr, sdl.DestroyRenderer),
          m_texture(nullptr, sdl.DestroyTexture)
    {
    }

    Status run();

    void panel_opened() override;
    void panel_closing() override { m_painter.reset(); }
    Status show_frame(int64_t frame, bool last) override;
    Status wait_for_input(uint64_t wait_ms) override;

private:
    Status open_window();
    void handle(const SDL_Event& event);
    void handle_key(const SDL_KeyboardEvent& key);

    void layout();
    // Shows the picture; with a path, also saves what the window shows as a PNG.
    Status present(const std::filesystem::path* save_to = nullptr);
    void draw_tooltip(cairo_surface_t* picture);
    void update_title();
    void update_pointer(int x, int y);
    void save_shot();
    // The gauge under a window point and the face point it falls on, if any.
    std::optional<std::pair<Placement*, PixelPoint>> gauge_at(int x, int y) const;

    const SdlLibrary& m_sdl;
    const PanelOpener& m_open_panel;
    WindowOptions m_options;
    LivePanel m_live;

    WindowPtr m_window;
    RendererPtr m_renderer;
    TexturePtr m_texture;
    PixelSize m_texture_size = {0, 0};
    std::map<int32_t, CursorPtr> m_cursors;
    SDL_Cursor* m_arrow = nullptr;

    std::unique_ptr<PanelRenderer> m_painter;
    // The panel at the view's scale, as the last frame left it; the painter owns it.
    cairo_surface_t* m_picture = nullptr;
    bool m_picture_stale = true;
    // The window must be sent the whole picture again (it was resized, shown afresh).
    bool m_view_changed = true;
    std::string m_tooltip_in_texture; // its text and place, empty for none
    FontCache m_fonts;

    // The panel's place in the window, in renderer pixels.
    double m_view_scale = 1.0;
    int m_view_x = 0;
    int m_view_y = 0;
    bool m_hotspots = false;

    int m_pointer_x = -1;
    int m_pointer_y = -1;
    uint64_t m_pointer_moved = 0;
    std::string m_tooltip;
    bool m_tooltip_shown = false;
};

Status LiveWindow::run()
{
    if (Status opened = open_window(); !opened)
        return opened;
    return m_live.run(*this);
}

void LiveWindow::panel_opened()
{
    m_painter.reset();
    m_picture_stale = true;
    layout();
}

Status LiveWindow::open_window()
{
    // SDL starts threads, after which the host must not fork: module files are tried
    // in a child process no more, and bytes tried before the window opened (the panel's
    // first opening, or an earlier command) load as before.
    ModuleFile::allow_trial_processes(false);
    if (m_sdl.Init(SDL_INIT_VIDEO) != 0)
        return sdl_error(m_sdl, "no display to open the window on (set DISPLAY, or run it under xvfb-run -a)");
    // SDL falls back to drivers that show nothing when there is no display.
    const std::string driver = m_sdl.GetCurrentVideoDriver() != nullptr ? m_sdl.GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev")
        return Error{"no display to open the window on (SDL found only its '" + driver +
                     "' video driver); set DISPLAY, or run it under xvfb-run -a"};
    auto opened = m_open_panel();
    if (!opened)
        return opened.error();
    const PixelSize size = scaled_size(opened.value()->size(), m_options.scale);
    opened.value().reset();

    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (m_options.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    m_window.reset(m_sdl.CreateWindow("panelhost", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.width,
                                      size.height, flags));
    if (m_window == nullptr)
        return sdl_error(m_sdl, "cannot open a window");
    m_renderer.reset(m_sdl.CreateRenderer(m_window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (m_renderer == nullptr)
        return sdl_error(m_sdl, "cannot draw into the window");
    m_cursors.insert_or_assign(cursor_increase, cursor_from_art(m_sdl, plus_cursor_art));
    m_cursors.insert_or_assign(cursor_decrease, cursor_from_art(m_sdl, minus_cursor_art));
    m_cursors.insert_or_assign(cursor_toggle,
                               CursorPtr(m_sdl.CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND), m_sdl.FreeCursor));
    m_arrow = m_sdl.GetDefaultCursor();
    return done();
}

// The panel as large as the window allows, its aspect kept, centred.
void LiveWindow::layout()
{
    int width = 0;
    int height = 0;
    m_sdl.GetRendererOutputSize(m_renderer.get(), &width, &height);
    const Panel& panel_now = *m_live.panel();
    const PixelSize panel = panel_now.size();
    const double scale = std::max(1e-3, std::min(static_cast<double>(width) / panel.width,
                                                 static_cast<double>(height) / panel.height));
    const PixelSize shown = scaled_size(panel, scale);
    if (m_painter == nullptr || scale != m_view_scale)
        m_picture_stale = true;
    m_view_scale = scale;
    m_view_changed = true;
    m_view_x = (width - shown.width) / 2;
    m_view_y = (height - shown.height) / 2;
    if (m_picture_stale)
        m_painter = std::make_unique<PanelRenderer>(panel_now, PanelDrawOptions{.scale = scale, .hotspots = m_hotspots});
}

Status LiveWindow::show_frame(int64_t /*frame*/, bool last)
{
    m_picture_stale = true;
    update_title();
    const std::filesystem::path* save_to = last && m_options.screenshot ? &*m_options.screenshot : nullptr;
    return present(save_to);
}

// Window events until the wait is over (a tooltip due meanwhile is shown).
Status LiveWindow::wait_for_input(uint64_t wait_ms)
{
    uint64_t wait = wait_ms;
    if (!m_tooltip_shown && !m_tooltip.empty()) {
        const uint64_t now = m_sdl.GetTicks64();
        const uint64_t show_at = m_pointer_moved + tooltip_delay_ms;
        if (now >= show_at) {
            m_tooltip_shown = true;
            if (Status shown = present(); !shown)
                return shown;
        } else {
            wait = std::min(wait, show_at - now);
        }
    }
    SDL_Event event;
    if (m_sdl.WaitEventTimeout(&event, static_cast<int>(std::max<uint64_t>(wait, 1)))) {
        handle(event);
        while (!m_live.stopping() && m_sdl.PollEvent(&event))
            handle(event);
        if (m_live.stopping())
            return done();
        update_title();
        if (Status shown = present(); !shown)
            return shown;
    }
    return done();
}

void LiveWindow::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        m_live.quit();
        break;
    case SDL_KEYDOWN:
        handle_key(event.key);
        break;
    case SDL_WINDOWEVENT:
        // Shown, exposed or resized: the window is drawn whole again.
        m_view_changed = true;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            layout();
        break;
    case SDL_MOUSEMOTION:
        update_pointer(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            if (auto hit = gauge_at(event.button.x, event.button.y))
                m_live.press(*hit->first, hit->second);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT)
            m_live.release();
        break;
    case SDL_MOUSEWHEEL: {
        int steps = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            steps = -steps;
        if (auto hit = gauge_at(event.wheel.mouseX, event.wheel.mouseY))
            m_live.wheel(*hit->first, hit->second, steps);
        break;
    }
    default:
        break;
    }
}

void LiveWindow::handle_key(const SDL_KeyboardEvent& key)
{
    if (key.repeat != 0 && key.keysym.sym != SDLK_PERIOD)
        return;
    switch (key.keysym.sym) {
    case SDLK_SPACE:
        m_live.toggle_pause();
        break;
    case SDLK_PERIOD:
        m_live.step();
        break;
    case SDLK_r:
        m_live.restart();
        break;
    case SDLK_l:
        m_live.queue_toggle(token_panel_lights, token_panel_lights_nav);
        break;
    case SDLK_p:
        m_live.queue_toggle(token_avionics_power, token_avionics_power);
        break;
    case SDLK_h:
        m_hotspots = !m_hotspots;
        m_painter.reset();
        layout();
        break;
    case SDLK_f:
    case SDLK_F11: {
        const bool full = (m_sdl.GetWindowFlags(m_window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        m_sdl.SetWindowFullscreen(m_window.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        layout();
        break;
    }
    case SDLK_s:
        save_shot();
        break;
    case SDLK_q:
    case SDLK_ESCAPE:
        m_live.quit();
        break;
    default:
        break;
    }
}

std::optional<std::pair<Placement*, PixelPoint>> LiveWindow::gauge_at(int x, int y) const
{
    if (m_live.panel() == nullptr)
        return std::nullopt;
    // Window points to renderer pixels (they differ on high-density screens), then
    // to panel pixels.
    int window_width = 1;
    int window_height = 1;
    int output_width = 1;
    int output_height = 1;
    m_sdl.GetWindowSize(m_window.get(), &window_width, &window_height);
    m_sdl.GetRendererOutputSize(m_renderer.get(), &output_width, &output_height);
    const double px = (x * static_cast<double>(output_width) / window_width - m_view_x) / m_view_scale;
    const double py = (y * static_cast<double>(output_height) / window_height - m_view_y) / m_view_scale;
    return m_live.gauge_at(px, py);
}

// The pointer's cursor and tooltip follow the mouse rectangle under it.
void LiveWindow::update_pointer(int x, int y)
{
    m_pointer_x = x;
    m_pointer_y = y;
    m_pointer_moved = m_sdl.GetTicks64();
    std::string tooltip;
    SDL_Cursor* cursor = m_arrow;
    if (auto hit = gauge_at(x, y)) {
        if (auto spot = mouse_spot_at(*hit->first, hit->second)) {
            tooltip = mouse_spot_tooltip(*hit->first, *spot);
            if (auto found = m_cursors.find(spot->child->cursor); found != m_cursors.end() && found->second)
                cursor = found->second.get();
        }
    }
    if (m_sdl.GetCursor() != cursor && cursor != nullptr)
        m_sdl.SetCursor(cursor);
    const bool was_shown = m_tooltip_shown;
    m_tooltip_shown = false;
    m_tooltip = tooltip;
    if (was_shown)
        (void)present();
}

void LiveWindow::update_title()
{
    const int64_t frame = m_live.frame();
    char time[64];
    std::snprintf(time, sizeof time, "%.1f s, frame %lld", static_cast<double>(frame) / frames_per_second,
                  static_cast<long long>(frame));
    std::string title = "panelhost - " + m_options.title + " - " + time;
    if (m_live.paused())
        title += " - paused";
    else if (m_live.ended())
        title += " - ended";
    m_sdl.SetWindowTitle(m_window.get(), title.c_str());
}

Status LiveWindow::present(const std::filesystem::path* save_to)
{
    const std::vector<PixelBox>* changed = nullptr;
    if (m_picture_stale || m_picture == nullptr) {
        if (m_painter == nullptr)
            layout();
        auto drawn = m_painter->draw();
        if (!drawn)
            return drawn.error();
        m_picture = drawn.value();
        m_picture_stale = false;
        changed = &m_painter->changed_boxes();
    }
    // What the window shows is sent to it again only where it changed: the boxes the
    // draw changed, or everything after the window's own changes and with a tooltip.
    const bool tooltip = m_tooltip_shown && !m_tooltip.empty();
    const std::string tooltip_shown =
        tooltip ? m_tooltip + '@' + std::to_string(m_pointer_x) + ',' + std::to_string(m_pointer_y) : "";
    const bool picture_changed = changed != nullptr && !changed->empty();
    bool whole = m_view_changed || tooltip_shown != m_tooltip_in_texture || (tooltip && picture_changed);
    if (!whole && !picture_changed && save_to == nullptr)
        return done();
    cairo_surface_t* shown = m_picture;
    SurfacePtr with_tooltip;
    if (tooltip) {
        const int width = cairo_image_surface_get_width(shown);
        const int height = cairo_image_surface_get_height(shown);
        with_tooltip.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
        cairo_t* cr = cairo_create(with_tooltip.get());
        cairo_set_source_surface(cr, shown, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        draw_tooltip(with_tooltip.get());
        shown = with_tooltip.get();
    }
    const PixelSize size{cairo_image_surface_get_width(shown), cairo_image_surface_get_height(shown)};
    if (m_texture == nullptr || size.width != m_texture_size.width || size.height != m_texture_size.height) {
        m_texture.reset(m_sdl.CreateTexture(m_renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                            size.width, size.height));
        if (m_texture == nullptr)
            return sdl_error(m_sdl, "cannot make the window's picture");
        m_texture_size = size;
        whole = true;
    }
    cairo_surface_flush(shown);
    const unsigned char* pixels = cairo_image_surface_get_data(shown);
    const int stride = cairo_image_surface_get_stride(shown);
    if (whole) {
        m_sdl.UpdateTexture(m_texture.get(), nullptr, pixels, stride);
    } else if (changed != nullptr) {
        for (const PixelBox& box : *changed) {
            const SDL_Rect rect{box.x, box.y, box.width, box.height};
            m_sdl.UpdateTexture(m_texture.get(), &rect, pixels + static_cast<ptrdiff_t>(box.y) * stride + box.x * 4, stride);
        }
    }
    m_view_changed = false;
    m_tooltip_in_texture = tooltip_shown;
    m_sdl.SetRenderDrawColor(m_renderer.get(), 0, 0, 0, 255);
    m_sdl.RenderClear(m_renderer.get());
    const SDL_Rect place{m_view_x, m_view_y, size.width, size.height};
    m_sdl.RenderCopy(m_renderer.get(), m_texture.get(), nullptr, &place);
    Status saved = done();
    if (save_to != nullptr) {
        int width = 0;
        int height = 0;
        m_sdl.GetRendererOutputSize(m_renderer.get(), &width, &height);
        SurfacePtr read_back(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
        cairo_surface_flush(read_back.get());
        if (m_sdl.RenderReadPixels(m_renderer.get(), nullptr, SDL_PIXELFORMAT_RGB888,
                                   cairo_image_surface_get_data(read_back.get()),
                                   cairo_image_surface_get_stride(read_back.get())) != 0)
            saved = sdl_error(m_sdl, "cannot read the window back");
        cairo_surface_mark_dirty(read_back.get());
        if (saved.ok())
            saved = write_png(read_back.get(), *save_to);
    }
    m_sdl.RenderPresent(m_renderer.get());
    return saved;
}

// S: the window's picture as the next free panelhost-NNN.png in the shots folder.
void LiveWindow::save_shot()
{
    for (int number = 1; number < 1000; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "panelhost-%03d.png", number);
        const std::filesystem::path path = m_options.shots_dir / name;
        std::error_code error;
        if (std::filesystem::exists(path, error) || error)
            continue;
        if (Status saved = present(&path); !saved)
            std::fprintf(stderr, "panelhost: %s\n", saved.error().message.c_str());
        else
            std::fprintf(stderr, "panelhost: saved %s\n", path.string().c_str());
        return;
    }
    std::fprintf(stderr, "panelhost: %s holds panelhost-001.png to -999.png already\n",
                 m_options.shots_dir.string().c_str());
}

void LiveWindow::draw_tooltip(cairo_surface_t* picture)
{
    auto face = m_fonts.face(label_font_file());
    if (!face)
        return;
    const double width = cairo_image_surface_get_width(picture);
    const double height = cairo_image_surface_get_height(picture);
    cairo_t* cr = cairo_create(picture);
    use_portable_font_options(cr);
    cairo_set_font_face(cr, face.value());
    cairo_set_font_size(cr, 13);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, m_tooltip.c_str(), &extents);
    // A narrow panel gets smaller letters rather than a cut tooltip.
    if (extents.x_advance + 12 > width && extents.x_advance > 0) {
        cairo_set_font_size(cr, std::max(7.0, 13 * (width - 12) / extents.x_advance));
        cairo_text_extents(cr, m_tooltip.c_str(), &extents);
    }
    const double box_width = extents.x_advance + 12;
    const double box_height = 22;
    double x = m_pointer_x - m_view_x + 14;
    double y = m_pointer_y - m_view_y + 20;
    x = std::max(0.0, std::min(x, width - box_width));
    y = std::max(0.0, std::min(y, height - box_height));
    cairo_rectangle(cr, x + 0.5, y + 0.5, box_width - 1, box_height - 1);
    cairo_set_source_rgb(cr, 1.0, 0.98, 0.85);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_move_to(cr, x + 6, y + 15);
    cairo_show_text(cr, m_tooltip.c_str());
    cairo_destroy(cr);
    cairo_surface_mark_dirty(picture);
}

} // namespace

Status run_panel_window(const SdlLibrary& sdl, const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed,
                        const WindowOptions& options)
{
    SdlQuit quit_sdl{sdl};
    LiveWindow window(sdl, open_panel, scenario, feed, options);
    return window.run();
}
