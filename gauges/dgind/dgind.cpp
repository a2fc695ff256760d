// The directional gyro "dirgyro", a gauge of the Flight Simulator 2000 form: a compass
// card turned by the heading and the pilot's offset knob, behind a cover plate, with a
// lit and an unlit look. The card angle is published as a whole number in the named
// variable "dir_gyro_offset", which another gauge on the panel owns.
#include <cstdint>
#include <cstring>

#include "dirgyro_geometry.h"
#include "element_flag.h"
#include "export.h"
#include "lifecycle.h"
#include "whole_number.h"

extern GaugeHeader700 dirgyro_header;

namespace {

// Chain indices of the two looks: lit card, bezel and plate; unlit card and plate.
constexpr uint32_t dirgyro_lit_card_index = 1;
constexpr uint32_t dirgyro_unlit_card_index = 2;
constexpr uint32_t dirgyro_lit_bezel_index = 3;
constexpr uint32_t dirgyro_lit_plate_index = 5;
constexpr uint32_t dirgyro_unlit_plate_index = 6;

// The offset knob runs over whole degrees 0 to 359 and wraps.
constexpr double dirgyro_offset_last = 359.0;
// The card angle is offset + (359 - heading), brought into one turn.
constexpr double dirgyro_card_constant = 359.0;
constexpr double dirgyro_full_turn = 360.0;

// The heading offset set with the knob, and the card angle of the latest pre-update.
// Shared by every placement of the gauge.
constinit double dirgyro_offset = 0.0;
constinit double dirgyro_card_angle = 0.0;

// Bound by name at every pre-initialise; its data pointer is the named variable's
// storage while some gauge has registered it, null otherwise.
constinit ModuleVar dirgyro_named_var = {.token = 0};
constexpr char dirgyro_named_var_name[] = "dir_gyro_offset";

// The panel lights and the heading, looked up before they are read.
constinit ModuleVar dirgyro_light = {.token = 10};
constinit ModuleVar dirgyro_heading = {.token = 84};

void dirgyro_show_lit(Element* root)
{
    element_flag_clear(root, dirgyro_lit_card_index, image_flag_hidden);
    element_flag_clear(root, dirgyro_lit_bezel_index, image_flag_hidden);
    element_flag_clear(root, dirgyro_lit_plate_index, image_flag_hidden);
    element_flag_set(root, dirgyro_unlit_card_index, image_flag_hidden);
    element_flag_set(root, dirgyro_unlit_plate_index, image_flag_hidden);
}

void dirgyro_show_unlit(Element* root)
{
    element_flag_clear(root, dirgyro_unlit_card_index, image_flag_hidden);
    element_flag_clear(root, dirgyro_unlit_plate_index, image_flag_hidden);
    element_flag_set(root, dirgyro_lit_card_index, image_flag_hidden);
    element_flag_set(root, dirgyro_lit_bezel_index, image_flag_hidden);
    element_flag_set(root, dirgyro_lit_plate_index, image_flag_hidden);
}

// One wrap into 0..360, both ends kept: 360 stays 360. A heading that is not a
// number, infinite or far outside one turn passes through unwrapped; the named
// variable then takes the framework's whole number of it.
double dirgyro_wrapped(double angle)
{
    if (angle < 0.0)
        return angle + dirgyro_full_turn;
    if (angle > dirgyro_full_turn)
        return angle - dirgyro_full_turn;
    return angle;
}

void dirgyro_publish(double card_angle)
{
    if (dirgyro_named_var.data == nullptr)
        return;
    const int32_t whole = truncate_low32(card_angle);
    std::memcpy(dirgyro_named_var.data, &whole, sizeof whole);
}

// Pre-initialise binds the named variable; pre-update switches the looks, computes the
// card angle and publishes it.
void GAUGE_CALL dirgyro_gauge_callback(GaugeHeader* header, uint32_t service_code, uint32_t)
{
    if (service_code == service_pre_initialize) {
        panel_services()->initialize_variable_by_name(&dirgyro_named_var, dirgyro_named_var_name);
        return;
    }
    if (service_code != service_pre_update)
        return;

    panel_services()->variable_lookup(&dirgyro_light);
    Element* root = gauge_root(header);
    // Only exactly 1.0 lights the gauge.
    if (dirgyro_light.value == 1.0)
        dirgyro_show_lit(root);
    else
        dirgyro_show_unlit(root);

    panel_services()->variable_lookup(&dirgyro_heading);
    const double heading = dirgyro_heading.value;
    dirgyro_card_angle = dirgyro_wrapped(dirgyro_offset + (dirgyro_card_constant - heading));
    dirgyro_publish(dirgyro_card_angle);
}

int32_t GAUGE_CALL dirgyro_offset_up(PixelPoint*, uint32_t)
{
    dirgyro_offset += 1.0;
    if (dirgyro_offset > dirgyro_offset_last)
        dirgyro_offset = 0.0;
    return 0;
}

int32_t GAUGE_CALL dirgyro_offset_down(PixelPoint*, uint32_t)
{
    dirgyro_offset -= 1.0;
    if (dirgyro_offset < 0.0)
        dirgyro_offset = dirgyro_offset_last;
    return 0;
}

// The knob bitmap turns with the offset, in degrees.
double GAUGE_CALL dirgyro_knob_value(Element*)
{
    return dirgyro_offset;
}

// Both cards show the card angle; the host turns them by it times -1.
double GAUGE_CALL dirgyro_card_value(Element*)
{
    return dirgyro_card_angle;
}

// The knob's left half turns the offset down, its right half up, repeating while held.
constinit MouseRectList dirgyro_mouse[] = {
    {.kind = MouseRectKind::Parent, .cursor = cursor_none, .help_id = 0},
    {.kind = MouseRectKind::Child, .box = {4, 226, 25, 50}, .cursor = cursor_decrease, .help_id = 0,
     .event_mask = 0x20200000, .function = dirgyro_offset_down},
    {.kind = MouseRectKind::Child, .box = {29, 226, 25, 50}, .cursor = cursor_increase, .help_id = 0,
     .event_mask = 0x20200000, .function = dirgyro_offset_up},
    {.kind = MouseRectKind::EndOfParent, .cursor = cursor_none},
    {.kind = MouseRectKind::EndOfList, .cursor = cursor_none},
};

// The cards freeze while failure 11 is active.
constinit FailureList dirgyro_failures[] = {{.key = 11, .action = 1}, {.key = 0, .action = 0}};

// Chain: case, lit card, unlit card, lit bezel, knob, lit plate, unlit plate, corner patch.
extern ElementSprite dirgyro_lit_card;
extern ElementSprite dirgyro_unlit_card;
extern ElementIcon dirgyro_lit_bezel;
extern ElementNeedle dirgyro_knob;
extern ElementIcon dirgyro_lit_plate;
extern ElementIcon dirgyro_unlit_plate;
extern ElementIcon dirgyro_patch;
constinit Element* dirgyro_after_case[] = {&dirgyro_lit_card.common, nullptr};
constinit Element* dirgyro_after_lit_card[] = {&dirgyro_unlit_card.common, nullptr};
constinit Element* dirgyro_after_unlit_card[] = {&dirgyro_lit_bezel.common, nullptr};
constinit Element* dirgyro_after_lit_bezel[] = {&dirgyro_knob.common, nullptr};
constinit Element* dirgyro_after_knob[] = {&dirgyro_lit_plate.common, nullptr};
constinit Element* dirgyro_after_lit_plate[] = {&dirgyro_unlit_plate.common, nullptr};
constinit Element* dirgyro_after_unlit_plate[] = {&dirgyro_patch.common, nullptr};

constinit ElementStaticImage dirgyro_case = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 4096, .position = {0, 0},
               .owner = &dirgyro_header.common, .successors = dirgyro_after_case, .image_flags = 0x3},
};

