// Where a needle points: through its table, or by its value in degrees.
// Angles are in degrees on screen: 0 points right, positive turns clockwise.
#pragma once

#include <cstdint>

#include "records.h"

// Fills each row's angle with the direction from `pivot` to the row's point,
// unwrapped row to row so that neighbouring rows differ by less than half a turn.
void compute_table_angles(NonlinearityTable* rows, uint32_t count, PixelPoint pivot);

// The angle for `value`: linear between the two rows around it, and beyond the first
// or last row along that end segment. Rows may run ascending or descending in value.
// A value that is not a number gives no angle (NaN): the caller leaves the needle.
double table_angle(const NonlinearityTable* rows, uint32_t count, double value);

// Turns from `shown` towards `target` by at most `limit` degrees; 0 sets no limit.
double rate_limited(double shown, double target, int32_t limit);
