// A needle table as a gauge's geometry gives it, one face point and value a row, and
// the records' table made of those rows. The art paints the dial through the same
// points, so this header needs no more than the records' declarations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "records.h"

// One row of a needle table: a face point and the value the needle shows pointing at it.
struct TablePoint {
    int32_t x;
    int32_t y;
    double value;
};

// The table a needle's record points at, from its face points; the host fills in the
// angles, so each needle takes a copy of its own.
template <size_t rows>
constexpr std::array<NonlinearityTable, rows> needle_table(const std::array<TablePoint, rows>& points)
{
    std::array<NonlinearityTable, rows> table{};
    for (size_t row = 0; row < rows; ++row)
        table[row] = {.x = points[row].x, .y = points[row].y, .value = points[row].value};
    return table;
}
