// The table of host services a module calls, and the two records every module
// exports: Linkage and ImportTable.
#pragma once

#include <cstdint>

#include "callconv.h"
#include "records.h"

// The host's services in the order they stand in its table. Every result is the
// host's; no module looks at one.
struct PanelServices {
    uint32_t(GAUGE_CALL* element_list_query)(Element* root);
    uint32_t(GAUGE_CALL* element_list_install)(Element* root, uint32_t resource_handle);
    uint32_t(GAUGE_CALL* element_list_initialize)(Element* root);
    uint32_t(GAUGE_CALL* element_list_update)(Element* root);
    uint32_t(GAUGE_CALL* element_list_generate)(Element* root, uint32_t generate_flags);
    uint32_t(GAUGE_CALL* element_list_draw)(Element* root);
    uint32_t(GAUGE_CALL* element_list_kill)(Element* root);
    uint32_t(GAUGE_CALL* mouse_list_install)(MouseRectList* list, GaugeHeader* header, PixelSize* size);
    uint32_t(GAUGE_CALL* mouse_list_register)(MouseRectList* list, GaugeHeader* header);
    uint32_t(GAUGE_CALL* mouse_list_unregister)(MouseRectList* list, GaugeHeader* header);
    uint32_t(GAUGE_CALL* trigger_key_event)(uint32_t event_id, uint32_t value);
    uint32_t(GAUGE_CALL* variable_initialize)(ModuleVar* variable);
    uint32_t(GAUGE_CALL* initialize_variable_by_name)(ModuleVar* variable, const char* name);
    uint32_t(GAUGE_CALL* variable_lookup)(ModuleVar* variable);
};

inline constexpr uint32_t linkage_module_id = 19;
inline constexpr uint32_t import_id_panel_services = 15;

// One {id, pointer} entry of ImportTable; the table ends at id 0.
struct ImportEntry {
    uint32_t id;
    PanelServices* pointer;
};

struct ModuleLinkage {
    uint32_t module_id;
    ModuleRoutine start;
    ModuleRoutine release;
    uint32_t reserved[3];
    GaugeHeader** gauges; // null-terminated
};

extern "C" {
extern ModuleLinkage Linkage;
extern ImportEntry ImportTable[2];
}

// The services table the host stored into ImportTable, read afresh at every call.
inline PanelServices* panel_services()
{
    return ImportTable[0].pointer;
}

// The module routines: both take nothing and do nothing.
void GAUGE_CALL module_init();
void GAUGE_CALL module_deinit();
