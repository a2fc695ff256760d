// Numbers as users write them in panel files, scenarios and on the command line.
#pragma once

#include <cstdint>
#include <string_view>

// Parses a number as the C locale does, the whole text or nothing ("nan", "inf" too).
bool parse_number(std::string_view text, double& value);

// Parses a whole number: the whole text is decimal digits, with a leading '-' for a
// negative one (no '+', spaces, point or exponent), and its value lies from `low` to
// `high`. Leaves `value` alone and gives false otherwise.
bool parse_whole_number(std::string_view text, int64_t low, int64_t high, int64_t& value);
