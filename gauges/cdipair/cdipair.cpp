// The module cdipair: the two course deviation indicators, cdiva_nb first, and the
// values both share.
#include "export.h"
#include "obs_control.h"

extern GaugeHeader700 cdiva_header;
extern GaugeHeader700 cdivg_header;

constinit int32_t cdi_power = 0;
constinit int32_t cdi_panel_light = 0;
constinit const char cdi_blank_text[] = "";
constinit ModuleVar cdi_power_var = {.token = 773};
constinit ModuleVar cdi_panel_light_var = {.token = 619};

// One empty routine starts and releases the module.
extern "C" {
GAUGE_EXPORT constinit ModuleLinkage<2> Linkage = {
    .module_id = linkage_module_id,
    .start = module_init,
    .release = module_init,
    .gauges = {&cdiva_header.common, &cdivg_header.common, nullptr},
};
}
