// The table of host services a module calls, and the two records every module
// exports: Linkage and ImportTable.
#pragma once

#include <cstddef>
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

// The six words that open Linkage: the module id, the two module routines and three
// zero words.
struct LinkageHead {
    uint32_t module_id;
    ModuleRoutine start;
    ModuleRoutine release;
    uint32_t reserved[3];
};

// Linkage as a module of `gauge_count` gauges exports it: the six words, then the
// addresses of its gauge headers in place, in order, ended by a null address.
// The host reads the six words through LinkageHead, which opens the record alike.
template <size_t gauge_count>
struct ModuleLinkage {
    uint32_t module_id;
    ModuleRoutine start;
    ModuleRoutine release;
    uint32_t reserved[3];
    GaugeHeader* gauges[gauge_count + 1];
};

// Where the gauge table stands in every Linkage, whatever its length.
inline constexpr size_t linkage_gauge_table_offset = sizeof(LinkageHead);
static_assert(offsetof(ModuleLinkage<1>, gauges) == linkage_gauge_table_offset);
static_assert(offsetof(ModuleLinkage<2>, gauges) == linkage_gauge_table_offset);
static_assert(offsetof(ModuleLinkage<1>, reserved) == offsetof(LinkageHead, reserved));

// The gauge table of a Linkage of any length.
inline GaugeHeader* const* linkage_gauge_table(const LinkageHead* linkage)
{
    return reinterpret_cast<GaugeHeader* const*>(reinterpret_cast<const unsigned char*>(linkage) +
                                                 linkage_gauge_table_offset);
}

extern "C" {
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
