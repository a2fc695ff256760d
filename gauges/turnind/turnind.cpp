// The turn coordinator "turnco", a gauge of the Flight Simulator 2000 form: an airplane
// symbol that banks with the turn token, the inclinometer ball, and a red flag while
// the instrument has no power, each drawn once for a dark and once for a lit panel.
#include <array>
#include <cstdint>

#include "element_flag.h"
#include "export.h"
#include "lifecycle.h"
#include "turnco_geometry.h"
#include "whole_number.h"

extern GaugeHeader700 turnco_header;

namespace {

// The tokens the gauge looks up itself: panel lights, instrument power, the ball's
// deflection and the turn.
constinit ModuleVar turnco_light = {.token = 10};
constinit ModuleVar turnco_power_source = {.token = 773};
constinit ModuleVar turnco_ball = {.token = 69};
constinit ModuleVar turnco_turn = {.token = 79};

// The power token at the latest pre-update, as a whole number; 0 is no power.
constinit int32_t turnco_power = 0;

// Chain indices: the unlit set, then the lit set.
constexpr uint32_t turnco_unlit_dial_index = 1;
constexpr uint32_t turnco_unlit_flag_index = 2;
constexpr uint32_t turnco_unlit_symbol_index = 3;
constexpr uint32_t turnco_unlit_ball_index = 4;
constexpr uint32_t turnco_unlit_band_index = 5;
constexpr uint32_t turnco_lit_instrument_index = 6;
constexpr uint32_t turnco_lit_flag_index = 7;
constexpr uint32_t turnco_lit_symbol_index = 8;
constexpr uint32_t turnco_lit_ball_index = 9;
constexpr uint32_t turnco_lit_band_index = 10;

// The symbol's stops: the turn circle's 46 to 180 holds it at one, 181 to 314 at the other.
constexpr int32_t turnco_stop = 45;

// The flag of the set that is shown follows power; the rest of both sets follows the lights.
void GAUGE_CALL turnco_gauge_callback(GaugeHeader* header, uint32_t service_code, uint32_t)
{
    if (service_code != service_pre_update)
        return;
    panel_services()->variable_lookup(&turnco_light);
    panel_services()->variable_lookup(&turnco_power_source);
    turnco_power = truncate_low32(turnco_power_source.value);

    Element* root = gauge_root(header);
    auto show_flag = [&](uint32_t index) {
        if (turnco_power != 0)
            element_flag_set(root, index, image_flag_hidden);
        else
            element_flag_clear(root, index, image_flag_hidden);
    };
    if (turnco_light.value == 0.0) {
        show_flag(turnco_unlit_flag_index);
        for (uint32_t index : {turnco_lit_instrument_index, turnco_lit_flag_index, turnco_lit_symbol_index,
                               turnco_lit_ball_index, turnco_lit_band_index})
            element_flag_set(root, index, image_flag_hidden);
        for (uint32_t index :
             {turnco_unlit_dial_index, turnco_unlit_symbol_index, turnco_unlit_ball_index, turnco_unlit_band_index})
            element_flag_clear(root, index, image_flag_hidden);
    } else {
        show_flag(turnco_lit_flag_index);
        for (uint32_t index :
             {turnco_lit_instrument_index, turnco_lit_symbol_index, turnco_lit_ball_index, turnco_lit_band_index})
            element_flag_clear(root, index, image_flag_hidden);
        for (uint32_t index : {turnco_unlit_dial_index, turnco_unlit_flag_index, turnco_unlit_symbol_index,
                               turnco_unlit_ball_index, turnco_unlit_band_index})
            element_flag_set(root, index, image_flag_hidden);
    }
}

// The turn in whole degrees on the 0 to 360 circle, folded into the symbol's -45 to 45;
// values off the circle pass unfolded. Wings level without power.
double GAUGE_CALL turnco_needle_value(Element*)
{
    panel_services()->variable_lookup(&turnco_turn);
    const int32_t degrees = truncate_low32(turnco_turn.value);
    int32_t folded = degrees;
    if (degrees > turnco_stop && degrees <= 180)
        folded = turnco_stop;
    else if (degrees > 180 && degrees < 360 - turnco_stop)
        folded = -turnco_stop;
    else if (degrees >= 360 - turnco_stop && degrees < 360)
        folded = degrees - 360;
    if (turnco_power == 0)
        folded = 0;
    return folded;
}

// The ball rises (negative y) by the whole units of its deflection either way.
double GAUGE_CALL turnco_ball_height(Element*)
{
    panel_services()->variable_lookup(&turnco_ball);
    const int32_t deflection = truncate_low32(turnco_ball.value);
    // Only a positive deflection is negated, so the most negative one cannot overflow.
    return deflection > 0 ? -static_cast<double>(deflection) : static_cast<double>(deflection);
}

// Where the symbol points for a value; both symbols share it.
constinit auto turnco_table = needle_table(turnco_table_points);

// No clickable area.
constinit MouseRectList turnco_mouse[] = {
    {.kind = MouseRectKind::Parent, .cursor = cursor_none, .help_id = 0},
    {.kind = MouseRectKind::EndOfParent, .cursor = cursor_none},
    {.kind = MouseRectKind::EndOfList, .cursor = cursor_none},
};

// Chain: case; unlit dial, flag, symbol, ball and L/R band; the lit instrument, flag,
// symbol, ball and band; the patch over the bezel. Each band lies over its symbol and
// ball, so the wing tips and the ball pass behind the L and R marks.
extern ElementIcon turnco_unlit_dial;
extern ElementIcon turnco_unlit_flag;
extern ElementNeedle turnco_unlit_symbol;
extern ElementSlider turnco_unlit_ball;
extern ElementIcon turnco_unlit_band;
extern ElementIcon turnco_lit_instrument;
extern ElementIcon turnco_lit_flag;
extern ElementNeedle turnco_lit_symbol;
extern ElementSlider turnco_lit_ball;
extern ElementIcon turnco_lit_band;
extern ElementIcon turnco_patch;
constinit Element* turnco_after_case[] = {&turnco_unlit_dial.common, nullptr};
constinit Element* turnco_after_unlit_dial[] = {&turnco_unlit_flag.common, nullptr};
constinit Element* turnco_after_unlit_flag[] = {&turnco_unlit_symbol.common, nullptr};
constinit Element* turnco_after_unlit_symbol[] = {&turnco_unlit_ball.common, nullptr};
constinit Element* turnco_after_unlit_ball[] = {&turnco_unlit_band.common, nullptr};
constinit Element* turnco_after_unlit_band[] = {&turnco_lit_instrument.common, nullptr};
constinit Element* turnco_after_lit_instrument[] = {&turnco_lit_flag.common, nullptr};
constinit Element* turnco_after_lit_flag[] = {&turnco_lit_symbol.common, nullptr};
constinit Element* turnco_after_lit_symbol[] = {&turnco_lit_ball.common, nullptr};
constinit Element* turnco_after_lit_ball[] = {&turnco_lit_band.common, nullptr};
constinit Element* turnco_after_lit_band[] = {&turnco_patch.common, nullptr};

constinit ElementStaticImage turnco_case = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 4096, .position = {0, 0},
               .owner = &turnco_header.common, .successors = turnco_after_case, .image_flags = 0x3},
};

