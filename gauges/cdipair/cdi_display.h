// What both course deviation indicators' displays share: the deviation bars' values,
// and the switches that hide and show the warning flags and TO/FROM triangles by
// chain index.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "cdi_geometry.h"
#include "element_flag.h"
#include "obs_control.h"

// The successor list of an element whose one successor is `next`.
template <auto& next>
constinit Element* cdi_followed_by[] = {&next.common, nullptr};

inline void cdi_hide(Element* root, std::initializer_list<uint32_t> indices)
{
    for (uint32_t index : indices)
        element_flag_set(root, index, image_flag_hidden);
}

inline void cdi_show(Element* root, std::initializer_list<uint32_t> indices)
{
    for (uint32_t index : indices)
        element_flag_clear(root, index, image_flag_hidden);
}

// A warning flag drops into view while its token reads zero.
inline void cdi_switch_flag(Element* root, ModuleVar& signal_valid, uint32_t flag_index)
{
    panel_services()->variable_lookup(&signal_valid);
    if (truncate_low32(signal_valid.value) != 0)
        cdi_hide(root, {flag_index});
    else
        cdi_show(root, {flag_index});
}

// The TO/FROM token holds a whole number in its first four bytes: 1 TO, 2 FROM,
// anything else neither.
inline void cdi_switch_to_from(Element* root, ModuleVar& to_from, uint32_t from_index, uint32_t to_index)
{
    panel_services()->variable_lookup(&to_from);
    switch (module_var_int32(to_from)) {
    case 1:
        cdi_show(root, {to_index});
        cdi_hide(root, {from_index});
        break;
    case 2:
        cdi_show(root, {from_index});
        cdi_hide(root, {to_index});
        break;
    default:
        cdi_hide(root, {from_index, to_index});
        break;
    }
}

// A deviation bar's axis value: the receiver's deviation while powered, else centred.
// Not clamped: the bar moves with whatever the receiver reports.
template <ModuleVar& deviation>
double GAUGE_CALL cdi_deviation_value(Element*)
{
    panel_services()->variable_lookup(&deviation);
    return cdi_power == 1 ? deviation.value : 0.0;
}
