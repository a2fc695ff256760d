// A module with two small 700-form gauges, "test_alpha" and "test_beta", used to
// test the module boundary and the host. It is not shipped.
#include <cstdio>

#include "element_flag.h"
#include "export.h"
#include "lifecycle.h"

// Declared ahead because every element below names its gauge's header as owner, and both headers
// are only defined after the anonymous namespace.
extern GaugeHeader700 test_alpha_header;
extern GaugeHeader700 test_beta_header;

namespace {

// Refreshed by variable_lookup in test_alpha_callback on each pre-update; its value then decides
// whether the needle is shown.
constinit ModuleVar test_light = {.token = 10};

// Token 65 doubled.
double GAUGE_CALL test_double_value(Element* element)
{
    // Attached only to test_alpha_needle, so the element handed in is that needle.
    auto* needle = reinterpret_cast<ElementNeedle*>(element);
    // A source of 30 gives 60, which the needle then maps through test_alpha_table, between its 0
    // and 100 rows.
    return needle->source.value * 2.0;
}

// A y axis that follows the x axis' source, negated.
double GAUGE_CALL test_slider_y(Element* element)
{
    // Attached as the y axis callback of test_alpha_slider, whose own y source is token 0.
    auto* slider = reinterpret_cast<ElementSlider*>(element);
    // An x source of 5 gives -5.
    return -slider->x.source.value;
}

// Attached only to test_beta_text; it writes the shown text and returns the value.
double GAUGE_CALL test_text_value(Element* element)
{
    auto* text = reinterpret_cast<ElementTextString*>(element);
    // The size limit is chars + 1, so three digits and the terminator fit. 7 prints "007", -5
    // prints "-05", and 1234 is cut by snprintf to "123".
    std::snprintf(text->text, text->chars + 1, "%03d", static_cast<int>(text->sources[0].value));
    // Returns the raw source value, not the formatted one.
    return text->sources[0].value;
}

// Hides the needle at chain index 1 while the light token is 0.
void GAUGE_CALL test_alpha_callback(GaugeHeader* header, uint32_t service_code, uint32_t)
{
    // Every other service code is ignored, so the flag changes only once per update.
    if (service_code != service_pre_update)
        return;
    // Looked up before reading, so the check below sees the current value rather than the one from
    // the last update.
    panel_services()->variable_lookup(&test_light);
    // Any nonzero value, negative too, shows the needle.
    if (test_light.value != 0.0)
        element_flag_clear(gauge_root(header), 1, image_flag_hidden);
    else
        element_flag_set(gauge_root(header), 1, image_flag_hidden);
}

// Mouse callback for test_alpha's only child rectangle. It ignores the point and the flags given.
int32_t GAUGE_CALL test_knob_up(PixelPoint*, uint32_t)
{
    // Sent on each click and on each repeat that the child rectangle's event mask lets through.
    panel_services()->trigger_key_event(65717, 42);
    return 0;
}

// Three rows, matching the needle's table_rows of 3.
constinit NonlinearityTable test_alpha_table[] = {
    {.x = 0, .y = 3, .value = 0.0},
    {.x = 4, .y = 0, .value = 100.0},
    {.x = 7, .y = 3, .value = 200.0},
};

// Used only by test_alpha_needle.
constinit FailureList test_failures[] = {{.key = 20, .action = 2}, {.key = 0, .action = 0}};

// The order matters. Parent opens the group, the child sits inside it, EndOfParent closes it and
// EndOfList ends the list.
constinit MouseRectList test_alpha_mouse[] = {
    {.kind = MouseRectKind::Parent, .cursor = cursor_none},
    {.kind = MouseRectKind::Child, .box = {4, 0, 4, 6}, .cursor = cursor_increase,
     .event_mask = mouse_event_click | mouse_event_repeat, .function = test_knob_up},
    {.kind = MouseRectKind::EndOfParent, .cursor = cursor_none},
    {.kind = MouseRectKind::EndOfList, .cursor = cursor_none},
};

// test_beta gets an empty parent with no clickable child.
constinit MouseRectList test_beta_mouse[] = {
    {.kind = MouseRectKind::Parent, .cursor = cursor_none},
    {.kind = MouseRectKind::EndOfParent, .cursor = cursor_none},
    {.kind = MouseRectKind::EndOfList, .cursor = cursor_none},
};

// test_alpha: face, needle through a table, slider.
extern ElementNeedle test_alpha_needle;
// Declared ahead because the successor arrays take these addresses before the definitions.
extern ElementSlider test_alpha_slider;
// Each successor array ends in nullptr. The alpha chain runs face, then needle, then slider.
constinit Element* test_alpha_after_face[] = {&test_alpha_needle.common, nullptr};
constinit Element* test_alpha_after_needle[] = {&test_alpha_slider.common, nullptr};

// Has no successors, so it ends the alpha chain.
constinit ElementSlider test_alpha_slider = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 101, .position = {1, 1},
               .owner = &test_alpha_header.common, .image_flags = 0x83},
    .x = {.source = {.token = 69}, .scale = 2.0},
    .y = {.source = {.token = 0}, .scale = 0.5, .callback = test_slider_y},
};

