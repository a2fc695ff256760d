// The dual engine tachometer "QTAX_RPM_DUAL", a gauge of the Flight Simulator 98 form:
// two needles on one face, each turned by its engine's speed through the engine's
// RPM scaler. It has no gauge callback; its routines hand the host its mouse list and
// refresh the two scalers themselves.
#include <array>

#include "export.h"
#include "rpm_dual_geometry.h"
#include "services.h"

extern GaugeHeader rpm_dual_header;

namespace {

// The engines' RPM scalers, looked up by gauge_update and read by the needle callbacks.
constinit ModuleVar rpm_dual_left_scaler = {.token = 154};
constinit ModuleVar rpm_dual_right_scaler = {.token = 189};

// 65536 over the scaler, recomputed by every call of the needle's callback.
constinit double rpm_dual_left_divisor = 0.0;
constinit double rpm_dual_right_divisor = 0.0;

// Raw engine speed to RPM: raw / (65536 / scaler), in this order of division.
double rpm_dual_needle_value(const ModuleVar& source, const ModuleVar& scaler, double& divisor)
{
    divisor = 65536.0 / scaler.value;
    return source.value / divisor;
}

double GAUGE_CALL rpm_dual_left_needle_value(ModuleVar* source)
{
    return rpm_dual_needle_value(*source, rpm_dual_left_scaler, rpm_dual_left_divisor);
}

double GAUGE_CALL rpm_dual_right_needle_value(ModuleVar* source)
{
    return rpm_dual_needle_value(*source, rpm_dual_right_scaler, rpm_dual_right_divisor);
}

// Each needle's own table, since the host writes the angles into it.
constinit auto rpm_dual_left_table = needle_table(rpm_dual_left_table_points);
constinit auto rpm_dual_right_table = needle_table(rpm_dual_right_table_points);

constinit FailureList rpm_dual_failures[] = {{.key = 1, .action = 2}, {.key = 0, .action = 0}};

// No child rectangle: the parent only carries the help text over the whole face,
// whose extent the host takes from the size gauge_install passes.
constinit MouseRectList rpm_dual_mouse[] = {
    {.kind = MouseRectKind::Parent, .cursor = cursor_none, .help_id = 0xa020},
    {.kind = MouseRectKind::EndOfParent, .cursor = cursor_none},
    {.kind = MouseRectKind::EndOfList, .cursor = cursor_none},
};

// The size passed for the face when the host could not load it.
constinit PixelSize rpm_dual_no_face_size = {.width = 0, .height = 0};

// Chain: face, right needle, left needle, right RPM patch, left RPM patch. The
// patches come last so they cover the needles' roots.
extern ElementNeedle rpm_dual_right_needle;
extern ElementNeedle rpm_dual_left_needle;
extern ElementStaticImage rpm_dual_right_patch;
extern ElementStaticImage rpm_dual_left_patch;
constinit Element* rpm_dual_after_face[] = {&rpm_dual_right_needle.common, nullptr};
constinit Element* rpm_dual_after_right_needle[] = {&rpm_dual_left_needle.common, nullptr};
constinit Element* rpm_dual_after_left_needle[] = {&rpm_dual_right_patch.common, nullptr};
constinit Element* rpm_dual_after_right_patch[] = {&rpm_dual_left_patch.common, nullptr};

constinit ElementStaticImage rpm_dual_face = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 255, .position = {0, 0},
               .owner = &rpm_dual_header, .successors = rpm_dual_after_face,
               .failures = rpm_dual_failures, .image_flags = 0x4009},
};

constinit ElementNeedle rpm_dual_right_needle = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 4096,
               .position = {rpm_dual_right_pivot_x, rpm_dual_right_pivot_y},
               .offset = {rpm_dual_needle_pivot_x, rpm_dual_needle_pivot_y},
               .owner = &rpm_dual_header, .successors = rpm_dual_after_right_needle,
               .failures = rpm_dual_failures, .image_flags = 0x4003},
    .source = {.token = 170},
    .table = rpm_dual_right_table.data(),
    .table_rows = rpm_dual_right_table.size(),
    .rate_limit = 6,
    .variable_callback = rpm_dual_right_needle_value,
    .words = {223, 8},
};

