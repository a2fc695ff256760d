/*
 * Shows a live panel in SDL windows, one for each window of the panel or only the one --window
 * names, and routes keys and mouse input back into the run. LiveWindow is the LivePanel's front
 * end: run starts SDL and opens the windows, then LivePanel::run calls show_frame after each
 * frame, wait_for_input between frames, and panel_closing and panel_opened around each restart.
 * Each View keeps its SDL window, renderer, textures, painter and layout; picture_stale,
 * view_changed and notes_in_texture decide whether present redraws the picture and sends the
 * texture whole, in changed boxes or not at all. The gauge under the pointer sets the cursor,
 * tooltip, window titles and status line. SIGINT or SIGTERM noted before SDL starts is raised
 * again once SDL's own handler is in, so it ends the run as a window close does.
 */
#include "panel_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>

#include "command_line.h"
#include "fonts.h"
#include "image_files.h"
#include "live_panel.h"
#include "live_status.h"
#include "module_file.h"
#include "mouse_areas.h"
#include "panel_renderer.h"
#include "printable.h"
#include "sdl_library.h"

namespace {

// Zero while no quit signal has come; otherwise the number of the latest one. It is volatile
// sig_atomic_t so that the handler's write and the main flow's reads are defined.
volatile std::sig_atomic_t noted_quit_signal = 0;

// Only records the signal: the run stays alive, and init_sdl_taking_quit_signals or a caller of
// quit_signal_noted acts on it later.
void note_quit_signal(int signal)
{
    noted_quit_signal = signal;
}

// Starts SDL with SIGINT and SIGTERM at their default handling, which is when SDL puts
// its own handler in (one that asks the window to close); a signal noted before is
// raised again for that handler. The signals are held back meanwhile, so none falls
// between the two handlers.
int init_sdl_taking_quit_signals(const SdlLibrary& sdl)
{
    sigset_t quit_signals, before;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGTERM);
    // The previous mask is kept in before and put back at the end; meanwhile a quit signal that
    // arrives stays pending instead of reaching a handler in transition.
    pthread_sigmask(SIG_BLOCK, &quit_signals, &before);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    const int started = sdl.Init(SDL_INIT_VIDEO);
    // Raised only when SDL started; with the signals blocked it stays pending until the mask is
    // restored below, and is then delivered to SDL's handler.
    if (started == 0 && noted_quit_signal != 0)
        std::raise(noted_quit_signal);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

// Quits SDL when run_panel_window returns. It is declared before the LiveWindow there, so it is
// destroyed after it: windows, renderers, textures and cursors go before SDL shuts down.
struct SdlQuit {
    const SdlLibrary& sdl;
    ~SdlQuit() { sdl.Quit(); }
};
// What SDL makes, given back through the library's own functions.
using WindowPtr = std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)>;
using RendererPtr = std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)>;
using TexturePtr = std::unique_ptr<SDL_Texture, decltype(&SDL_DestroyTexture)>;
using CursorPtr = std::unique_ptr<SDL_Cursor, decltype(&SDL_FreeCursor)>;

// The message names what failed, then appends SDL's latest error text.
Error sdl_error(const SdlLibrary& sdl, const std::string& what)
{
    return Error{what + ": " + sdl.GetError()};
}

// A hover this long shows the tooltip.
constexpr uint64_t tooltip_delay_ms = 500;
// The pointers for increase and decrease rectangles, 16 x 16: X black, . white.
constexpr std::array<std::string_view, 16> plus_cursor_art = {
    "                ", "     ......     ", "     .XXXX.     ", "     .XXXX.     ",
    "     .XXXX.     ", ".....XXXXXX.....", ".XXXXXXXXXXXXXX.", ".XXXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.", ".....XXXXXX.....", "     .XXXX.     ", "     .XXXX.     ",
    "     .XXXX.     ", "     ......     ", "                ", "                ",
};
// Same form as the plus: 16 rows of 16 characters, where a space is transparent.
constexpr std::array<std::string_view, 16> minus_cursor_art = {
    "                ", "                ", "                ", "                ",
    "                ", "................", ".XXXXXXXXXXXXXX.", ".XXXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.", "................", "                ", "                ",
    "                ", "                ", "                ", "                ",
};

// Packs the art into SDL's 1-bit cursor format: two bytes a row, leftmost pixel in the top bit.
// Any non-space sets the mask bit and X also sets the data bit, so X is black, a dot white and a
// space see-through. For example, row 3, column 9 lands in byte 3 * 2 + 1 = 7 as bit 0x80 >> 1 =
// 0x40.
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
    // The hot spot 7, 7 sits at the middle of the drawn bar; the deleter is the library's
    // FreeCursor.
    return CursorPtr(sdl.CreateCursor(data.data(), mask.data(), 16, 16, 7, 7), sdl.FreeCursor);
}

// The status line under the panel, in renderer pixels.
constexpr int status_line_height = 20;

// The keys, as the help over the panel lists them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> key_help = {{
    {"Space", "pause / resume"},
    {".", "one frame, while paused"},
    {"R", "restart: modules and panel file read afresh"},
    {"L", "panel lights on / off"},
    {"P", "instrument power on / off"},
    {"H", "show / hide the mouse rectangles"},
    {"I", "show / hide the status line"},
    {"F or F11", "full screen on / off"},
    {"S", "save the picture as panelhost-NNN.png"},
    {"F1 or ?", "show / hide this help"},
    {"Q", "quit"},
    {"Esc", "close this help, or quit"},
    {"Mouse", "press, hold, wheel over a knob"},
}};

// One window of the panel in a window of its own.
struct View {
    // Every handle starts empty with the library's destroy function as its deleter; open_views
    // fills the window and renderer, present the textures.
    explicit View(const SdlLibrary& sdl)
        : window(nullptr, sdl.DestroyWindow), renderer(nullptr, sdl.DestroyRenderer), texture(nullptr, sdl.DestroyTexture),
          status_texture(nullptr, sdl.DestroyTexture)
    {
    }

