/*
 * Runs gauges from loaded modules inside a host that modules call back through one table of
 * services, and each service forwards to the active host. A gauge is placed from a module, started
 * (install, then initialize), run each frame (update, generate, draw) and stopped (kill). While
 * each step runs, m_current names its placement, so services can check the root or header they are
 * given and record errors, which take_errors returns as one Status for that step. Bitmaps are
 * loaded once per module and id and shared between placements. begin_frame repeats held mouse
 * buttons, apply_due_key_events applies delayed key events to variables, and update_element turns
 * variables, callbacks and active failures into each element's shown state.
 */
#include "panel_host.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bmp.h"
#include "chain.h"
#include "input_limits.h"
#include "list_limit.h"
#include "needle_angle.h"
#include "windows_text.h"

namespace {

// Services reach a host only through this pointer. Each host sets itself as active when
// constructed, and a destroyed host clears the pointer only if it is still active.
PanelHost* active_host = nullptr;

// Bounds on what the host reads from a module's records.
constexpr uint32_t max_text_chars = 4096;

bool contains(const PixelBox& box, PixelPoint point)
{
    // The box is half-open: with x 10 and width 20, x 29 is inside and x 30 is not.
    return point.x >= box.x && point.y >= box.y && point.x - box.x < box.width && point.y - box.y < box.height;
}

// The action of the first pair of `list` whose key is an active failure, or 0.
uint32_t active_failure_action(const FailureList* list, const std::set<uint32_t>& active)
{
    // The list ends at a zero key or after max_list_entries pairs. The first listed active failure
    // wins, so list order decides between two active failures.
    if (list == nullptr || active.empty())
        return 0;
    for (size_t i = 0; i < max_list_entries && list[i].key != 0; ++i)
        if (active.count(list[i].key) != 0)
            return list[i].action;
    return 0;
}

} // namespace

// The services a module calls, each handed to the active host. What a call is
// logged with is only put together while calls are being logged.
struct HostServices {
    // Gives the placement being run only when `root` is its gauge's root. Otherwise placement_for
    // records an error, and the service touches no placement.
    static Placement* current(Element* root) { return active_host->placement_for(root); }

