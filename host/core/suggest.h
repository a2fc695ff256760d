// Suggestions for mistyped names: the known name nearest to what was typed.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The known name nearest to `typed` (ignoring case and leading dashes), when it is
// near enough to be a slip: at most a third of its letters changed, added or dropped.
// Empty when none is.
std::string_view nearest_name(std::string_view typed, std::span<const std::string_view> known);

// "; did you mean 'NAME'?" for the nearest name, or nothing.
std::string did_you_mean(std::string_view typed, std::span<const std::string_view> known);