constinit ElementNeedle rpm_dual_left_needle = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 4096,
               .position = {rpm_dual_left_pivot_x, rpm_dual_left_pivot_y},
               .offset = {rpm_dual_needle_pivot_x, rpm_dual_needle_pivot_y},
               .owner = &rpm_dual_header, .successors = rpm_dual_after_left_needle,
               .failures = rpm_dual_failures, .image_flags = 0x4003},
    .source = {.token = 135},
    .table = rpm_dual_left_table.data(),
    .table_rows = rpm_dual_left_table.size(),
    .rate_limit = 6,
    .variable_callback = rpm_dual_left_needle_value,
    .words = {70, 8},
};

constinit ElementStaticImage rpm_dual_right_patch = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 4128,
               .position = {rpm_dual_right_patch_x, rpm_dual_right_patch_y},
               .owner = &rpm_dual_header, .successors = rpm_dual_after_right_patch, .image_flags = 0x4003},
};

constinit ElementStaticImage rpm_dual_left_patch = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 4112,
               .position = {rpm_dual_left_patch_x, rpm_dual_left_patch_y},
               .owner = &rpm_dual_header, .image_flags = 0x4003},
};

constinit Element* rpm_dual_elements[] = {&rpm_dual_face.common, nullptr};

Element* rpm_dual_root()
{
    return gauge_root(&rpm_dual_header);
}

// The lifecycle routines of the 610 form give back no result of their own.
uint32_t GAUGE_CALL gauge_query()
{
    panel_services()->element_list_query(rpm_dual_root());
    return 0;
}

// Element-list install loads the face, so only after it does the face have a size.
uint32_t GAUGE_CALL gauge_install(uint32_t resource_handle)
{
    panel_services()->element_list_install(rpm_dual_root(), resource_handle);
    HostImage* face = rpm_dual_face.image;
    PixelSize* face_size = face != nullptr ? &face->size : &rpm_dual_no_face_size;
    panel_services()->mouse_list_install(rpm_dual_mouse, &rpm_dual_header, face_size);
    panel_services()->mouse_list_register(rpm_dual_mouse, &rpm_dual_header);
    return 0;
}

uint32_t GAUGE_CALL gauge_initialize()
{
    panel_services()->element_list_initialize(rpm_dual_root());
    panel_services()->variable_initialize(&rpm_dual_left_scaler);
    panel_services()->variable_initialize(&rpm_dual_right_scaler);
    return 0;
}

// The scalers looked up here are the ones the needles use on the next update.
uint32_t GAUGE_CALL gauge_update()
{
    panel_services()->element_list_update(rpm_dual_root());
    panel_services()->variable_lookup(&rpm_dual_left_scaler);
    panel_services()->variable_lookup(&rpm_dual_right_scaler);
    return 0;
}

uint32_t GAUGE_CALL gauge_generate(uint32_t generate_flags)
{
    panel_services()->element_list_generate(rpm_dual_root(), generate_flags);
    return 0;
}

uint32_t GAUGE_CALL gauge_draw()
{
    panel_services()->element_list_draw(rpm_dual_root());
    return 0;
}

uint32_t GAUGE_CALL gauge_kill()
{
    panel_services()->mouse_list_unregister(rpm_dual_mouse, &rpm_dual_header);
    panel_services()->element_list_kill(rpm_dual_root());
    return 0;
}

} // namespace

// This module's own start and release routines, which the linker takes in place of
// the framework's shared empty one.
void GAUGE_CALL module_init() {}

void GAUGE_CALL module_deinit() {}

constinit GaugeHeader rpm_dual_header = {
    .version = gauge_version_610,
    .name = "QTAX_RPM_DUAL",
    .elements = rpm_dual_elements,
    .query = gauge_query,
    .install = gauge_install,
    .initialize = gauge_initialize,
    .update = gauge_update,
    .generate = gauge_generate,
    .draw = gauge_draw,
    .kill = gauge_kill,
    .default_width_mm = 100,
};

extern "C" {
GAUGE_EXPORT constinit ModuleLinkage<1> Linkage = {
    .module_id = linkage_module_id,
    .start = module_init,
    .release = module_deinit,
    .gauges = {&rpm_dual_header, nullptr},
};
}