    // Query, generate and draw do nothing but log the call and report success.
    static uint32_t GAUGE_CALL element_list_query(Element* root)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("element_list_query", root);
        return 1;
    }
    static uint32_t GAUGE_CALL element_list_install(Element* root, uint32_t resource_handle)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("element_list_install", root, std::to_string(resource_handle));
        // A root that is not the current gauge's still returns 1; the mismatch shows up as an
        // error through take_errors.
        if (Placement* placement = current(root))
            active_host->install_elements(*placement, resource_handle);
        return 1;
    }
    static uint32_t GAUGE_CALL element_list_initialize(Element* root)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("element_list_initialize", root);
        if (Placement* placement = current(root))
            active_host->initialize_elements(*placement);
        return 1;
    }
    static uint32_t GAUGE_CALL element_list_update(Element* root)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("element_list_update", root);
        if (Placement* placement = current(root))
            active_host->update_elements(*placement);
        return 1;
    }
    static uint32_t GAUGE_CALL element_list_generate(Element* root, uint32_t generate_flags)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("element_list_generate", root, std::to_string(generate_flags));
        return 1;
    }
    static uint32_t GAUGE_CALL element_list_draw(Element* root)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("element_list_draw", root);
        return 1;
    }
    static uint32_t GAUGE_CALL element_list_kill(Element* root)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("element_list_kill", root);
        // Unlike the other element services, kill returns 0 when the root is not the current
        // gauge's, and leaves the records untouched.
        Placement* placement = current(root);
        if (placement == nullptr)
            return 0;
        // Give the records back as they were stored: no host image, no text buffer.
        for (Element* element : placement->chain) {
            if (HostImage** slot = element_image_slot(element))
                *slot = nullptr;
            if (element->kind == ElementKind::TextString)
                reinterpret_cast<ElementTextString*>(element)->text = nullptr;
        }
        // Clearing installed makes run_frame refuse the placement until it is installed again.
        placement->installed = false;
        return 1;
    }
    static uint32_t GAUGE_CALL mouse_list_install(MouseRectList* list, GaugeHeader* header, PixelSize* size)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("mouse_list_install", list,
                                  size != nullptr ? std::to_string(size->width) + "x" + std::to_string(size->height) : "no size");
        // Mouse services are given a header rather than a root, and act only when it is the header
        // of the placement being run. If no size is given, 0x0 is stored.
        Placement* placement = active_host->m_current;
        if (placement == nullptr || placement->header != header)
            return 0;
        placement->mouse_parent_size = size != nullptr ? *size : PixelSize{0, 0};
        return 1;
    }
    static uint32_t GAUGE_CALL mouse_list_register(MouseRectList* list, GaugeHeader* header)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("mouse_list_register", list);
        Placement* placement = active_host->m_current;
        if (placement == nullptr || placement->header != header)
            return 0;
        // A null list skips the check and clears the registration. A list that fails the check is
        // refused with an error, and the earlier registration stays.
        if (list != nullptr) {
            if (Status checked = check_mouse_list(placement->module->file(), list); !checked) {
                placement->errors.push_back("the mouse list it registers: " + checked.error().message);
                return 0;
            }
        }
        placement->registered_mouse = list;
        return 1;
    }
    static uint32_t GAUGE_CALL mouse_list_unregister(MouseRectList* list, GaugeHeader* header)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("mouse_list_unregister", list);
        Placement* placement = active_host->m_current;
        // Only the registered list can be unregistered; any other list returns 0 and changes
        // nothing.
        if (placement == nullptr || placement->header != header || placement->registered_mouse != list)
            return 0;
        placement->registered_mouse = nullptr;
        return 1;
    }
    static uint32_t GAUGE_CALL trigger_key_event(uint32_t event_id, uint32_t value)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("trigger_key_event", nullptr, std::to_string(event_id) + " " + std::to_string(value));
        active_host->key_event(event_id, value);
        return 1;
    }
    static uint32_t GAUGE_CALL variable_initialize(ModuleVar* variable)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("variable_initialize", variable);
        if (variable == nullptr)
            return 0;
        // Data is cleared first, so no pointer from an earlier binding survives unless the
        // variable store sets one.
        variable->data = nullptr;
        active_host->m_vars.fill(*variable);
        return 1;
    }
    static uint32_t GAUGE_CALL initialize_variable_by_name(ModuleVar* variable, const char* name)
    {
        // strnlen caps the module's name at 256 characters, both here and in bind_named.
        if (active_host->m_call_log != nullptr)
            active_host->log_call("initialize_variable_by_name", variable, name != nullptr ? std::string(name, strnlen(name, 256)) : "");
        if (variable == nullptr)
            return 0;
        active_host->bind_named(*variable, name);
        // Returns 1 only when the name was registered with the host. An unknown name leaves data
        // null and returns 0.
        return variable->data != nullptr;
    }
    static uint32_t GAUGE_CALL variable_lookup(ModuleVar* variable)
    {
        if (active_host->m_call_log != nullptr)
            active_host->log_call("variable_lookup", variable);
        if (variable == nullptr)
            return 0;
        // Unlike variable_initialize, data is not cleared before filling.
        active_host->m_vars.fill(*variable);
        return 1;
    }
};

PanelServices* PanelHost::services()
{
    // One static table serves every host and every module. Each entry reads active_host at call
    // time, so the table does not change when hosts change.
    static PanelServices table = {
        .element_list_query = HostServices::element_list_query,
        .element_list_install = HostServices::element_list_install,
        .element_list_initialize = HostServices::element_list_initialize,
        .element_list_update = HostServices::element_list_update,
        .element_list_generate = HostServices::element_list_generate,
        .element_list_draw = HostServices::element_list_draw,
        .element_list_kill = HostServices::element_list_kill,
        .mouse_list_install = HostServices::mouse_list_install,
        .mouse_list_register = HostServices::mouse_list_register,
        .mouse_list_unregister = HostServices::mouse_list_unregister,
        .trigger_key_event = HostServices::trigger_key_event,
        .variable_initialize = HostServices::variable_initialize,
        .initialize_variable_by_name = HostServices::initialize_variable_by_name,
        .variable_lookup = HostServices::variable_lookup,
    };
    return &table;
}