constinit ElementIcon turnco_unlit_dial = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4099, .position = {turnco_dial_x, turnco_dial_y},
               .owner = &turnco_header.common, .successors = turnco_after_unlit_dial, .image_flags = 0x3},
    .icon_count = 1,
};

constinit ElementIcon turnco_unlit_flag = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4101, .position = {turnco_flag_x, turnco_flag_y},
               .owner = &turnco_header.common, .successors = turnco_after_unlit_flag, .image_flags = 0x40000003},
    .icon_count = 1,
};

constinit ElementNeedle turnco_unlit_symbol = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 4100, .position = {turnco_pivot_x, turnco_pivot_y},
               .offset = {turnco_symbol_pivot_x, turnco_symbol_pivot_y},
               .owner = &turnco_header.common, .successors = turnco_after_unlit_symbol, .image_flags = 0x83},
    .source = {.token = 61},
    .table = turnco_table.data(),
    .table_rows = turnco_table.size(),
    .rate_limit = 6,
    .callback = turnco_needle_value,
};

constinit ElementSlider turnco_unlit_ball = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 4098, .position = {turnco_ball_x, turnco_ball_y},
               .owner = &turnco_header.common, .successors = turnco_after_unlit_ball, .image_flags = 0x83},
    .x = {.source = {.token = 69}, .scale = turnco_ball_step_x},
    .y = {.source = {.token = 0}, .scale = turnco_ball_step_y, .callback = turnco_ball_height},
};