constinit ElementSprite dirgyro_lit_card = {
    .common = {.kind = ElementKind::Sprite, .bitmap_id = 4105, .position = {0, 0},
               .offset = {dirgyro_card_centre_x, dirgyro_card_centre_y},
               .owner = &dirgyro_header.common, .successors = dirgyro_after_lit_card,
               .failures = dirgyro_failures, .image_flags = 0x40000087},
    .texture_scale = {1.0f, 1.0f},
    .x = {.source = {.token = 0}, .scale = 0.0},
    .y = {.source = {.token = 0}, .scale = 0.0},
    .rotation = {.source = {.token = 0}, .scale = -1.0, .callback = dirgyro_card_value},
};

constinit ElementSprite dirgyro_unlit_card = {
    .common = {.kind = ElementKind::Sprite, .bitmap_id = 4102, .position = {0, 0},
               .offset = {dirgyro_card_centre_x, dirgyro_card_centre_y},
               .owner = &dirgyro_header.common, .successors = dirgyro_after_unlit_card,
               .failures = dirgyro_failures, .image_flags = 0x83},
    .texture_scale = {1.0f, 1.0f},
    .x = {.source = {.token = 0}, .scale = 0.0},
    .y = {.source = {.token = 0}, .scale = 0.0},
    .rotation = {.source = {.token = 0}, .scale = -1.0, .callback = dirgyro_card_value},
};