PixelSize Placement::face_size() const
{
    if (chain.empty())
        return {0, 0};
    // The face is the image of element 0. A gauge with no elements, or whose first element has no
    // image, has size 0x0.
    const LoadedImage* face = image_at(0);
    return face != nullptr ? face->record.size : PixelSize{0, 0};
}

int Placement::index_of(const Element* element) const
{
    // Linear search; returns -1 when the element is not in the chain.
    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i] == element)
            return static_cast<int>(i);
    return -1;
}

PanelHost::PanelHost(HostOptions options) : m_options(options)
{
    active_host = this;
}

PanelHost::~PanelHost()
{
    // Each still-installed gauge is killed while its module is still loaded. Placements are freed
    // before modules because each placement points to its module.
    for (auto& placement : m_placements)
        if (placement->installed)
            stop(*placement);
    m_placements.clear();
    m_modules.clear();
    if (active_host == this)
        active_host = nullptr;
}

Result<LoadedModule*> PanelHost::load_module(const std::filesystem::path& path)
{
    // A module named by several gauges is loaded once; paths are compared as std::filesystem::path
    // values.
    for (auto& module : m_modules)
        if (module->file().path() == path)
            return module.get();
    m_modules.push_back(TRY(LoadedModule::load(path, services())));
    return m_modules.back().get();
}

Result<Placement*> PanelHost::place(LoadedModule& module, const std::string& gauge_name)
{
    GaugeHeader* header = module.gauge(gauge_name);
    // The error lists the gauges the module has, such as "(it has RPM, FUEL)".
    if (header == nullptr) {
        std::string names;
        for (GaugeHeader* gauge : module.gauges())
            names += (names.empty() ? "" : ", ") + std::string(gauge->name);
        return Error{module.file().path().string() + ": no gauge named '" + gauge_name + "' (it has " + names + ")"};
    }
    if (m_placements.size() >= max_placements)
        return Error{module.name() + "!" + gauge_name + ": cannot place more than " + std::to_string(max_placements) +
                     " gauges in one panel"};
    auto placement = std::make_unique<Placement>();
    placement->module = &module;
    placement->header = header;
    // The handle is the module's 1-based position in m_modules, so the second module loaded gives
    // 2. install_elements subtracts 1 to find the module, and 0 is never a module's handle.
    for (size_t i = 0; i < m_modules.size(); ++i)
        if (m_modules[i].get() == &module)
            placement->resource_handle = static_cast<uint32_t>(i + 1);
    char key[16];
    // Keys follow placement order with at least two digits: the first placement is "gauge00" and
    // the eleventh is "gauge10".
    std::snprintf(key, sizeof key, "gauge%02zu", m_placements.size());
    placement->key = key;
    m_placements.push_back(std::move(placement));
    return m_placements.back().get();
}

Result<const LoadedImage*> PanelHost::bitmap(LoadedModule& module, int32_t id)
{
    return static_cast<const LoadedImage*>(TRY(shared_bitmap(module, id)));
}

Result<LoadedImage*> PanelHost::shared_bitmap(LoadedModule& module, int32_t id)
{
    // Keyed by module and id, so every element of every placement that shows one bitmap shares one
    // LoadedImage. A resource that fails to read is not stored, so a later request tries again.
    const auto key = std::make_pair(static_cast<const LoadedModule*>(&module), id);
    if (auto found = m_bitmaps.find(key); found != m_bitmaps.end())
        return found->second.get();
    auto data = TRY(module.file().bitmap_resource(id));
    auto layout = TRY(read_bitmap_layout(data, module.file().path().filename().string() + " bitmap " + std::to_string(id)));
    auto loaded = std::make_unique<LoadedImage>();
    loaded->record.size = {layout.width, layout.height};
    loaded->image.width = layout.width;
    loaded->image.height = layout.height;
    loaded->image.bits_per_pixel = layout.bits_per_pixel;
    loaded->source = layout;
    LoadedImage* shared = loaded.get();
    m_bitmaps.emplace(key, std::move(loaded));
    return shared;
}