    // Also checked by views_match to decide whether a restarted panel keeps this window.
    size_t panel_window = 0; // index into the panel's windows
    // The SDL display index open_views placed it on; toggle_full covers that display's bounds.
    int display = 0;
    WindowPtr window;
    RendererPtr renderer;
    TexturePtr texture;
    // The size the texture was made at; present makes a new one when the picture's size differs.
    PixelSize texture_size = {0, 0};
    TexturePtr status_texture;
    // The pointer text, a newline and the state text, as last drawn into status_texture; present
    // and present_status compare with it to skip an unchanged line.
    std::string status_drawn;
    // The width status_texture was made at; a different output width makes a new one.
    int status_width = 0;

    std::unique_ptr<PanelRenderer> painter;
    // The panel window at the view's scale, as the last frame left it; the painter owns it.
    cairo_surface_t* picture = nullptr;
    // Set by each frame and by layout on a new scale or painter; present then draws through the
    // painter before showing.
    bool picture_stale = true;
    // The window must be sent the whole picture again (it was resized, shown afresh).
    bool view_changed = true;
    // Holds "help", or the tooltip text with the pointer's place, so that any change of notes is
    // seen as a difference.
    std::string notes_in_texture; // the help or tooltip over the picture, empty for none

    // The picture's place in the window, in renderer pixels.
    double scale = 1.0;
    // Offsets that centre the picture in the window, from layout.
    int x = 0;
    int y = 0;
    // Never below 1, even in a window smaller than the status line.
    int panel_height = 0; // the window's height above the status line

    // The frameless, display-sized state toggle_full makes, not SDL's own full-screen flag.
    bool full = false;
    // Set by open_views to the planned place and by toggle_full on entering full screen, and
    // restored on leaving it.
    SDL_Rect windowed = {0, 0, 0, 0}; // its place before full screen
    std::string pointer;              // "click GAUGE X Y" under the pointer, or empty
    // The title last set, so that SDL is only told when it changes.
    std::string title;
};

// The four overrides are called by m_live during its run; they share the views, the pointer state
// and the help and hotspot switches kept here.
class LiveWindow final : public LiveFrontEnd {
public:
    // Only the start frame and the frame limit go to the LivePanel; the rest of the options stay
    // here for the windows.
    LiveWindow(const SdlLibrary& sdl, const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed,
               const WindowOptions& options)
        : m_sdl(sdl), m_open_panel(open_panel), m_feed(feed), m_options(options),
          m_live(open_panel, scenario, feed,
                 LiveRunOptions{.start_frame = options.start_frame, .quit_after_frames = options.quit_after_frames})
    {
    }

    Status run();

    void panel_opened() override;
    void panel_closing() override;
    Status show_frame(int64_t frame, bool last) override;
    Status wait_for_input(uint64_t wait_ms) override;

private:
    Status start_video();
    Status open_views(const PanelConfig& config);
    bool views_match(const PanelConfig& config) const;
    // A linear search by SDL window ID; null for an ID that is none of the views' windows.
    View* view_of(Uint32 window_id) const;
    void handle(const SDL_Event& event);
    void handle_key(View* view, const SDL_KeyboardEvent& key);
    void layout(View& view);
    void toggle_full(View& view);
    Status present_all();
    // Shows the picture; with a path, also saves what the window shows above the status
    // line as a PNG.
    Status present(View& view, const std::filesystem::path* save_to = nullptr);
    Status present_status(View& view, int width, int height);
    void draw_tooltip(const View& view, cairo_surface_t* picture);
    void draw_help(cairo_surface_t* picture);
    std::string state_text() const;
    void update_titles();
    void update_pointer(View& view, int x, int y);
    void save_shot(View& view);
    // The gauge under a window point and the face point it falls on, if any.
    std::optional<std::pair<Placement*, PixelPoint>> gauge_at(const View& view, int x, int y) const;
    bool status_shown(const View& view) const { return m_status_line && !view.full; }

    const SdlLibrary& m_sdl;
    const PanelOpener& m_open_panel;
    // Passed to live_state_text for the title and status line.
    LiveFeed* m_feed;
    WindowOptions m_options;
    LivePanel m_live;
    // An error met where the live loop takes none (opening the windows of a restarted
    // panel): the run stops and returns it.
    std::optional<Error> m_failure;

    std::vector<std::unique_ptr<View>> m_views;
    // Keyed by the cursor number a mouse rectangle names; start_video fills it.
    std::map<int32_t, CursorPtr> m_cursors;
    // SDL's default cursor, shown off any rectangle; not owned, so never freed here.
    SDL_Cursor* m_arrow = nullptr;
    FontCache m_fonts;
    // Given to each new PanelRenderer, so toggling it needs new painters.
    bool m_hotspots = false;
    bool m_help = false;
    // Turned off for good by a borderless run in open_views, toggled by I.
    bool m_status_line = true;


    // Points into m_views, so open_views and panel_opened reset it whenever views or gauges
    // change.
    View* m_pointer_view = nullptr;
    // Window coordinates of the last move; -1, -1 after the pointer left the window.
    int m_pointer_x = -1;
    int m_pointer_y = -1;
    // SDL ticks at the last move; the tooltip is due tooltip_delay_ms later.
    uint64_t m_pointer_moved = 0;
    // Text for the rectangle or gauge under the pointer; empty when there is none.
    std::string m_tooltip;
    // Whether the tooltip is up; any pointer move takes it down until the delay passes again.
    bool m_tooltip_shown = false;
};

Status LiveWindow::run()
{
    TRY(start_video());
    // The windows open before the run, from the panel as it opens, so that the first
    // frame has them.
    auto opened = TRY(m_open_panel());
    // The panel opened here only gives the configuration for the windows; it is released before
    // the live run, which holds the same opener.
    Status views = open_views(opened->config());
    opened.reset();
    if (!views)
        return views;
    Status ran = m_live.run(*this);
    // A failure noted in panel_opened wins over the run's own status, since that callback cannot
    // return it.
    if (m_failure)
        return *m_failure;
    return ran;
}

