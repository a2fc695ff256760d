// The vertical speed indicator "vsi", a gauge of the Flight Simulator 2000 form: one
// needle in feet per minute over a dial, each drawn twice, once for a lit and once
// for a dark panel, and switched by the panel-light token before every update.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "element_flag.h"
#include "export.h"
#include "lifecycle.h"
#include "vsi_geometry.h"

extern GaugeHeader700 vsi_header;

namespace {

// Token 65 counts 1/256 metre per second; this is 60 / (0.3048 * 256), to feet per minute.
constexpr double vsi_feet_per_minute_per_unit = 0.7689468503937007;
static_assert(std::bit_cast<uint64_t>(vsi_feet_per_minute_per_unit) == 0x3FE89B366CD9B366);

// The ends of the needle table; the needle values are kept within them.
constexpr double vsi_most_climb = 2000.0;
constexpr double vsi_most_descent = -2000.0;

// Chain indices of the two looks: lit dial and needle, unlit dial and needle.
constexpr uint32_t vsi_lit_dial_index = 1;
constexpr uint32_t vsi_lit_needle_index = 2;
constexpr uint32_t vsi_unlit_dial_index = 3;
constexpr uint32_t vsi_unlit_needle_index = 4;

// The panel lights, looked up before every update.
constinit ModuleVar vsi_light = {.token = 10};

// Feet per minute, written back into the needle's source value unclamped.
double GAUGE_CALL vsi_needle_value(Element* element)
{
    auto* needle = reinterpret_cast<ElementNeedle*>(element);
    const double feet_per_minute = needle->source.value * vsi_feet_per_minute_per_unit;
    needle->source.value = feet_per_minute;
    if (feet_per_minute > vsi_most_climb)
        return vsi_most_climb;
    if (feet_per_minute < vsi_most_descent || std::isnan(feet_per_minute))
        return vsi_most_descent;
    return feet_per_minute;
}

// Any light value but zero shows the lit look; zero of either sign shows the dark one,
// and a light that is not a number counts as zero.
bool vsi_lit(double light)
{
    return !std::isnan(light) && light != 0.0;
}

void GAUGE_CALL vsi_gauge_callback(GaugeHeader* header, uint32_t service_code, uint32_t)
{
    if (service_code != service_pre_update)
        return;
    panel_services()->variable_lookup(&vsi_light);
    Element* root = gauge_root(header);
    if (vsi_lit(vsi_light.value)) {
        element_flag_clear(root, vsi_lit_dial_index, image_flag_hidden);
        element_flag_clear(root, vsi_lit_needle_index, image_flag_hidden);
        element_flag_set(root, vsi_unlit_dial_index, image_flag_hidden);
        element_flag_set(root, vsi_unlit_needle_index, image_flag_hidden);
    } else {
        element_flag_set(root, vsi_lit_dial_index, image_flag_hidden);
        element_flag_set(root, vsi_lit_needle_index, image_flag_hidden);
        element_flag_clear(root, vsi_unlit_dial_index, image_flag_hidden);
        element_flag_clear(root, vsi_unlit_needle_index, image_flag_hidden);
    }
}

// Each needle's own table, since the host writes the angles into it.
constinit auto vsi_lit_needle_table = needle_table(vsi_table_points);
constinit auto vsi_unlit_needle_table = needle_table(vsi_table_points);

constinit FailureList vsi_failures[] = {{.key = 20, .action = 2}, {.key = 0, .action = 0}};

// No clickable area.
constinit MouseRectList vsi_mouse[] = {
    {.kind = MouseRectKind::Parent, .cursor = cursor_none, .help_id = 0},
    {.kind = MouseRectKind::EndOfParent, .cursor = cursor_none},
    {.kind = MouseRectKind::EndOfList, .cursor = cursor_none},
};

// Chain: bezel, lit dial, lit needle, unlit dial, unlit needle. The unlit dial covers
// the lit pair while all five are shown.
extern ElementIcon vsi_lit_dial;
extern ElementNeedle vsi_lit_needle;
extern ElementIcon vsi_unlit_dial;
extern ElementNeedle vsi_unlit_needle;
constinit Element* vsi_after_bezel[] = {&vsi_lit_dial.common, nullptr};
constinit Element* vsi_after_lit_dial[] = {&vsi_lit_needle.common, nullptr};
constinit Element* vsi_after_lit_needle[] = {&vsi_unlit_dial.common, nullptr};
constinit Element* vsi_after_unlit_dial[] = {&vsi_unlit_needle.common, nullptr};

constinit ElementStaticImage vsi_bezel = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 4096, .position = {0, 0},
               .owner = &vsi_header.common, .successors = vsi_after_bezel,
               .failures = vsi_failures, .image_flags = 0x3},
};

constinit ElementIcon vsi_lit_dial = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4112, .position = {vsi_dial_x, vsi_dial_y},
               .owner = &vsi_header.common, .successors = vsi_after_lit_dial,
               .failures = vsi_failures, .image_flags = 0x7},
    .icon_count = 1,
};

constinit ElementNeedle vsi_lit_needle = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 4128, .position = {vsi_pivot_x, vsi_pivot_y}, .offset = {vsi_needle_pivot_x, vsi_needle_pivot_y},
               .owner = &vsi_header.common, .successors = vsi_after_lit_needle,
               .failures = vsi_failures, .image_flags = 0x87},
    .source = {.token = 65},
    .table = vsi_lit_needle_table.data(),
    .table_rows = vsi_lit_needle_table.size(),
    .rate_limit = 0,
    .callback = vsi_needle_value,
};

constinit ElementIcon vsi_unlit_dial = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4101, .position = {vsi_dial_x, vsi_dial_y},
               .owner = &vsi_header.common, .successors = vsi_after_unlit_dial,
               .failures = vsi_failures, .image_flags = 0x3},
    .icon_count = 1,
};

constinit ElementNeedle vsi_unlit_needle = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 4117, .position = {vsi_pivot_x, vsi_pivot_y}, .offset = {vsi_needle_pivot_x, vsi_needle_pivot_y},
               .owner = &vsi_header.common, .failures = vsi_failures, .image_flags = 0x83},
    .source = {.token = 65},
    .table = vsi_unlit_needle_table.data(),
    .table_rows = vsi_unlit_needle_table.size(),
    .rate_limit = 0,
    .callback = vsi_needle_value,
};

constinit Element* vsi_elements[] = {&vsi_bezel.common, nullptr};

} // namespace

constinit GaugeHeader700 vsi_header = {
    .common = {
        .version = gauge_version_700,
        .name = "vsi",
        .elements = vsi_elements,
        GAUGE_LIFECYCLE_ROUTINES(vsi_header),
        .default_width_mm = 38,
        .mouse = vsi_mouse,
        .gauge_callback = vsi_gauge_callback,
    },
};

// One empty routine starts and releases the module.
extern "C" {
GAUGE_EXPORT constinit ModuleLinkage<1> Linkage = {
    .module_id = linkage_module_id,
    .start = module_init,
    .release = module_init,
    .gauges = {&vsi_header.common, nullptr},
};
}