std::vector<Placement*> PanelHost::placements_named(const std::string& name) const
{
    // The lengths are compared first because std::equal with three iterators reads as many
    // characters of b as a has.
    auto same_key = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
                   return std::tolower(x) == std::tolower(y);
               });
    };
    // Names are tried three ways. An exact key in any case returns that placement at once, even
    // after tail matches. Otherwise the text after a key's last '/' must match exactly one
    // placement. Otherwise the gauge name or module!gauge is matched case-sensitively, and every
    // match is returned. For example, keys "left/gauge00" and "right/gauge00" asked for "gauge00"
    // give no placement.
    std::vector<Placement*> by_key_tail;
    for (auto& placement : m_placements) {
        const std::string& key = placement->key;
        if (same_key(key, name))
            return {placement.get()};
        const size_t slash = key.rfind('/');
        if (slash != std::string::npos && same_key(std::string_view(key).substr(slash + 1), name))
            by_key_tail.push_back(placement.get());
    }
    if (!by_key_tail.empty())
        return by_key_tail.size() == 1 ? by_key_tail : std::vector<Placement*>{};
    std::vector<Placement*> by_gauge;
    for (auto& placement : m_placements) {
        if (placement->gauge_name() == name || placement->module->name() + "!" + placement->gauge_name() == name)
            by_gauge.push_back(placement.get());
    }
    return by_gauge;
}

Placement* PanelHost::find_placement(const std::string& name) const
{
    const auto named = placements_named(name);
    // An ambiguous key tail gives null; several gauges with one name give the first one placed.
    return named.empty() ? nullptr : named.front();
}

std::string PanelHost::no_placement_named(const std::string& name) const
{
    std::string placed;
    for (const auto& placement : m_placements)
        placed += (placed.empty() ? "" : ", ") + placement->key + " " + placement->gauge_name();
    return "no gauge '" + name + "' is placed (placed: " + (placed.empty() ? "none" : placed) + ")";
}

Placement* PanelHost::placement_for(Element* root)
{
    // A service called while no gauge step or mouse event runs has no current placement, and gets
    // null without any error recorded.
    if (m_current != nullptr && root != nullptr && gauge_root(m_current->header) == root)
        return m_current;
    if (m_current != nullptr)
        m_current->errors.push_back("a service was called with an element that is not the gauge's root");
    return nullptr;
}

void PanelHost::log_call(const char* service, const void* subject, std::string detail)
{
    if (m_call_log != nullptr)
        m_call_log->push_back({service, subject, std::move(detail)});
}

Status PanelHost::take_errors(Placement& placement, const char* step)
{
    if (placement.errors.empty())
        return done();
    // All errors of one step become one message: the origin if set, the module file's name, '!',
    // the gauge, the step, then the errors joined by "; ".
    std::string message = (placement.origin.empty() ? "" : placement.origin + ": ") +
                          placement.module->file().path().filename().string() + "!" + placement.gauge_name() + ": " +
                          step + ": ";
    for (size_t i = 0; i < placement.errors.size(); ++i)
        message += (i == 0 ? "" : "; ") + placement.errors[i];
    // The list is cleared so each error is reported once and the next step starts empty.
    placement.errors.clear();
    return Error{message};
}

Status PanelHost::start(Placement& placement)
{
    m_current = &placement;
    GaugeHeader* header = placement.header;
    // m_current must be set before install so element_list_install can recognise this gauge's
    // root. That service is what marks the placement installed.
    header->install(placement.resource_handle);
    if (!placement.installed)
        placement.errors.push_back("the gauge's install routine did not install its elements");
    Status installed = take_errors(placement, "install");
    // Initialize runs only after a clean install, with the pre-initialize callback first for
    // is_700 gauges. Install errors are returned before any initialize errors.
    if (installed.ok()) {
        if (placement.is_700() && header->gauge_callback != nullptr)
            header->gauge_callback(header, service_pre_initialize, 0);
        header->initialize();
    }
    m_current = nullptr;
    if (!installed.ok())
        return installed;
    return take_errors(placement, "initialize");
}