constinit ElementIcon dirgyro_lit_bezel = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4112, .position = {0, 0},
               .owner = &dirgyro_header.common, .successors = dirgyro_after_lit_bezel, .image_flags = 0x40000007},
    .source = {.token = 0},
    .icon_count = 1,
};

constinit ElementNeedle dirgyro_knob = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 4109, .position = {dirgyro_knob_x, dirgyro_knob_y},
               .offset = {dirgyro_knob_pivot_x, dirgyro_knob_pivot_y},
               .owner = &dirgyro_header.common, .successors = dirgyro_after_knob, .image_flags = 0x83},
    .source = {.token = 0},
    .table = nullptr,
    .table_rows = 0,
    .rate_limit = 0,
    .callback = dirgyro_knob_value,
};

constinit ElementIcon dirgyro_lit_plate = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4114, .position = {dirgyro_plate_x, dirgyro_plate_y},
               .owner = &dirgyro_header.common, .successors = dirgyro_after_lit_plate, .image_flags = 0x40000007},
    .source = {.token = 0},
    .icon_count = 1,
};

constinit ElementIcon dirgyro_unlit_plate = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4099, .position = {dirgyro_plate_x, dirgyro_plate_y},
               .owner = &dirgyro_header.common, .successors = dirgyro_after_unlit_plate, .image_flags = 0x3},
    .source = {.token = 0},
    .icon_count = 1,
};

constinit ElementIcon dirgyro_patch = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4116, .position = {dirgyro_patch_x, dirgyro_patch_y},
               .owner = &dirgyro_header.common, .image_flags = 0x3},
    .source = {.token = 0},
    .icon_count = 1,
};

constinit Element* dirgyro_elements[] = {&dirgyro_case.common, nullptr};

} // namespace

constinit GaugeHeader700 dirgyro_header = {
    .common = {
        .version = gauge_version_700,
        .name = "dirgyro",
        .elements = dirgyro_elements,
        GAUGE_LIFECYCLE_ROUTINES(dirgyro_header),
        .default_width_mm = 38,
        .mouse = dirgyro_mouse,
        .gauge_callback = dirgyro_gauge_callback,
    },
};

// One empty routine starts and releases the module.
extern "C" {
GAUGE_EXPORT constinit ModuleLinkage<1> Linkage = {
    .module_id = linkage_module_id,
    .start = module_init,
    .release = module_init,
    .gauges = {&dirgyro_header.common, nullptr},
};
}