constinit ElementIcon turnco_unlit_band = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4102, .position = {turnco_band_x, turnco_band_y},
               .owner = &turnco_header.common, .successors = turnco_after_unlit_band, .image_flags = 0x3},
    .icon_count = 1,
};

constinit ElementIcon turnco_lit_instrument = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4104, .position = {0, 0},
               .owner = &turnco_header.common, .successors = turnco_after_lit_instrument, .image_flags = 0x40000007},
    .icon_count = 1,
};

constinit ElementIcon turnco_lit_flag = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4101, .position = {turnco_flag_x, turnco_flag_y},
               .owner = &turnco_header.common, .successors = turnco_after_lit_flag, .image_flags = 0x40000007},
    .icon_count = 1,
};

constinit ElementNeedle turnco_lit_symbol = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 4105, .position = {turnco_pivot_x, turnco_pivot_y},
               .offset = {turnco_symbol_pivot_x, turnco_symbol_pivot_y},
               .owner = &turnco_header.common, .successors = turnco_after_lit_symbol, .image_flags = 0x40000087},
    .source = {.token = 61},
    .table = turnco_table.data(),
    .table_rows = turnco_table.size(),
    .rate_limit = 6,
    .callback = turnco_needle_value,
};

// The same ball as the unlit one, without the lit image flag.
constinit ElementSlider turnco_lit_ball = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 4098, .position = {turnco_ball_x, turnco_ball_y},
               .owner = &turnco_header.common, .successors = turnco_after_lit_ball, .image_flags = 0x40000083},
    .x = {.source = {.token = 69}, .scale = turnco_ball_step_x},
    .y = {.source = {.token = 0}, .scale = turnco_ball_step_y, .callback = turnco_ball_height},
};

constinit ElementIcon turnco_lit_band = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4106, .position = {turnco_band_x, turnco_band_y},
               .owner = &turnco_header.common, .successors = turnco_after_lit_band, .image_flags = 0x40000007},
    .icon_count = 1,
};

constinit ElementIcon turnco_patch = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 4097, .position = {turnco_patch_x, turnco_patch_y},
               .owner = &turnco_header.common, .image_flags = 0x3},
    .icon_count = 1,
};

constinit Element* turnco_elements[] = {&turnco_case.common, nullptr};

} // namespace

constinit GaugeHeader700 turnco_header = {
    .common = {
        .version = gauge_version_700,
        .name = "turnco",
        .elements = turnco_elements,
        GAUGE_LIFECYCLE_ROUTINES(turnco_header),
        .default_width_mm = 38,
        .mouse = turnco_mouse,
        .gauge_callback = turnco_gauge_callback,
    },
};

// One empty routine starts and releases the module.
extern "C" {
GAUGE_EXPORT constinit ModuleLinkage<1> Linkage = {
    .module_id = linkage_module_id,
    .start = module_init,
    .release = module_init,
    .gauges = {&turnco_header.common, nullptr},
};
}