void PanelHost::begin_frame(int64_t frame)
{
    m_frame = frame;
    // Each placement's key_events then hold only what it triggers during the current frame.
    for (auto& placement : m_placements)
        placement->key_events.clear();
    for (HeldButton& held : m_held) {
        // For a press at frame 10 held for 5 frames, release_frame is 15. Repeats go out from
        // frame 10 plus the repeat delay, then every repeat interval, while before 15, and at 15
        // the entry is dropped.
        if (held.next_repeat <= frame && frame < held.release_frame) {
            send_mouse_event(*held.placement, held.point, mouse_event_held);
            held.next_repeat = frame + mouse_repeat_interval_frames;
        }
    }
    std::erase_if(m_held, [frame](const HeldButton& held) { return frame >= held.release_frame; });
}

std::optional<uint32_t> token_set_by_key_event(uint32_t id)
{
    switch (id) {
    case key_event_nav1_obs_set:
        return 54; // NAV1_OBS
    case key_event_nav2_obs_set:
        return 45; // NAV2_OBS
    default:
        return std::nullopt;
    }
}

void PanelHost::apply_due_key_events()
{
    auto due = [this](const PendingKeyEvent& pending) { return pending.due_frame <= m_frame; };
    // m_frame is the frame last set by begin_frame. Due events apply in queue order, so of two
    // events for one token the later wins, and events that set no token are dropped once due. With
    // a delay of 2, an event raised in frame 5 applies in frame 7.
    for (const PendingKeyEvent& pending : m_pending_keys) {
        if (!due(pending))
            continue;
        if (const auto token = token_set_by_key_event(pending.event.id))
            m_vars.set(*token, pending.event.value);
    }
    std::erase_if(m_pending_keys, due);
}

Status PanelHost::run_frame(Placement& placement)
{
    // A placement that failed to install or was stopped is reported as an error, not skipped.
    if (!placement.installed)
        return Error{placement.gauge_name() + ": not installed"};
    m_current = &placement;
    GaugeHeader* header = placement.header;
    // Update, generate and draw run in that order, with pre-update first for is_700 gauges. Errors
    // from any of them are reported under "frame".
    if (placement.is_700() && header->gauge_callback != nullptr)
        header->gauge_callback(header, service_pre_update, 0);
    header->update();
    header->generate(0);
    header->draw();
    m_current = nullptr;
    return take_errors(placement, "frame");
}

void PanelHost::stop(Placement& placement)
{
    // m_current lets element_list_kill accept the gauge's root. installed is cleared even if the
    // kill routine never called that service, and this gauge's held buttons are dropped so
    // begin_frame sends it no more repeats.
    m_current = &placement;
    placement.header->kill();
    m_current = nullptr;
    placement.installed = false;
    std::erase_if(m_held, [&](const HeldButton& held) { return held.placement == &placement; });
}

void PanelHost::press(Placement& placement, PixelPoint point, int64_t hold_frames)
{
    send_mouse_event(placement, point, mouse_event_press);
    // A hold of 0 or less is a single press. Otherwise release is hold_frames after the current
    // frame, and repeats start after mouse_repeat_delay_frames.
    if (hold_frames > 0)
        m_held.push_back({&placement, point, m_frame + hold_frames, m_frame + mouse_repeat_delay_frames});
}