Status LiveWindow::start_video()
{
    // SDL starts threads, after which the host must not fork: module files are tried
    // in a child process no more, and bytes tried before the window opened (the panel's
    // first opening, or an earlier command) load as before.
    ModuleFile::allow_trial_processes(false);
    // With neither a Wayland display nor a runtime folder no compositor can be reached,
    // and SDL's try would only print libwayland's complaint before our own message.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("XDG_RUNTIME_DIR") == nullptr)
        ::setenv("SDL_VIDEODRIVER", "x11,kmsdrm", 0);
    // A nonzero result from SDL's Init is its failure.
    if (init_sdl_taking_quit_signals(m_sdl) != 0)
        return sdl_error(m_sdl, "no display to open the window on (set DISPLAY, or run it under xvfb-run -a)");
    // SDL falls back to drivers that show nothing when there is no display.
    const std::string driver = m_sdl.GetCurrentVideoDriver() != nullptr ? m_sdl.GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev")
        return Error{"no display to open the window on (SDL found only its '" + driver +
                     "' video driver); set DISPLAY, or run it under xvfb-run -a"};
    // The two drawn cursors for increase and decrease rectangles, and the system hand for toggles;
    // a cursor SDL could not make is stored empty and update_pointer passes it over.
    m_cursors.insert_or_assign(cursor_increase, cursor_from_art(m_sdl, plus_cursor_art));
    m_cursors.insert_or_assign(cursor_decrease, cursor_from_art(m_sdl, minus_cursor_art));
    m_cursors.insert_or_assign(cursor_toggle,
                               CursorPtr(m_sdl.CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND), m_sdl.FreeCursor));
    // Fetched after Init, so that the default cursor exists.
    m_arrow = m_sdl.GetDefaultCursor();
    return done();
}

// A restarted panel keeps its windows where the panel file still has the same ones.
void LiveWindow::panel_opened()
{
    // When the windows still match the new panel file, the SDL windows stay and only what depends
    // on the panel is rebuilt.
    const PanelConfig& config = m_live.panel()->config();
    if (!views_match(config)) {
        if (Status opened = open_views(config); !opened) {
            // The callback returns nothing, so the error is kept for run to return and the run is
            // told to stop.
            m_failure = opened.error();
            m_live.quit();
            return;
        }
    }
    // The pointer, tooltip and click text described gauges of the panel that closed; they are
    // cleared until the mouse moves again.
    m_pointer_view = nullptr;
    m_tooltip.clear();
    m_tooltip_shown = false;
    for (auto& view : m_views) {
        // The painter was built from the old panel and owns the old picture; layout makes a new
        // painter from the new panel.
        view->painter.reset();
        view->picture = nullptr;
        view->pointer.clear();
        layout(*view);
    }
}

// The painters were built from the closing panel and own the pictures; both are dropped so that
// neither outlives it.
void LiveWindow::panel_closing()
{
    for (auto& view : m_views) {
        view->painter.reset();
        view->picture = nullptr;
    }
}

// Walks the panel's windows in order, skipping those --window leaves out, and needs the k-th kept
// one to be the k-th view's window, with no views left over. With three windows and views for 0
// and 1, the third finds shown == 2 == m_views.size() and fails. Only indices are compared: a
// window whose size or place changed still matches, and layout rescales it.
bool LiveWindow::views_match(const PanelConfig& config) const
{
    size_t shown = 0;
    for (size_t w = 0; w < config.windows.size(); ++w) {
        if (m_options.only_window && window_number(config.windows[w]) != *m_options.only_window)
            continue;
        if (shown >= m_views.size() || m_views[shown]->panel_window != w)
            return false;
        ++shown;
    }
    return shown == m_views.size();
}

