// Where the turn coordinator's parts lie on its 348 x 348 face, and how large its
// bitmaps are: the records place the elements by it, the art draws the dial's marks,
// tube and window around them, and the tests check both against it.
#pragma once

#include <array>
#include <cstdint>

#include "needle_table.h"

// The symbol turns about this face point, and about this point of its bitmaps: the
// centre of its fuselage.
constexpr int32_t turnco_pivot_x = 174;
constexpr int32_t turnco_pivot_y = 174;
constexpr int32_t turnco_symbol_pivot_x = 104;
constexpr int32_t turnco_symbol_pivot_y = 34;

// Top-left corners on the face. The band of L and R marks spans the dial's width.
constexpr int32_t turnco_dial_x = 25;
constexpr int32_t turnco_dial_y = 28;
constexpr int32_t turnco_band_x = turnco_dial_x;
constexpr int32_t turnco_band_y = 208;
constexpr int32_t turnco_flag_x = 219;
constexpr int32_t turnco_flag_y = 111;
constexpr int32_t turnco_ball_x = 160;
constexpr int32_t turnco_ball_y = 216;
constexpr int32_t turnco_patch_x = 23;
constexpr int32_t turnco_patch_y = 17;

// Bitmap sizes. The case and the lit instrument cover the whole face.
constexpr int32_t turnco_case_size = 348;
constexpr int32_t turnco_dial_size = 297;
constexpr int32_t turnco_band_width = turnco_dial_size;
constexpr int32_t turnco_band_height = 51;
constexpr int32_t turnco_unlit_symbol_width = 210;
constexpr int32_t turnco_lit_symbol_width = 208;
constexpr int32_t turnco_symbol_height = 49;
constexpr int32_t turnco_ball_width = 30;
constexpr int32_t turnco_ball_height = 42;
constexpr int32_t turnco_flag_width = 22;
constexpr int32_t turnco_flag_height = 23;
constexpr int32_t turnco_patch_width = 53;
constexpr int32_t turnco_patch_height = 52;

// The ball moves 0.7 pixel sideways per unit of deflection and rises 0.05 pixel per
// whole unit; deflections run from -127 to 127.
constexpr double turnco_ball_step_x = 0.7;
constexpr double turnco_ball_step_y = 0.05;
constexpr double turnco_ball_most_deflection = 127.0;

// The symbol's table: the face point its right wing points at, and the turn it
// shows so.
constexpr std::array<TablePoint, 3> turnco_table_points = {{
    {.x = 301, .y = 122, .value = 45.0},
    {.x = 311, .y = 175, .value = 0.0},
    {.x = 301, .y = 224, .value = -45.0},
}};
