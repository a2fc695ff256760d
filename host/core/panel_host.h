// The panel host: loads modules, places gauges, serves their calls through
// PanelServices and runs them frame by frame. One host is active at a time, since
// the services a module calls carry no host of their own.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image.h"
#include "loader.h"
#include "result.h"
#include "services.h"
#include "tokens.h"

// What the host computed for one element at its latest update.
struct ElementState {
    double value = 0.0;    // needle value; a text string's callback result
    double angle = 0.0;    // needle: degrees as shown, after the rate limit
    bool placed = false;   // needle: has a finite angle to turn from within its rate limit
    double x = 0.0;        // slider and sprite axis values (before their scales)
    double y = 0.0;
    double rotation = 0.0; // sprite rotation axis value
    // Where a slider, moving image or sprite was last placeable: its axes' shifts in
    // face pixels (after their scales) and its turn in degrees within (-360, 360).
    // A value that gives no finite, sane placement leaves the element here.
    double shown_x = 0.0;
    double shown_y = 0.0;
    double shown_degrees = 0.0;
    std::string text;      // text string
    uint32_t failure_action = 0; // action of an active failure on the element, 0 for none
};

// A failure action the host applies to an element whose failure list names an
// active failure key: 1 freezes it at its last values (nothing is refreshed or
// called), 2 zeroes it (every value it shows is 0 and its callbacks are not called,
// text shows blank), any other action hides it.
inline constexpr uint32_t failure_action_freeze = 1;
inline constexpr uint32_t failure_action_zero = 2;

// Mouse events the host sends: a press, and repeats while the button is held.
inline constexpr uint32_t mouse_event_press = mouse_event_click;
inline constexpr uint32_t mouse_event_held = mouse_event_repeat;
// A held button repeats first this many frames after the press, then at this interval.
inline constexpr int64_t mouse_repeat_delay_frames = 6;
inline constexpr int64_t mouse_repeat_interval_frames = 2;
// A hold that lasts until the button is released (some 500 000 years of frames).
inline constexpr int64_t mouse_hold_until_release = int64_t{1} << 48;

// The key events that set a course, and the token each sets.
inline constexpr uint32_t key_event_nav1_obs_set = 65717;
inline constexpr uint32_t key_event_nav2_obs_set = 65716;
// The token a key event sets to its value, if it sets one.
std::optional<uint32_t> token_set_by_key_event(uint32_t id);

// One call a module made into the host, as the call log records it.
struct ServiceCall {
    std::string service;    // the service's field name in PanelServices
    const void* subject;    // the element, list or variable it was called with
    std::string detail;     // what else it passed, where that matters: a size, a name
    bool operator==(const ServiceCall&) const = default;
};

struct KeyEvent {
    uint32_t id;
    int32_t value;
};

// A text element's buffer as the host made it at install: room for `chars`
// characters and the terminating zero.
struct TextBuffer {
    std::unique_ptr<char[]> bytes;
    uint32_t chars = 0;
};

// One placed gauge and everything the host keeps for it.
struct Placement {
    LoadedModule* module = nullptr;
    GaugeHeader* header = nullptr;
    uint32_t resource_handle = 0;
    // Names the placement in scenarios, feeds and traces: its panel key ("gauge02",
    // "Window01/gauge02" in a panel of several windows), else gaugeNN in placing order.
    std::string key;
    std::string origin; // where it was asked for ("panel.ini:12: gauge03"), opening its errors
    std::vector<Element*> chain;             // filled at install
    std::vector<ElementState> states;        // parallel to chain
    // Each element's loaded image and text buffer, parallel to chain and filled at
    // install. The host reads these, never the slots in the module's records, which
    // the module can overwrite.
    std::vector<const LoadedImage*> element_images;
    std::vector<TextBuffer> element_texts;
    // Each needle's table rows as read at install, with the angles the host computes
    // for them (the module's own table is never written); empty for other elements.
    std::vector<std::vector<NonlinearityTable>> needle_tables;
    // Parallel to chain: the bitmap drawn under a sprite, keyed, at the face's origin:
    // the one whose id follows the sprite's, where the module has it at the face's
    // size (the directional gyro's dark disc that closes the ring around its card).
    std::vector<const LoadedImage*> element_underlays;
    MouseRectList* registered_mouse = nullptr; // 610 form: the list registered at install
    PixelSize mouse_parent_size = {0, 0};
    std::vector<KeyEvent> key_events;        // sent during the current frame
    std::vector<std::string> errors;         // what went wrong inside a service call
    bool installed = false;

    std::string gauge_name() const { return header->name; }
    bool is_700() const { return header->version == gauge_version_700; }
    // The mouse list the host hit-tests: the header's in the 700 form, the registered
    // one in the 610 form.
    MouseRectList* mouse_list() const { return is_700() ? header->mouse : registered_mouse; }
    // The face bitmap's size, or zero before install.
    PixelSize face_size() const;
    int index_of(const Element* element) const;
    // The loaded image of the element at a chain index, or null.
    const LoadedImage* image_at(size_t index) const
    {
        return index < element_images.size() ? element_images[index] : nullptr;
    }
    const LoadedImage* underlay_at(size_t index) const
    {
        return index < element_underlays.size() ? element_underlays[index] : nullptr;
    }
};