// One window for each window of the panel (or the one --window names). The windows on
// one display keep their places on the panel relative to each other, at one scale: the
// one given, made smaller where they would not fit in the display's usable area.
Status LiveWindow::open_views(const PanelConfig& config)
{
    // Dropping the views destroys their SDL windows; the pointer view would otherwise point at a
    // freed one.
    m_views.clear();
    m_pointer_view = nullptr;
    // A failed count from SDL, which is negative, still leaves display 0 usable.
    const int displays = std::max(1, m_sdl.GetNumVideoDisplays());
    struct Planned {
        size_t window;
        int display;
        std::optional<PixelPoint> position; // its own
    };
    std::vector<Planned> planned;
    for (size_t w = 0; w < config.windows.size(); ++w) {
        const int number = window_number(config.windows[w]);
        if (m_options.only_window && number != *m_options.only_window)
            continue;
        // The global placement is the default; a window's own entry may replace its display and
        // gives it a position of its own.
        ScreenPlace place = m_options.place;
        std::optional<PixelPoint> own_position;
        if (auto own = m_options.window_places.find(number); own != m_options.window_places.end()) {
            if (own->second.display)
                place.display = own->second.display;
            own_position = own->second.position;
        }
        const int display = place.display.value_or(0);
        // With two displays, --display 2 is refused as "there are 2 displays (0 to 1)".
        if (display >= displays)
            return Error{"--display " + std::to_string(display) + ": there " +
                         (displays == 1 ? std::string("is one display (0)")
                                        : "are " + std::to_string(displays) + " displays (0 to " +
                                              std::to_string(displays - 1) + ")")};
        planned.push_back({w, display, own_position});
    }
    // Only happens when no window was kept, as when --window names a number no section has.
    if (planned.empty()) {
        char name[16];
        // Gives, for example, [Window03] for --window 3; with no --window, 0 is shown.
        std::snprintf(name, sizeof name, "[Window%02d]", m_options.only_window.value_or(0));
        return Error{config.file + ": no " + name + " section for --window"};
    }

    // A borderless run has no status line at all, here and after every later layout.
    if (m_options.borderless)
        m_status_line = false;
    const int status = m_status_line ? status_line_height : 0;
    for (int display = 0; display < displays; ++display) {
        // The bounding box, in panel coordinates, of the windows planned for this display; right
        // stays 0 when none are.
        int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max(), right = 0, bottom = 0;
        for (const Planned& plan : planned) {
            if (plan.display != display)
                continue;
            const PanelWindow& window = config.windows[plan.window];
            left = std::min(left, window.position.x);
            top = std::min(top, window.position.y);
            right = std::max(right, window.position.x + window.size.width);
            bottom = std::max(bottom, window.position.y + window.size.height);
        }
        if (right == 0)
            continue;
        SDL_Rect bounds{0, 0, 1, 1};
        SDL_Rect usable{0, 0, 1, 1};
        // The usable area leaves out what the desktop reserves; when SDL cannot give it, the whole
        // display is used.
        m_sdl.GetDisplayBounds(display, &bounds);
        if (m_sdl.GetDisplayUsableBounds(display, &usable) != 0)
            usable = bounds;
        // The largest scale at which the bounding box fits the usable area with room for the
        // status line. With 1920 x 1040 usable, a box of 2400 x 900 and a 20-pixel status line,
        // fit = min(0.8, 1020 / 900) = 0.8, so a wanted scale of 1 becomes 0.8 and the message is
        // printed.
        const double fit = std::min(static_cast<double>(usable.w) / (right - left),
                                    static_cast<double>(std::max(1, usable.h - status)) / (bottom - top));
        const double wanted = m_options.scale.value_or(1.0);
        // Never below min_picture_scale, even when the windows then do not fit.
        const double scale = std::max(min_picture_scale, std::min(wanted, fit));
        if (scale < wanted)
            std::fprintf(stderr,
                         "panelhost: display %d has %d x %d pixels for windows: the panel is shown at scale %.3g\n",
                         display, usable.w, usable.h, scale);
        // The panel's top left corner on the display.
        const int origin_x = m_options.place.position ? bounds.x + m_options.place.position->x : usable.x;
        const int origin_y = m_options.place.position ? bounds.y + m_options.place.position->y : usable.y;
        for (const Planned& plan : planned) {
            if (plan.display != display)
                continue;
            const PanelWindow& window = config.windows[plan.window];
            const PixelSize size = scaled_size(window.size, scale);
            // Each window keeps its offset from the box's corner, scaled, and is made taller by
            // the status line.
            SDL_Rect place{origin_x + static_cast<int>(std::lround(scale * (window.position.x - left))),
                           origin_y + static_cast<int>(std::lround(scale * (window.position.y - top))), size.width,
                           size.height + status};
            // A window's own position replaces the computed one and also counts from the display's
            // bounds.
            if (plan.position) {
                place.x = bounds.x + plan.position->x;
                place.y = bounds.y + plan.position->y;
            }
            // SIGINT or SIGTERM while the windows open ends the window before the rest
            // open: the quit stays queued for the first frame to take.
            m_sdl.PumpEvents();
            // The check comes only after the first window opened, so at least one view exists when
            // this returns early.
            if (!m_views.empty() && m_sdl.PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0)
                return done();
            auto view = std::make_unique<View>(m_sdl);
            view->panel_window = plan.window;
            view->display = display;
            // Always resizable; layout re-fits the picture on each size change.
            Uint32 flags = SDL_WINDOW_RESIZABLE;
            if (m_options.borderless)
                flags |= SDL_WINDOW_BORDERLESS;
            view->window.reset(m_sdl.CreateWindow("panelhost", place.x, place.y, place.w, place.h, flags));
            if (view->window == nullptr)
                return sdl_error(m_sdl, "cannot open a window");
            // -1 takes the first driver that offers a software renderer.
            view->renderer.reset(m_sdl.CreateRenderer(view->window.get(), -1, SDL_RENDERER_SOFTWARE));
            if (view->renderer == nullptr)
                return sdl_error(m_sdl, "cannot draw into the window");
            // The planned place, which toggle_full restores after full screen.
            view->windowed = place;
            m_views.push_back(std::move(view));
        }
    }
    // Full screen only after all windows exist, each on its own display.
    if (m_options.fullscreen)
        for (auto& view : m_views)
            toggle_full(*view);
    return done();
}

View* LiveWindow::view_of(Uint32 window_id) const
{
    for (const auto& view : m_views)
        if (m_sdl.GetWindowID(view->window.get()) == window_id)
            return view.get();
    return nullptr;
}

// The panel window as large as the window allows above the status line, its aspect
// kept, centred.
void LiveWindow::layout(View& view)
{
    // No panel exists between a closing and the next opening; layout then waits for panel_opened.
    const Panel* panel = m_live.panel();
    if (panel == nullptr)
        return;
    int width = 0;
    int height = 0;
    // The renderer's output size may differ from the window's size on high-density screens; all
    // layout is in renderer pixels.
    m_sdl.GetRendererOutputSize(view.renderer.get(), &width, &height);
    view.panel_height = std::max(1, height - (status_shown(view) ? status_line_height : 0));
    const PixelSize size = panel->config().windows[view.panel_window].size;
    // The smaller of the two fits, never below 0.001. A 1000 x 620 output with a status line
    // leaves 600; an 800 x 400 panel window gets min(1.25, 1.5) = 1.25, is shown 1000 x 500, and
    // sits at x 0, y 50.
    const double scale = std::max(1e-3, std::min(static_cast<double>(width) / size.width,
                                                 static_cast<double>(view.panel_height) / size.height));
    const PixelSize shown = scaled_size(size, scale);
    // A resize that leaves the scale as it was only moves the picture; the old painter and picture
    // are kept.
    if (view.painter == nullptr || scale != view.scale)
        view.picture_stale = true;
    view.scale = scale;
    // The window is cleared and the picture may move, so the whole texture is sent again.
    view.view_changed = true;
    view.x = (width - shown.width) / 2;
    view.y = (view.panel_height - shown.height) / 2;
    if (view.picture_stale)
        view.painter = std::make_unique<PanelRenderer>(
            *panel, PanelDrawOptions{.scale = scale, .hotspots = m_hotspots, .window = view.panel_window});
}

