/*
 * Stands in for the host's panel services with one shared table of plain functions. Each function
 * appends a RecordedCall to the active recorder and returns that recorder's chosen result. The
 * active recorder is a file-wide pointer: the constructor pushes a recorder and the destructor
 * pops it, so nested recorders stack and the newest one hears every call. A few services also act
 * as the host would. Install hangs an image on the root, the mouse install keeps the size it sees,
 * and lookup fills a variable's value.
 */
#include "recording_services.h"

#include "chain.h"

namespace {

RecordingServices* active = nullptr;

// Returns the result named for `service` in `results`, or 1 when none is named. With no active
// recorder it records nothing and returns 0.
uint32_t record(const char* service, const void* subject, uint64_t argument = 0)
{
    if (active == nullptr)
        return 0;
    active->calls.push_back({service, subject, argument});
    auto result = active->results.find(service);
    return result == active->results.end() ? 1 : result->second;
}

uint32_t GAUGE_CALL element_list_query(Element* root)
{
    return record("element_list_query", root);
}

uint32_t GAUGE_CALL element_list_install(Element* root, uint32_t resource_handle)
{
    // The image is set only when the test gave one and the root yields a slot; otherwise the root
    // is left untouched. This happens before the call is recorded.
    if (active != nullptr && root != nullptr && active->root_image != nullptr)
        if (HostImage** slot = element_image_slot(root))
            *slot = active->root_image;
    return record("element_list_install", root, resource_handle);
}

uint32_t GAUGE_CALL element_list_initialize(Element* root)
{
    return record("element_list_initialize", root);
}

uint32_t GAUGE_CALL element_list_update(Element* root)
{
    return record("element_list_update", root);
}

uint32_t GAUGE_CALL element_list_generate(Element* root, uint32_t generate_flags)
{
    return record("element_list_generate", root, generate_flags);
}

uint32_t GAUGE_CALL element_list_draw(Element* root)
{
    return record("element_list_draw", root);
}

uint32_t GAUGE_CALL element_list_kill(Element* root)
{
    return record("element_list_kill", root);
}

uint32_t GAUGE_CALL mouse_list_install(MouseRectList* list, GaugeHeader*, PixelSize* size)
{
    // Only the size's address goes into the record, so the values it holds at call time are copied
    // here.
    if (active != nullptr && size != nullptr)
        active->size_at_mouse_install = *size;
    // The pointer is widened through uintptr_t to fit the 64-bit argument.
    return record("mouse_list_install", list, reinterpret_cast<uintptr_t>(size));
}

uint32_t GAUGE_CALL mouse_list_register(MouseRectList* list, GaugeHeader*)
{
    return record("mouse_list_register", list);
}

uint32_t GAUGE_CALL mouse_list_unregister(MouseRectList* list, GaugeHeader*)
{
    return record("mouse_list_unregister", list);
}

// The event id is the argument; the subject is null and the second parameter is not kept.
uint32_t GAUGE_CALL trigger_key_event(uint32_t event_id, uint32_t)
{
    return record("trigger_key_event", nullptr, event_id);
}

uint32_t GAUGE_CALL variable_initialize(ModuleVar* variable)
{
    return record("variable_initialize", variable);
}

uint32_t GAUGE_CALL initialize_variable_by_name(ModuleVar* variable, const char*)
{
    return record("initialize_variable_by_name", variable);
}

uint32_t GAUGE_CALL variable_lookup(ModuleVar* variable)
{
    if (active != nullptr && variable != nullptr) {
        // A token missing from `tokens` yields 0.0.
        auto token = active->tokens.find(variable->token);
        variable->value = token == active->tokens.end() ? 0.0 : token->second;
    }
    return record("variable_lookup", variable);
}

// One table serves every recorder. A call goes to whichever recorder is active when it happens,
// not to the one that handed the table out.
PanelServices recording_table = {
    .element_list_query = element_list_query,
    .element_list_install = element_list_install,
    .element_list_initialize = element_list_initialize,
    .element_list_update = element_list_update,
    .element_list_generate = element_list_generate,
    .element_list_draw = element_list_draw,
    .element_list_kill = element_list_kill,
    .mouse_list_install = mouse_list_install,
    .mouse_list_register = mouse_list_register,
    .mouse_list_unregister = mouse_list_unregister,
    .trigger_key_event = trigger_key_event,
    .variable_initialize = variable_initialize,
    .initialize_variable_by_name = initialize_variable_by_name,
    .variable_lookup = variable_lookup,
};

} // namespace

// Keeps the recorder that was active before, so it becomes active again when this one ends.
RecordingServices::RecordingServices() : m_previous(active)
{
    active = this;
}

RecordingServices::~RecordingServices()
{
    // Destroying a recorder that is not the active one leaves the active recorder as it is.
    if (active == this)
        active = m_previous;
}

PanelServices* RecordingServices::table()
{
    return &recording_table;
}

std::vector<std::string> RecordingServices::services() const
{
    std::vector<std::string> names;
    for (const RecordedCall& call : calls)
        names.push_back(call.service);
    return names;
}

std::vector<const ModuleVar*> RecordingServices::lookups() const
{
    std::vector<const ModuleVar*> variables;
    // Subjects of lookups are the variables passed in, so the cast restores their type.
    for (const RecordedCall& call : calls)
        if (call.service == "variable_lookup")
            variables.push_back(static_cast<const ModuleVar*>(call.subject));
    return variables;
}
