// Where the vertical speed indicator's parts lie on its 355 x 355 face: the records
// place the elements by it, the art draws the dial's marks through the needle table's
// points, and the tests check both against it.
#pragma once

#include <array>
#include <cstdint>

#include "needle_table.h"

// The needles turn about this face point.
constexpr int32_t vsi_pivot_x = 177;
constexpr int32_t vsi_pivot_y = 177;
// The pivot inside the needle bitmaps.
constexpr int32_t vsi_needle_pivot_x = 52;
constexpr int32_t vsi_needle_pivot_y = 9;
// The dial bitmaps' top-left corner on the face.
constexpr int32_t vsi_dial_x = 25;
constexpr int32_t vsi_dial_y = 23;

// Bitmap sizes: the bezel covers the whole face.
constexpr int32_t vsi_bezel_size = 355;
constexpr int32_t vsi_dial_size = 304;
constexpr int32_t vsi_needle_width = 186;
constexpr int32_t vsi_needle_height = 20;

// The needle table: -2000 to 2000 feet per minute in steps of 500, 0 at nine o'clock,
// climb clockwise over the top, descent counter-clockwise along the bottom.
constexpr std::array<TablePoint, 9> vsi_table_points = {{
    {.x = 323, .y = 195, .value = -2000.0},
    {.x = 291, .y = 226, .value = -1500.0},
    {.x = 221, .y = 314, .value = -1000.0},
    {.x = 102, .y = 304, .value = -500.0},
    {.x = 31, .y = 176, .value = 0.0},
    {.x = 102, .y = 48, .value = 500.0},
    {.x = 221, .y = 33, .value = 1000.0},
    {.x = 291, .y = 79, .value = 1500.0},
    {.x = 323, .y = 145, .value = 2000.0},
}};