// Full screen is the window without its frame over the whole display: that needs no
// window manager, where the system's own full-screen state does.
void LiveWindow::toggle_full(View& view)
{
    // The current place is remembered so that leaving full screen restores it.
    if (!view.full) {
        int x = 0, y = 0, width = 0, height = 0;
        m_sdl.GetWindowPosition(view.window.get(), &x, &y);
        m_sdl.GetWindowSize(view.window.get(), &width, &height);
        view.windowed = {x, y, width, height};
        SDL_Rect bounds{0, 0, width, height};
        m_sdl.GetDisplayBounds(view.display, &bounds);
        // Frameless, at the display's corner and of its size, and raised over other windows.
        m_sdl.SetWindowBordered(view.window.get(), SDL_FALSE);
        m_sdl.SetWindowPosition(view.window.get(), bounds.x, bounds.y);
        m_sdl.SetWindowSize(view.window.get(), bounds.w, bounds.h);
        m_sdl.RaiseWindow(view.window.get());
        view.full = true;
    } else {
        // The border comes back only for a window that had one, not in a borderless run.
        m_sdl.SetWindowBordered(view.window.get(), m_options.borderless ? SDL_FALSE : SDL_TRUE);
        m_sdl.SetWindowSize(view.window.get(), view.windowed.w, view.windowed.h);
        m_sdl.SetWindowPosition(view.window.get(), view.windowed.x, view.windowed.y);
        view.full = false;
    }
    // The tooltip is taken down; wait_for_input puts it up again once its delay since the last
    // move has passed.
    m_tooltip_shown = false;
    // SDL's size-change event also lays the view out; this call takes effect at once.
    layout(view);
}

Status LiveWindow::show_frame(int64_t /*frame*/, bool last)
{
    // The frame advanced, so every view's painter draws again at the next present.
    for (auto& view : m_views)
        view->picture_stale = true;
    update_titles();
    // Only on the last frame and only from the first view; present_all then finds that view's
    // picture already drawn.
    if (last && m_options.screenshot)
        TRY(present(*m_views.front(), &*m_options.screenshot));
    return present_all();
}

// Window events until the wait is over (a tooltip due meanwhile is shown).
Status LiveWindow::wait_for_input(uint64_t wait_ms)
{
    uint64_t wait = wait_ms;
    // A tooltip still down, for a pointer over a view, is either shown now or the wait is cut
    // short to when it is due.
    if (!m_tooltip_shown && !m_tooltip.empty() && m_pointer_view != nullptr) {
        const uint64_t now = m_sdl.GetTicks64();
        const uint64_t show_at = m_pointer_moved + tooltip_delay_ms;
        if (now >= show_at) {
            m_tooltip_shown = true;
            TRY(present(*m_pointer_view));
        } else {
            // Moved at tick 1000 and now at 1300, the tooltip is due at 1500, so the wait becomes
            // at most 200 ms.
            wait = std::min(wait, show_at - now);
        }
    }
    SDL_Event event;
    // The wait is at least 1 ms and passed to SDL as an int.
    if (m_sdl.WaitEventTimeout(&event, static_cast<int>(std::max<uint64_t>(wait, 1)))) {
        // All queued events are handled in one go, stopping early once the run is stopping.
        handle(event);
        while (!m_live.stopping() && m_sdl.PollEvent(&event))
            handle(event);
        // After a quit or restart the views are not presented again.
        if (m_live.stopping())
            return done();
        update_titles();
        // Titles and pictures follow what the events changed; present skips a view with nothing
        // new. A wait that ends with no event presents nothing.
        TRY(present_all());
    }
    return done();
}

