// The pilot's course control that both course deviation indicators carry: the OBS
// knob that steps the selected course, the compass card and knob that turn with it,
// and the three-character course readout. Each gauge instantiates it with its own
// state record, course token and key event; nothing of one gauge's course reaches
// the other.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "services.h"
#include "whole_number.h"

// One gauge's course state, zero at load and never reset.
struct ObsState {
    int32_t obs;           // the selected course in whole degrees; 0 to 359 when set by the knob
    int32_t show_digits;   // exactly 1: the readout shows the course; anything else: blank
    int32_t click_pending; // 1 from a knob step to the end of the next pre-update
};

// Shared by both gauges and written by whichever ran its pre-update last: the avionics
// power (exactly 1 is powered) and the panel-light switch (1 lit, 0 unlit).
extern int32_t cdi_power;
extern int32_t cdi_panel_light;
extern const char cdi_blank_text[];
extern ModuleVar cdi_power_var;       // token 773
extern ModuleVar cdi_panel_light_var; // token 619

// The course one degree up: past 359 (unsigned, so any course the host set outside
// the circle too) it wraps to 0.
constexpr int32_t obs_step_up(int32_t obs)
{
    const uint32_t sum = static_cast<uint32_t>(obs) + 1u;
    return sum > 359u ? 0 : static_cast<int32_t>(sum);
}

// The course one degree down: below 0 it wraps to 359. Counted in unsigned 32 bits,
// so the lowest whole number steps to the highest instead of overflowing.
constexpr int32_t obs_step_down(int32_t obs)
{
    const auto difference = static_cast<int32_t>(static_cast<uint32_t>(obs) - 1u);
    return difference == -1 ? 359 : difference;
}

// Room for "%3d" of any 32-bit course, sign and terminating zero included.
inline constexpr size_t readout_format_room = 16;

// Writes the readout into the host's text buffer of `chars` characters and a
// terminating zero: the course right-aligned in three places, or three spaces. The
// host's course can be any whole number, and one that takes more places than the
// buffer holds is cut to its first `chars` characters.
inline void cdi_write_readout(char* text, uint32_t chars, const ObsState& state)
{
    char formatted[readout_format_room];
    if (state.show_digits == 1)
        std::snprintf(formatted, sizeof formatted, "%3d", static_cast<int>(state.obs));
    else
        std::snprintf(formatted, sizeof formatted, "%3s", cdi_blank_text);
    const size_t length = std::min<size_t>(std::strlen(formatted), chars);
    std::memcpy(text, formatted, length);
    text[length] = '\0';
}

// The routines of one gauge's course control.
template <ObsState& state, ModuleVar& host_course, uint32_t key_event>
struct ObsControl {
    // Mouse functions: held buttons repeat the steps.
    static int32_t GAUGE_CALL step_up(PixelPoint*, uint32_t) { return step_to(obs_step_up(state.obs)); }
    static int32_t GAUGE_CALL step_down(PixelPoint*, uint32_t) { return step_to(obs_step_down(state.obs)); }
    static int32_t GAUGE_CALL toggle_readout(PixelPoint*, uint32_t)
    {
        state.show_digits = state.show_digits == 0 ? 1 : 0;
        return 0;
    }

    // The value of the knob and both cards: the course as an unsigned whole number.
    static double GAUGE_CALL course_value(Element*) { return static_cast<double>(static_cast<uint32_t>(state.obs)); }

    // Writes the readout; gives 1.0 while the element's first source reads 0.0.
    static double GAUGE_CALL readout_text(Element* element)
    {
        auto* text = reinterpret_cast<ElementTextString*>(element);
        const double result = text->sources[0].value == 0.0 ? 1.0 : 0.0;
        cdi_write_readout(text->text, text->chars, state);
        return result;
    }

    // The first steps of the gauge's pre-update: power and lights for both gauges,
    // then the simulator's course, unless a knob step since the last pre-update has
    // not reached the simulator yet.
    static void pre_update()
    {
        panel_services()->variable_lookup(&cdi_power_var);
        panel_services()->variable_lookup(&cdi_panel_light_var);
        cdi_power = truncate_low32(cdi_power_var.value);
        cdi_panel_light = truncate_low32(cdi_panel_light_var.value);
        panel_services()->variable_lookup(&host_course);
        const int32_t course = truncate_low32(host_course.value);
        if (course != state.obs && state.click_pending == 0)
            state.obs = course;
        state.click_pending = 0;
    }

private:
    static int32_t step_to(int32_t course)
    {
        state.obs = course;
        panel_services()->trigger_key_event(key_event, static_cast<uint32_t>(course));
        state.click_pending = 1;
        return 0;
    }
};

// The mouse list of both gauges: the knob's left half turns down, its right half up
// (the knob covers x 16 to 56, y 202 to 242), and a click on the readout toggles it.
constexpr std::array<MouseRectList, 6> cdi_mouse_list(MouseFunction down, MouseFunction up, MouseFunction toggle)
{
    constexpr uint32_t step_events = mouse_event_click | mouse_event_repeat;
    return {{
        {.kind = MouseRectKind::Parent, .box = {0, 0, 0, 0}, .cursor = cursor_none, .help_id = 0},
        {.kind = MouseRectKind::Child, .box = {13, 200, 23, 44}, .cursor = cursor_decrease, .event_mask = step_events,
         .function = down},
        {.kind = MouseRectKind::Child, .box = {37, 200, 23, 44}, .cursor = cursor_increase, .event_mask = step_events,
         .function = up},
        {.kind = MouseRectKind::Child, .box = {68, 150, 38, 30}, .cursor = cursor_toggle,
         .event_mask = mouse_event_click, .function = toggle},
        {.kind = MouseRectKind::EndOfParent, .cursor = cursor_none},
        {.kind = MouseRectKind::EndOfList, .cursor = cursor_none},
    }};
}

// A course readout element, lit or unlit: white on black in the lower left of the
// face, three characters of regular Arial centred on one line.
constexpr ElementTextString cdi_readout(Element common, ElementCallback callback)
{
    common.bitmap_id = -1;
    common.position = {60, 143};
    return {
        .common = common,
        .box = {50, 30},
        .chars = 3,
        .foreground = 0x00FFFFFF,
        .background = 0x00000000,
        .highlight = 0x0000FFFF,
        .font = "ARIAL",
        .weight = 400,
        .charset = 1,
        .layout = 0x25, // DrawText: centred, vertically centred, single line
        .callback = callback,
    };
}