void PanelHost::send_mouse_event(Placement& placement, PixelPoint point, uint32_t event)
{
    // Only the first Child rectangle that contains the point and accepts this event gets it, so an
    // earlier rectangle hides an overlapping later one. The callback gets a copy of the point and
    // runs with m_current set, so the services it calls act on this placement.
    MouseRectList* list = placement.installed ? placement.mouse_list() : nullptr;
    if (list == nullptr)
        return;
    for (size_t i = 0; i < max_list_entries && list[i].kind != MouseRectKind::EndOfList; ++i) {
        const MouseRectList& record = list[i];
        if (record.kind != MouseRectKind::Child || !contains(record.box, point))
            continue;
        if ((record.event_mask & event) == 0 || record.function == nullptr)
            continue;
        m_current = &placement;
        PixelPoint at = point;
        record.function(&at, event);
        m_current = nullptr;
        return;
    }
}

void PanelHost::register_named(const std::string& name)
{
    // Registering a name again keeps its current value. Each value is a separate int32_t whose
    // address modules keep after binding.
    if (m_named.count(name) == 0)
        m_named.emplace(name, std::make_unique<int32_t>(0));
}

void PanelHost::bind_named(ModuleVar& variable, const char* name)
{
    variable.data = nullptr;
    if (name == nullptr)
        return;
    // Lookup is exact and case-sensitive. An unknown name is reported through m_unregistered_name
    // only while a gauge step runs, and the report names the placement that asked.
    const std::string wanted(name, strnlen(name, 256));
    auto found = m_named.find(wanted);
    if (found != m_named.end())
        variable.data = found->second.get();
    else if (m_unregistered_name && m_current != nullptr)
        m_unregistered_name(*m_current, wanted);
}

void PanelHost::key_event(uint32_t id, uint32_t value)
{
    const KeyEvent event{id, static_cast<int32_t>(value)};
    // The event is recorded on the placement that raised it. When a delay is set, it is also
    // queued to apply that many frames later; with no delay, it changes no variable.
    if (m_current != nullptr)
        m_current->key_events.push_back(event);
    if (m_options.key_event_delay.has_value())
        m_pending_keys.push_back({event, m_frame + *m_options.key_event_delay});
}

void PanelHost::install_elements(Placement& placement, uint32_t resource_handle)
{
    // Handles run from 1 to the module count, as place() assigns them.
    if (resource_handle == 0 || resource_handle > m_modules.size()) {
        placement.errors.push_back("unknown resource handle " + std::to_string(resource_handle));
        return;
    }
    LoadedModule& module = *m_modules[resource_handle - 1];
    // Every install rebuilds the chain and sizes each per-element vector to its length, so index i
    // means the same element in all of them.
    placement.chain = element_chain(gauge_root(placement.header), max_elements_per_chain);
    placement.states.assign(placement.chain.size(), ElementState{});
    placement.element_images.assign(placement.chain.size(), nullptr);
    placement.element_underlays.assign(placement.chain.size(), nullptr);
    placement.element_texts.clear();
    placement.element_texts.resize(placement.chain.size());
    placement.needle_tables.assign(placement.chain.size(), {});
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        Element* element = placement.chain[index];
        const std::string where = "element " + std::to_string(index);
        // A kind past Sprite gets an error and nothing else. The loop goes on, so one install
        // reports every bad element.
        if (static_cast<uint32_t>(element->kind) > static_cast<uint32_t>(ElementKind::Sprite)) {
            placement.errors.push_back(where + ": unknown kind " + std::to_string(static_cast<uint32_t>(element->kind)));
            continue;
        }
        if (HostImage** slot = element_image_slot(element)) {
            auto image = shared_bitmap(module, element->bitmap_id);
            if (!image) {
                placement.errors.push_back(image.error().message);
                continue;
            }
            placement.element_images[index] = image.value();
            // The module's own slot is filled as it expects; the host keeps its copy.
            *slot = &image.value()->record;
        }
        switch (element->kind) {
        case ElementKind::Sprite: {
            // The face is element 0's image, filled earlier in this loop. Id INT32_MAX is skipped
            // because id + 1 would not fit, and the underlay is kept only when its width and
            // height match the face's.
            const LoadedImage* face = placement.element_images[0];
            if (face == nullptr || element->bitmap_id == INT32_MAX)
                break;
            // No record names the bitmap, so one the module lacks or cannot give is none.
            auto underlay = shared_bitmap(module, element->bitmap_id + 1);
            if (underlay && underlay.value()->image.width == face->image.width &&
                underlay.value()->image.height == face->image.height)
                placement.element_underlays[index] = underlay.value();
            break;
        }
        case ElementKind::Needle: {
            // The loader checked the rows against the module's data.
            const auto* needle = reinterpret_cast<const ElementNeedle*>(element);
            std::vector<NonlinearityTable>& table = placement.needle_tables[index];
            // The rows are copied and angles are computed into the host's copy, so the module's
            // table is not written.
            table.assign(needle->table, needle->table + needle->table_rows);
            compute_table_angles(table.data(), static_cast<uint32_t>(table.size()), element->position);
            break;
        }
        case ElementKind::TextString: {
            auto* text = reinterpret_cast<ElementTextString*>(element);
            // A longer text gets no buffer, so update_element leaves its shown text as it was.
            if (text->chars > max_text_chars) {
                placement.errors.push_back(where + ": text of " + std::to_string(text->chars) + " characters is too long");
                break;
            }
            TextBuffer& buffer = placement.element_texts[index];
            // One byte more than chars leaves room for the terminator written at each update.
            buffer.bytes = std::make_unique<char[]>(text->chars + 1);
            buffer.chars = text->chars;
            text->text = buffer.bytes.get();
            break;
        }
        default:
            break;
        }
    }
    // Set even when elements had errors; start() reports those errors through take_errors.
    placement.installed = true;
}