void LiveWindow::handle(const SDL_Event& event)
{
    switch (event.type) {
    // SDL also sends this from its own SIGINT and SIGTERM handler.
    case SDL_QUIT:
        m_live.quit();
        break;
    case SDL_KEYDOWN:
        // The view may be null; the keys that need one check for it.
        handle_key(view_of(event.key.windowID), event.key);
        break;
    case SDL_WINDOWEVENT: {
        View* view = view_of(event.window.windowID);
        if (view == nullptr)
            break;
        // Shown, exposed or resized: the window is drawn whole again.
        view->view_changed = true;
        // Only a size change needs a new layout; other window events just send the whole picture
        // again.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            layout(*view);
        else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            m_live.quit(); // closing one window of the panel closes the panel
        else if (event.window.event == SDL_WINDOWEVENT_LEAVE && view == m_pointer_view)
            update_pointer(*view, -1, -1);
        break;
    }
    case SDL_MOUSEMOTION:
        if (View* view = view_of(event.motion.windowID))
            update_pointer(*view, event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        // Only a left press on a gauge starts a press.
        if (View* view = view_of(event.button.windowID); view != nullptr && event.button.button == SDL_BUTTON_LEFT) {
            if (auto hit = gauge_at(*view, event.button.x, event.button.y))
                m_live.press(*hit->first, hit->second);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        // Any left release ends a hold, even one made off every gauge or window.
        if (event.button.button == SDL_BUTTON_LEFT)
            m_live.release();
        break;
    case SDL_MOUSEWHEEL: {
        // Negating a flipped reading makes positive steps mean the same way whatever the system's
        // scrolling setting.
        int steps = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            steps = -steps;
        if (View* view = view_of(event.wheel.windowID))
            if (auto hit = gauge_at(*view, event.wheel.mouseX, event.wheel.mouseY))
                m_live.wheel(*hit->first, hit->second, steps);
        break;
    }
    default:
        break;
    }
}

void LiveWindow::handle_key(View* view, const SDL_KeyboardEvent& key)
{
    // Auto-repeat is ignored for every key but the period, so holding it keeps stepping.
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
    // While paused, a switch runs one frame, so that it shows at once.
    case SDLK_l:
        m_live.queue_toggle(token_panel_lights, token_panel_lights_nav);
        m_live.step();
        break;
    case SDLK_p:
        m_live.queue_toggle(token_avionics_power, token_avionics_power);
        m_live.step();
        break;
    case SDLK_h:
        m_hotspots = !m_hotspots;
        // New painters draw the mouse rectangles or leave them out; layout makes them since the
        // old ones are gone.
        for (auto& each : m_views) {
            each->painter.reset();
            layout(*each);
        }
        break;
    case SDLK_i:
        m_status_line = !m_status_line;
        // Layout recomputes the height left above the status line.
        for (auto& each : m_views)
            layout(*each);
        break;
    case SDLK_f:
    case SDLK_F11:
        if (view != nullptr)
            toggle_full(*view);
        break;
    case SDLK_s:
        if (view != nullptr)
            save_shot(*view);
        break;
    case SDLK_F1:
    // ? is taken as its own key where the keyboard has one, and as Shift with slash otherwise.
    case SDLK_QUESTION:
        m_help = !m_help;
        break;
    case SDLK_SLASH:
        if ((key.keysym.mod & KMOD_SHIFT) != 0)
            m_help = !m_help;
        break;
    case SDLK_ESCAPE:
        // A first Esc closes the help; Esc with no help up quits.
        if (m_help)
            m_help = false;
        else
            m_live.quit();
        break;
    case SDLK_q:
        m_live.quit();
        break;
    default:
        break;
    }
}

std::optional<std::pair<Placement*, PixelPoint>> LiveWindow::gauge_at(const View& view, int x, int y) const
{
    const Panel* panel = m_live.panel();
    // A negative point is the pointer having left the window.
    if (panel == nullptr || x < 0 || y < 0)
        return std::nullopt;
    // Window points to renderer pixels (they differ on high-density screens), then
    // to panel pixels.
    int window_width = 1;
    int window_height = 1;
    int output_width = 1;
    int output_height = 1;
    m_sdl.GetWindowSize(view.window.get(), &window_width, &window_height);
    m_sdl.GetRendererOutputSize(view.renderer.get(), &output_width, &output_height);
    const PanelWindow& window = panel->config().windows[view.panel_window];
    // With a window 800 wide, an output 1600 wide, the picture at x 100 and scale 2, window x 300
    // becomes 600 output pixels, then (600 - 100) / 2 = 250 panel pixels.
    const double px = (x * static_cast<double>(output_width) / window_width - view.x) / view.scale;
    const double py = (y * static_cast<double>(output_height) / window_height - view.y) / view.scale;
    // Points in the margins around the picture belong to no gauge.
    if (px < 0 || py < 0 || px >= window.size.width || py >= window.size.height)
        return std::nullopt;
    // The panel window's own position turns window pixels into panel coordinates.
    return m_live.gauge_at(px + window.position.x, py + window.position.y);
}

// The pointer's cursor, tooltip and status follow the mouse rectangle under it.
void LiveWindow::update_pointer(View& view, int x, int y)
{
    // Only one view at a time keeps click text: the previous one's is cleared.
    if (m_pointer_view != nullptr && m_pointer_view != &view)
        m_pointer_view->pointer.clear();
    m_pointer_view = &view;
    m_pointer_x = x;
    m_pointer_y = y;
    // Every move restarts the tooltip's delay.
    m_pointer_moved = m_sdl.GetTicks64();
    std::string tooltip;
    SDL_Cursor* cursor = m_arrow;
    view.pointer.clear();
    if (auto hit = gauge_at(view, x, y)) {
        // As a scenario's click line names the point.
        view.pointer = "click " + hit->first->gauge_name() + " " + std::to_string(hit->second.x) + " " +
                       std::to_string(hit->second.y);
        // Within a mouse rectangle the tooltip and cursor come from it; elsewhere on a gauge the
        // gauge's help text is the tooltip and the arrow stays.
        if (auto spot = mouse_spot_at(*hit->first, hit->second)) {
            tooltip = mouse_spot_tooltip(*hit->first, *spot);
            // A cursor number with no entry, or an entry SDL could not make, leaves the arrow.
            if (auto found = m_cursors.find(spot->child->cursor); found != m_cursors.end() && found->second)
                cursor = found->second.get();
        } else {
            tooltip = gauge_help_tooltip(*hit->first);
        }
    }
    // SDL is only told when the cursor actually changes, and never of a missing one.
    if (m_sdl.GetCursor() != cursor && cursor != nullptr)
        m_sdl.SetCursor(cursor);
    m_tooltip_shown = false;
    m_tooltip = tooltip;
}

// Lights, power and the feed, as the title and the status line show them.
std::string LiveWindow::state_text() const
{
    // Empty while no panel is open.
    Panel* panel = m_live.panel();
    return panel != nullptr ? live_state_text(panel->host().vars(), m_feed) : std::string();
}

void LiveWindow::update_titles()
{
    const Panel* panel = m_live.panel();
    if (panel == nullptr)
        return;
    const int64_t frame = m_live.frame();
    char time[64];
    // If frames_per_second is 18, frame 45 reads "2.5 s, frame 45".
    std::snprintf(time, sizeof time, "%.1f s, frame %lld", static_cast<double>(frame) / frames_per_second,
                  static_cast<long long>(frame));
    std::string run = time;
    if (m_live.paused())
        run += " - paused";
    else if (m_live.ended())
        run += " - ended";
    const std::string state = state_text();
    for (auto& view : m_views) {
        std::string title = "panelhost - " + m_options.title;
        // The panel window's name is added when it alone does not tell which window this is.
        if (m_views.size() > 1 || m_options.only_window)
            title += " [" + panel->config().windows[view->panel_window].name + "]";
        title += " - " + run + " - " + state;
        if (!view->pointer.empty())
            title += " - " + view->pointer;
        // SDL is only told of a title that changed.
        if (title != view->title) {
            m_sdl.SetWindowTitle(view->window.get(), title.c_str());
            view->title = title;
        }
    }
}

Status LiveWindow::present_all()
{
    for (auto& view : m_views)
        TRY(present(*view));
    return done();
}

Status LiveWindow::present(View& view, const std::filesystem::path* save_to)
{
    // Nothing to show between a panel's closing and the next opening.
    if (m_live.panel() == nullptr)
        return done();
    const std::vector<PixelBox>* changed = nullptr;
    // The painter draws only when the picture is stale or missing; changed is set only after such
    // a draw, so a present without a draw sends no boxes.
    if (view.picture_stale || view.picture == nullptr) {
        // A painter dropped by a restart or the H key is made anew here.
        if (view.painter == nullptr)
            layout(view);
        view.picture = TRY(view.painter->draw());
        view.picture_stale = false;
        changed = &view.painter->changed_boxes();
    }
    // What the window shows is sent to it again only where it changed: the boxes the
    // draw changed, or everything after the window's own changes and under notes.
    const bool tooltip = m_tooltip_shown && !m_tooltip.empty() && m_pointer_view == &view;
    // The notes key includes the pointer's place, so a tooltip that moved differs from the one in
    // the texture.
    const std::string notes = m_help ? std::string("help")
                              : tooltip ? m_tooltip + '@' + std::to_string(m_pointer_x) + ',' + std::to_string(m_pointer_y)
                                        : std::string();
    const bool picture_changed = changed != nullptr && !changed->empty();
    // The whole picture goes when the window changed, the notes changed, or notes sit over a
    // picture that changed; otherwise only the changed boxes go.
    bool whole = view.view_changed || notes != view.notes_in_texture || (!notes.empty() && picture_changed);
    const std::string status_text = view.pointer + "\n" + state_text();
    // With nothing changed, no save asked for and the status line as drawn, nothing is sent and
    // the window is not presented again.
    if (!whole && !picture_changed && save_to == nullptr && (!status_shown(view) || status_text == view.status_drawn))
        return done();
    cairo_surface_t* shown = view.picture;
    SurfacePtr with_notes;
    // Notes are drawn on a copy, leaving the painter's picture as it drew it.
    if (!notes.empty()) {
        const int width = cairo_image_surface_get_width(shown);
        const int height = cairo_image_surface_get_height(shown);
        with_notes.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
        cairo_t* cr = cairo_create(with_notes.get());
        cairo_set_source_surface(cr, shown, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        if (m_help)
            draw_help(with_notes.get());
        else
            draw_tooltip(view, with_notes.get());
        shown = with_notes.get();
    }
    const PixelSize size{cairo_image_surface_get_width(shown), cairo_image_surface_get_height(shown)};
    // A new texture has nothing in it, so the whole picture goes.
    if (view.texture == nullptr || size.width != view.texture_size.width || size.height != view.texture_size.height) {
        // Both cairo's RGB24 and this SDL format are 32-bit pixels with the top byte unused, so
        // rows copy as they are.
        view.texture.reset(m_sdl.CreateTexture(view.renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                               size.width, size.height));
        if (view.texture == nullptr)
            return sdl_error(m_sdl, "cannot make the window's picture");
        view.texture_size = size;
        whole = true;
    }
    // Cairo must finish pending drawing before its pixels are read directly.
    cairo_surface_flush(shown);
    const unsigned char* pixels = cairo_image_surface_get_data(shown);
    const int stride = cairo_image_surface_get_stride(shown);
    if (whole) {
        m_sdl.UpdateTexture(view.texture.get(), nullptr, pixels, stride);
    } else if (changed != nullptr) {
        for (const PixelBox& box : *changed) {
            const SDL_Rect rect{box.x, box.y, box.width, box.height};
            // Each box starts box.y rows and box.x four-byte pixels into the data: a box at 10, 3
            // begins at 3 * stride + 40.
            m_sdl.UpdateTexture(view.texture.get(), &rect, pixels + static_cast<ptrdiff_t>(box.y) * stride + box.x * 4,
                                stride);
        }
    }
    // The texture now holds the current view and notes.
    view.view_changed = false;
    view.notes_in_texture = notes;
    // The margins around the picture are black.
    m_sdl.SetRenderDrawColor(view.renderer.get(), 0, 0, 0, 255);
    m_sdl.RenderClear(view.renderer.get());
    const SDL_Rect place{view.x, view.y, size.width, size.height};
    m_sdl.RenderCopy(view.renderer.get(), view.texture.get(), nullptr, &place);
    int width = 0;
    int height = 0;
    m_sdl.GetRendererOutputSize(view.renderer.get(), &width, &height);
    Status saved = done();
    if (save_to != nullptr) {
        // Only the part above the status line is saved, clamped to the output and at least 1 row
        // high.
        const int panel_height = std::max(1, std::min(height, view.panel_height));
        SurfacePtr read_back(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, panel_height));
        // Flushed before SDL writes into cairo's memory, and marked dirty afterwards so cairo sees
        // SDL's pixels.
        cairo_surface_flush(read_back.get());
        const SDL_Rect area{0, 0, width, panel_height};
        // Read from the frame being drawn, before it is presented.
        if (m_sdl.RenderReadPixels(view.renderer.get(), &area, SDL_PIXELFORMAT_RGB888,
                                   cairo_image_surface_get_data(read_back.get()),
                                   cairo_image_surface_get_stride(read_back.get())) != 0)
            saved = sdl_error(m_sdl, "cannot read the window back");
        cairo_surface_mark_dirty(read_back.get());
        if (saved.ok())
            saved = write_png(read_back.get(), *save_to);
    }
    // The status line is drawn only when the window is taller than it.
    if (status_shown(view) && height > status_line_height)
        TRY(present_status(view, width, height));
    m_sdl.RenderPresent(view.renderer.get());
    // A failed save still leaves the window presented; the save's status is returned.
    return saved;
}

// The status line: what a click under the pointer would be, as a scenario writes it,
// then lights, power and the feed.
Status LiveWindow::present_status(View& view, int width, int height)
{
    // The text key uses the raw pointer text, as present's check does, so the two compare alike.
    const std::string left = view.pointer.empty() ? std::string("no gauge under the pointer") : view.pointer;
    const std::string right = state_text();
    const std::string text = view.pointer + "\n" + right;
    // Drawn again only for a first line, a new width or a new text.
    if (view.status_texture == nullptr || view.status_width != width || view.status_drawn != text) {
        SurfacePtr line(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, status_line_height));
        cairo_t* cr = cairo_create(line.get());
        cairo_set_source_rgb(cr, 0.13, 0.14, 0.16);
        cairo_paint(cr);
        // Without the label font the line is a plain bar with no text.
        if (auto face = m_fonts.face(label_font_file())) {
            use_portable_font_options(cr);
            cairo_set_font_face(cr, face.value());
            cairo_set_font_size(cr, 12);
            cairo_text_extents_t extents;
            cairo_text_extents(cr, right.c_str(), &extents);
            cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
            cairo_move_to(cr, 6, 14);
            cairo_show_text(cr, left.c_str());
            // The right text ends 6 pixels from the edge but never starts left of the middle: at
            // width 800 with a 300-pixel text it starts at max(400, 494) = 494.
            cairo_move_to(cr, std::max(width / 2.0, width - 6 - extents.x_advance), 14);
            cairo_show_text(cr, right.c_str());
        }
        cairo_destroy(cr);
        cairo_surface_flush(line.get());
        // The texture is only made anew when the width changed.
        if (view.status_texture == nullptr || view.status_width != width)
            view.status_texture.reset(m_sdl.CreateTexture(view.renderer.get(), SDL_PIXELFORMAT_RGB888,
                                                          SDL_TEXTUREACCESS_STREAMING, width, status_line_height));
        if (view.status_texture == nullptr)
            return sdl_error(m_sdl, "cannot make the status line");
        m_sdl.UpdateTexture(view.status_texture.get(), nullptr, cairo_image_surface_get_data(line.get()),
                            cairo_image_surface_get_stride(line.get()));
        view.status_width = width;
        view.status_drawn = text;
    }
    // The status line fills the bottom rows of the output.
    const SDL_Rect place{0, height - status_line_height, width, status_line_height};
    m_sdl.RenderCopy(view.renderer.get(), view.status_texture.get(), nullptr, &place);
    return done();
}

