// The seven lifecycle routines of a 700-form gauge, written once and bound to a
// gauge's header at compile time: each forwards to its element-list service with
// the root of its own gauge and gives back what the service gives back.
#pragma once

#include "services.h"

inline GaugeHeader* header_common(GaugeHeader* header)
{
    return header;
}

inline GaugeHeader* header_common(GaugeHeader700* header)
{
    return &header->common;
}

// `header` is the gauge's GaugeHeader or GaugeHeader700 record.
template <auto* header>
struct GaugeLifecycle {
    static Element* root() { return gauge_root(header_common(header)); }

    static uint32_t GAUGE_CALL query() { return panel_services()->element_list_query(root()); }
    static uint32_t GAUGE_CALL install(uint32_t resource_handle)
    {
        return panel_services()->element_list_install(root(), resource_handle);
    }
    static uint32_t GAUGE_CALL initialize() { return panel_services()->element_list_initialize(root()); }
    static uint32_t GAUGE_CALL update() { return panel_services()->element_list_update(root()); }
    static uint32_t GAUGE_CALL generate(uint32_t generate_flags)
    {
        return panel_services()->element_list_generate(root(), generate_flags);
    }
    static uint32_t GAUGE_CALL draw() { return panel_services()->element_list_draw(root()); }
    static uint32_t GAUGE_CALL kill() { return panel_services()->element_list_kill(root()); }
};

// The lifecycle fields of a header whose routines are the forwarding set above.
#define GAUGE_LIFECYCLE_ROUTINES(header)                   \
    .query = &GaugeLifecycle<&(header)>::query,           \
    .install = &GaugeLifecycle<&(header)>::install,       \
    .initialize = &GaugeLifecycle<&(header)>::initialize, \
    .update = &GaugeLifecycle<&(header)>::update,         \
    .generate = &GaugeLifecycle<&(header)>::generate,     \
    .draw = &GaugeLifecycle<&(header)>::draw,             \
    .kill = &GaugeLifecycle<&(header)>::kill
