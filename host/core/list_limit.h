// How far the host follows a list in a module's records (the ImportTable, the gauge
// table, failure lists, mouse lists) looking for its end before it calls the list
// unended.
#pragma once

#include <cstddef>

inline constexpr size_t max_list_entries = 64;