void PanelHost::initialize_elements(Placement& placement)
{
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        ElementState& state = placement.states[index];
        state = ElementState{};
        // A needle rests where its value 0 points; its updates turn it from there,
        // within its rate limit.
        if (placement.chain[index]->kind == ElementKind::Needle) {
            const std::vector<NonlinearityTable>& table = placement.needle_tables[index];
            state.angle = table_angle(table.data(), static_cast<uint32_t>(table.size()), 0.0);
            // Only a finite angle counts as placed, so a table with no angle at 0 lets the first
            // update set the needle straight to its target.
            state.placed = std::isfinite(state.angle);
        }
    }
}

void PanelHost::update_elements(Placement& placement)
{
    for (size_t index = 0; index < placement.chain.size(); ++index)
        update_element(placement, index);
}

namespace {

double axis_value(Element* element, const ElementAxis& axis)
{
    // A callback, when set, is used instead of the variable.
    return axis.callback != nullptr ? axis.callback(element) : module_var_number(axis.source);
}

// Farther than this from its place, in face pixels, an element is off any panel; the
// drawing library cannot place it much farther either.
constexpr double max_shift_pixels = 1e6;

bool placeable(double shift)
{
    return std::isfinite(shift) && std::fabs(shift) <= max_shift_pixels;
}

// Notes the element's new placement when it is one that can be drawn; otherwise the
// element stays where it was last drawn.
void place_moving(ElementState& state, double shift_x, double shift_y, double degrees)
{
    if (!placeable(shift_x) || !placeable(shift_y) || !std::isfinite(degrees))
        return;
    state.shown_x = shift_x;
    state.shown_y = shift_y;
    // fmod keeps the sign: 370 degrees becomes 10, and -30 stays -30.
    state.shown_degrees = std::fmod(degrees, 360.0);
}

} // namespace

