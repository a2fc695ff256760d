// Where the course deviation indicators' parts lie on their 256 x 256 face: the records
// place the elements by it, the art draws the card, the knob, the inner faces' centre
// rings and dots and the TO/FROM window to match, and the tests check both against it.
#pragma once

#include <array>
#include <cstdint>

#include "needle_table.h"

// The compass card turns about this face point, and about this point of its bitmap.
constexpr int32_t cdi_pivot_x = 127;
constexpr int32_t cdi_pivot_y = 127;
constexpr int32_t cdi_card_pivot_x = 112;
constexpr int32_t cdi_card_pivot_y = 112;

// The OBS knob turns about this face point, and about this point of its bitmap.
constexpr int32_t cdi_knob_x = 36;
constexpr int32_t cdi_knob_y = 222;
constexpr int32_t cdi_knob_pivot_x = 20;
constexpr int32_t cdi_knob_pivot_y = 20;

// The inner face's top-left corner, and the TO/FROM triangles', which the face's
// window lies behind.
constexpr int32_t cdi_face_x = 50;
constexpr int32_t cdi_face_y = 50;
constexpr int32_t cdi_to_from_x = 156;
constexpr int32_t cdi_to_from_y = 86;

// The bars' top-left corners at rest: cdiva's deviation bar, cdivg's two pixels
// further left, and cdivg's glideslope bar. Both bars are as thick as this; they cross
// at rest in the centre ring of their face.
constexpr int32_t cdiva_bar_x = 127;
constexpr int32_t cdivg_bar_x = 125;
constexpr int32_t cdi_bar_y = 60;
constexpr int32_t cdivg_glideslope_bar_x = 54;
constexpr int32_t cdivg_glideslope_bar_y = 129;
constexpr int32_t cdi_bar_thickness = 5;

// The dots either side of the centre ring, this far apart.
constexpr int32_t cdi_dot_spacing = 12;
constexpr int32_t cdi_dots_each_side = 4;

// The card's table: each row's value is the course that stands at the top when the
// card points at its face point. Down at 0, right at 90, up at 180, left at 270,
// around the pivot. The card bitmap carries 0 on its left, so the selected course
// stands at the top.
constexpr std::array<TablePoint, 4> cdi_card_points = {{
    {.x = 7, .y = 125, .value = 270.0},
    {.x = 127, .y = 0, .value = 180.0},
    {.x = 250, .y = 125, .value = 90.0},
    {.x = 126, .y = 243, .value = 0.0},
}};