struct HostOptions {
    // Frames between a key event and its effect on the simulation; empty: never.
    std::optional<int64_t> key_event_delay = 0;
};

class PanelHost {
public:
    explicit PanelHost(HostOptions options = {});
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // Loads a module once; later calls with the same file give the same module.
    Result<LoadedModule*> load_module(const std::filesystem::path& path);
    // Places a gauge of a loaded module; it runs from the next start() on. At most
    // max_placements gauges.
    Result<Placement*> place(LoadedModule& module, const std::string& gauge_name);

    // A module's bitmap, decoded the first time it is asked for and then shared by
    // every placement that shows it, for the host's life.
    Result<const LoadedImage*> bitmap(LoadedModule& module, int32_t id);

    // Install, pre-initialise callback (700 form), initialize.
    Status start(Placement& placement);
    // Before a frame: clears the frame's key events and repeats held mouse buttons.
    void begin_frame(int64_t frame);
    // Applies the key events whose delay has run out by the current frame.
    void apply_due_key_events();
    // Pre-update callback (700 form), update, generate, draw.
    Status run_frame(Placement& placement);
    // Kill; the placement stays listed but is no longer run.
    void stop(Placement& placement);

    // A mouse press at a face point; the button is held for `hold_frames` frames
    // (mouse_hold_until_release: until release_buttons()).
    void press(Placement& placement, PixelPoint point, int64_t hold_frames);
    // Lets go of every held button: no repeat follows.
    void release_buttons() { m_held.clear(); }

    SimVars& vars() { return m_vars; }
    const SimVars& vars() const { return m_vars; }
    void fail(uint32_t key) { m_failures.insert(key); }
    void repair(uint32_t key) { m_failures.erase(key); }
    bool failed(uint32_t key) const { return m_failures.count(key) != 0; }

    // Registers a 32-bit named variable; modules that ask for it by name get its storage.
    void register_named(const std::string& name);
    const std::map<std::string, std::unique_ptr<int32_t>>& named() const { return m_named; }
    // Called when a gauge binds a name that is not registered: its binding gets null.
    using UnregisteredName = std::function<void(const Placement& placement, const std::string& name)>;
    void on_unregistered_name(UnregisteredName report) { m_unregistered_name = std::move(report); }

    const std::deque<std::unique_ptr<Placement>>& placements() const { return m_placements; }
    // The placements `name` names: the one of that key (or of that panel key without
    // its window, where only one window has it), else every placement of the gauge
    // of that name or MODULE!GAUGE. None for a key more than one window has.
    std::vector<Placement*> placements_named(const std::string& name) const;
    // The one a scenario's or feed's click reaches: the first placements_named() gives.
    Placement* find_placement(const std::string& name) const;
    // Why `name` names no placement, listing the placements there are.
    std::string no_placement_named(const std::string& name) const;
    int64_t frame() const { return m_frame; }

    // Records every service call modules make from now on into `log`; null stops.
    void log_service_calls(std::vector<ServiceCall>* log) { m_call_log = log; }

    // The services table every loaded module gets.
    static PanelServices* services();

private:
    friend struct HostServices;

    struct HeldButton {
        Placement* placement;
        PixelPoint point;
        int64_t release_frame;
        int64_t next_repeat;
    };
    struct PendingKeyEvent {
        KeyEvent event;
        int64_t due_frame;
    };

    Placement* placement_for(Element* root);
    void log_call(const char* service, const void* subject, std::string detail = {});
    Status take_errors(Placement& placement, const char* step);
    void send_mouse_event(Placement& placement, PixelPoint point, uint32_t event);

    // Service bodies.
    void install_elements(Placement& placement, uint32_t resource_handle);
    void initialize_elements(Placement& placement);
    void update_elements(Placement& placement);
    void update_element(Placement& placement, size_t index);
    void key_event(uint32_t id, uint32_t value);
    void bind_named(ModuleVar& variable, const char* name);
    Result<LoadedImage*> shared_bitmap(LoadedModule& module, int32_t id);

    HostOptions m_options;
    SimVars m_vars;
    std::set<uint32_t> m_failures;
    std::map<std::string, std::unique_ptr<int32_t>> m_named;
    UnregisteredName m_unregistered_name;
    std::vector<std::unique_ptr<LoadedModule>> m_modules;
    std::map<std::pair<const LoadedModule*, int32_t>, std::unique_ptr<LoadedImage>> m_bitmaps;
    std::deque<std::unique_ptr<Placement>> m_placements;
    std::vector<HeldButton> m_held;
    std::vector<PendingKeyEvent> m_pending_keys;
    Placement* m_current = nullptr; // the placement whose routine is running
    int64_t m_frame = 0;
    std::vector<ServiceCall>* m_call_log = nullptr;
};
