// Where the tachometer's parts lie on its 302 x 302 face: the records place the needles
// and patches by it, the art draws the scales' major marks to the needle tables' points
// and cuts the patches from the face, and the tests check both against it.
#pragma once

#include <array>
#include <cstdint>

#include "needle_table.h"

constexpr int32_t rpm_dual_face_size = 302;

// The needles turn about these face points.
constexpr int32_t rpm_dual_left_pivot_x = 47;
constexpr int32_t rpm_dual_left_pivot_y = 150;
constexpr int32_t rpm_dual_right_pivot_x = 252;
constexpr int32_t rpm_dual_right_pivot_y = 150;

// The needle bitmap both engines share points right from its root at the left edge,
// which the pivot's row crosses.
constexpr int32_t rpm_dual_needle_length = 90;
constexpr int32_t rpm_dual_needle_width = 11;
constexpr int32_t rpm_dual_needle_pivot_x = 0;
constexpr int32_t rpm_dual_needle_pivot_y = 5;

// The RPM patches over the needles' roots: their top-left corners on the face and
// their sizes.
constexpr int32_t rpm_dual_left_patch_x = 44;
constexpr int32_t rpm_dual_left_patch_y = 123;
constexpr int32_t rpm_dual_left_patch_width = 24;
constexpr int32_t rpm_dual_left_patch_height = 61;
constexpr int32_t rpm_dual_right_patch_x = 230;
constexpr int32_t rpm_dual_right_patch_y = 122;
constexpr int32_t rpm_dual_right_patch_width = 27;
constexpr int32_t rpm_dual_right_patch_height = 62;

// The scales run from 0 to this many RPM.
constexpr double rpm_dual_scale_top = 5000.0;

// The needle tables, in RPM. The points of 0, 1000, ... 5000 RPM are the outer ends of
// the scales' major marks; each 66000 row lies a pixel past the 50 mark so the needle
// stops there. The left table runs from the top of its scale down, the right one upward.
constexpr std::array<TablePoint, 7> rpm_dual_left_table_points = {{
    {.x = 104, .y = 71, .value = 66000.0},
    {.x = 105, .y = 72, .value = 5000.0},
    {.x = 131, .y = 100, .value = 4000.0},
    {.x = 145, .y = 134, .value = 3000.0},
    {.x = 145, .y = 173, .value = 2000.0},
    {.x = 131, .y = 207, .value = 1000.0},
    {.x = 104, .y = 234, .value = 0.0},
}};

constexpr std::array<TablePoint, 7> rpm_dual_right_table_points = {{
    {.x = 198, .y = 234, .value = 0.0},
    {.x = 171, .y = 207, .value = 1000.0},
    {.x = 157, .y = 172, .value = 2000.0},
    {.x = 157, .y = 134, .value = 3000.0},
    {.x = 170, .y = 99, .value = 4000.0},
    {.x = 196, .y = 72, .value = 5000.0},
    {.x = 197, .y = 71, .value = 66000.0},
}};