// S: the window's picture as the next free panelhost-NNN.png in the shots folder.
void LiveWindow::save_shot(View& view)
{
    // Takes the first number from 001 to 999 with no file: with 001 and 002 present, 003. A number
    // whose existence cannot be checked is skipped as if taken.
    for (int number = 1; number < 1000; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "panelhost-%03d.png", number);
        const std::filesystem::path path = m_options.shots_dir / name;
        std::error_code error;
        if (std::filesystem::exists(path, error) || error)
            continue;
        // Presents the view again, reading it back into the file.
        if (Status saved = present(view, &path); !saved)
            say(saved.error().message);
        else
            say("saved " + path.string());
        return;
    }
    say(m_options.shots_dir.string() + " holds panelhost-001.png to -999.png already");
}

void LiveWindow::draw_tooltip(const View& view, cairo_surface_t* picture)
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
    // The box opens 14 pixels right of and 20 below the pointer, shifted by the picture's offset
    // in the window.
    double x = m_pointer_x - view.x + 14;
    double y = m_pointer_y - view.y + 20;
    // Clamped so that the whole box stays on the picture.
    x = std::max(0.0, std::min(x, width - box_width));
    y = std::max(0.0, std::min(y, height - box_height));
    // Half-pixel offsets keep the 1-pixel outline on whole pixels.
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