// Its value passes through test_double_value first, then through the three-row table.
constinit ElementNeedle test_alpha_needle = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 101, .position = {4, 3}, .offset = {0, 1},
               .owner = &test_alpha_header.common, .successors = test_alpha_after_needle,
               .failures = test_failures, .image_flags = 0x83},
    .source = {.token = 65},
    .table = test_alpha_table,
    .table_rows = 3,
    .callback = test_double_value,
};

constinit ElementStaticImage test_alpha_face = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 100, .owner = &test_alpha_header.common,
               .successors = test_alpha_after_face, .image_flags = 0x3},
};

// Holds only the face; the other elements are reached through successors.
constinit Element* test_alpha_elements[] = {&test_alpha_face.common, nullptr};

// test_beta: face, icon, text, needle without table, sprite.
extern ElementIcon test_beta_icon;
extern ElementTextString test_beta_text;
extern ElementNeedle test_beta_needle;
extern ElementSprite test_beta_sprite;
// The beta chain runs face, icon, text, needle, sprite. Each array holds one element and a
// terminating nullptr.
constinit Element* test_beta_after_face[] = {&test_beta_icon.common, nullptr};
constinit Element* test_beta_after_icon[] = {&test_beta_text.common, nullptr};
constinit Element* test_beta_after_text[] = {&test_beta_needle.common, nullptr};
constinit Element* test_beta_after_needle[] = {&test_beta_sprite.common, nullptr};

// Has no successors, so it ends the beta chain. Its rotation follows token 84.
constinit ElementSprite test_beta_sprite = {
    .common = {.kind = ElementKind::Sprite, .bitmap_id = 101, .position = {3, 2}, .offset = {3, 2},
               .owner = &test_beta_header.common, .image_flags = 0x83},
    .texture_scale = {1.0f, 1.0f},
    .x = {.source = {.token = 0}},
    .y = {.source = {.token = 0}},
    .rotation = {.source = {.token = 84}, .scale = 1.0},
};

// With no table or callback, token 65 drives it directly.
constinit ElementNeedle test_beta_needle = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 101, .position = {4, 3}, .offset = {0, 1},
               .owner = &test_beta_header.common, .successors = test_beta_after_needle, .image_flags = 0x83},
    .source = {.token = 65},
};

// chars = 3 must stay in step with the three-digit format in test_text_value.
constinit ElementTextString test_beta_text = {
    .common = {.kind = ElementKind::TextString, .bitmap_id = -1, .position = {0, 0},
               .owner = &test_beta_header.common, .successors = test_beta_after_text, .image_flags = 0x2},
    .box = {8, 6},
    .chars = 3,
    .sources = {{.token = 65}, {.token = 0}, {.token = 0}},
    .foreground = 0x00ffffff,
    .background = 0x00000000,
    .highlight = 0x00000000,
    .font = {'A', 'R', 'I', 'A', 'L'},
    .weight = 400,
    .layout = 0x25,
    .callback = test_text_value,
};

// Starts hidden through image_flag_hidden; test_beta has no gauge callback to change that.
constinit ElementIcon test_beta_icon = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 101, .position = {1, 1},
               .owner = &test_beta_header.common, .successors = test_beta_after_icon,
               .image_flags = 0x3 | image_flag_hidden},
    .icon_count = 1,
};

constinit ElementStaticImage test_beta_face = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 100, .owner = &test_beta_header.common,
               .successors = test_beta_after_face, .image_flags = 0x3},
};

constinit Element* test_beta_elements[] = {&test_beta_face.common, nullptr};

} // namespace

constinit GaugeHeader700 test_alpha_header = {
    .common = {
        .version = gauge_version_700,
        .name = "test_alpha",
        .elements = test_alpha_elements,
        GAUGE_LIFECYCLE_ROUTINES(test_alpha_header),
        .default_width_mm = 38,
        .mouse = test_alpha_mouse,
        .gauge_callback = test_alpha_callback,
    },
};

// Unlike test_alpha, it sets no gauge_callback.
constinit GaugeHeader700 test_beta_header = {
    .common = {
        .version = gauge_version_700,
        .name = "test_beta",
        .elements = test_beta_elements,
        GAUGE_LIFECYCLE_ROUTINES(test_beta_header),
        .default_width_mm = 38,
        .mouse = test_beta_mouse,
    },
};

extern "C" {
// Two gauges plus the nullptr that ends the list. start and release both point to module_init.
GAUGE_EXPORT constinit ModuleLinkage<2> Linkage = {
    .module_id = linkage_module_id,
    .start = module_init,
    .release = module_init,
    .gauges = {&test_alpha_header.common, &test_beta_header.common, nullptr},
};
}