void PanelHost::update_element(Placement& placement, size_t index)
{
    Element* element = placement.chain[index];
    ElementState& state = placement.states[index];
    // The failure is worked out again at every update, so an element recovers as soon as its
    // failure is no longer active. Freeze returns before anything is read, keeping the last value,
    // angle and text.
    state.failure_action = active_failure_action(element->failures, m_failures);
    if (state.failure_action == failure_action_freeze)
        return;
    // Under zero, variables are not refreshed, callbacks are not called, and every value is taken
    // as 0.
    const bool zeroed = state.failure_action == failure_action_zero;
    auto refresh = [&](ModuleVar& variable) {
        // The host fills only variables with a nonzero token.
        if (variable.token != 0 && !zeroed)
            m_vars.fill(variable);
    };

    switch (element->kind) {
    case ElementKind::Needle: {
        auto* needle = reinterpret_cast<ElementNeedle*>(element);
        refresh(needle->source);
        double value = 0.0;
        if (!zeroed) {
            // The element callback comes first, then the variable callback, then the variable
            // itself.
            if (needle->callback != nullptr)
                value = needle->callback(element);
            else if (needle->variable_callback != nullptr)
                value = needle->variable_callback(&needle->source);
            else
                value = module_var_number(needle->source);
        }
        state.value = value;
        const std::vector<NonlinearityTable>& table = placement.needle_tables[index];
        const auto rows = static_cast<uint32_t>(table.size());
        double target = table_angle(table.data(), rows, value);
        // A non-finite angle leaves the needle where it was, or at its rest angle for 0 if it was
        // never placed.
        if (!std::isfinite(target))
            target = state.placed ? state.angle : table_angle(table.data(), rows, 0.0);
        // Only an already placed needle is rate-limited; the first update sets the angle outright.
        state.angle = state.placed ? rate_limited(state.angle, target, needle->rate_limit) : target;
        state.placed = true;
        break;
    }
    case ElementKind::Slider: {
        auto* slider = reinterpret_cast<ElementSlider*>(element);
        refresh(slider->x.source);
        refresh(slider->y.source);
        state.x = zeroed ? 0.0 : axis_value(element, slider->x);
        state.y = zeroed ? 0.0 : axis_value(element, slider->y);
        // The shift is the value times its scale: x 2.5 with scale 4 moves the element 10 face
        // pixels. Shifts that are not placeable leave the last placement.
        place_moving(state, state.x * slider->x.scale, state.y * slider->y.scale, 0.0);
        break;
    }
    case ElementKind::MovingImage: {
        auto* moving = reinterpret_cast<ElementMovingImage*>(element);
        refresh(moving->x.source);
        refresh(moving->y.source);
        state.x = zeroed ? 0.0 : axis_value(element, moving->x);
        state.y = zeroed ? 0.0 : axis_value(element, moving->y);
        place_moving(state, state.x * moving->x.scale, state.y * moving->y.scale, 0.0);
        break;
    }
    case ElementKind::Sprite: {
        auto* sprite = reinterpret_cast<ElementSprite*>(element);
        refresh(sprite->x.source);
        refresh(sprite->y.source);
        refresh(sprite->rotation.source);
        state.x = zeroed ? 0.0 : axis_value(element, sprite->x);
        state.y = zeroed ? 0.0 : axis_value(element, sprite->y);
        state.rotation = zeroed ? 0.0 : axis_value(element, sprite->rotation);
        // Rotation is scaled the same way, into degrees.
        place_moving(state, state.x * sprite->x.scale, state.y * sprite->y.scale,
                     state.rotation * sprite->rotation.scale);
        break;
    }
    case ElementKind::Icon: {
        auto* icon = reinterpret_cast<ElementIcon*>(element);
        refresh(icon->source);
        if (zeroed)
            state.value = 0.0;
        else
            state.value = icon->callback != nullptr ? icon->callback(element) : module_var_number(icon->source);
        break;
    }
    case ElementKind::TextString: {
        auto* text = reinterpret_cast<ElementTextString*>(element);
        for (ModuleVar& source : text->sources)
            refresh(source);
        const TextBuffer& installed = placement.element_texts[index];
        char* buffer = installed.bytes.get();
        // No buffer means install refused the text for its length.
        if (buffer == nullptr)
            break;
        if (zeroed || text->callback == nullptr) {
            buffer[0] = '\0';
            state.value = 0.0;
        } else {
            // Every placement of a gauge shares the record: the callback writes into
            // the buffer of the placement being updated.
            text->text = buffer;
            state.value = text->callback(element);
        }
        // The buffer is terminated at chars whatever the callback wrote, so the conversion stops
        // inside the buffer.
        buffer[installed.chars] = '\0';
        utf8_from_windows_1252(buffer, state.text);
        break;
    }
    case ElementKind::StaticImage:
        break;
    }
}