// The keys over the panel, in a dark box at its middle, smaller on a small picture.
void LiveWindow::draw_help(cairo_surface_t* picture)
{
    auto face = m_fonts.face(label_font_file());
    if (!face)
        return;
    const double width = cairo_image_surface_get_width(picture);
    const double height = cairo_image_surface_get_height(picture);
    cairo_t* cr = cairo_create(picture);
    use_portable_font_options(cr);
    cairo_set_font_face(cr, face.value());
    double size = 13;
    cairo_set_font_size(cr, size);
    double key_width = 0;
    double text_width = 0;
    for (const auto& [key, does] : key_help) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, std::string(key).c_str(), &extents);
        key_width = std::max(key_width, extents.x_advance);
        cairo_text_extents(cr, std::string(does).c_str(), &extents);
        text_width = std::max(text_width, extents.x_advance);
    }
    const double line = 18;
    // Margins of 12 at each side and 16 between the key and text columns.
    double box_width = 12 + key_width + 16 + text_width + 12;
    // One row for the heading plus one for each key: 10 + 18 * 14 + 6 = 268 pixels.
    double box_height = 10 + line * (key_help.size() + 1) + 6;
    // Shrinks the box to leave 4 pixels on each side of the picture, never enlarging it.
    const double fit = std::min(1.0, std::min((width - 8) / box_width, (height - 8) / box_height));
    const double x = std::floor((width - box_width * fit) / 2);
    const double y = std::floor((height - box_height * fit) / 2);
    // Translating, then scaling, lets all the drawing below use the box's unscaled coordinates.
    cairo_translate(cr, x, y);
    cairo_scale(cr, fit, fit);
    cairo_rectangle(cr, 0, 0, box_width, box_height);
    cairo_set_source_rgb(cr, 26 / 255.0, 28 / 255.0, 33 / 255.0);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.6, 0.62, 0.66);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1.0, 0.85, 0.4);
    cairo_move_to(cr, 12, 10 + 13);
    cairo_show_text(cr, "Keys (F1 or ? closes this)");
    for (size_t i = 0; i < key_help.size(); ++i) {
        // Row 0 is the heading, so key i sits on row i + 1.
        const double baseline = 10 + line * (i + 1) + 13;
        cairo_set_source_rgb(cr, 1.0, 0.85, 0.4);
        cairo_move_to(cr, 12, baseline);
        cairo_show_text(cr, std::string(key_help[i].first).c_str());
        cairo_set_source_rgb(cr, 0.92, 0.93, 0.95);
        cairo_move_to(cr, 12 + key_width + 16, baseline);
        cairo_show_text(cr, std::string(key_help[i].second).c_str());
    }
    cairo_destroy(cr);
    cairo_surface_mark_dirty(picture);
}

} // namespace

// Until SDL starts, SIGINT and SIGTERM are only noted instead of ending the process;
// init_sdl_taking_quit_signals raises a noted one again once SDL's handler is in.
void note_quit_signals()
{
    struct sigaction action = {};
    action.sa_handler = note_quit_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Reports whether a quit signal came while only noting was in place.
bool quit_signal_noted()
{
    return noted_quit_signal != 0;
}

Status run_panel_window(const SdlLibrary& sdl, const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed,
                        const WindowOptions& options)
{
    // SDL is quit after the window object, and all it made, is destroyed.
    SdlQuit quit_sdl{sdl};
    LiveWindow window(sdl, open_panel, scenario, feed, options);
    return window.run();
}
