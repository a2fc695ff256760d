// Bounds on what the host accepts from the files and command lines users give it, in
// one place, so that every way of naming the same thing meets the same bound.
#pragma once

#include <cstddef>
#include <cstdint>

// The last frame a run may reach, however it is named (a scenario's frame, time or
// ramp; --frame, --frames, --at; key delays; click holds): some 6.4 days of simulated
// time at 18 frames a second.
inline constexpr int64_t max_frame = 10'000'000;

// Panel files and scenarios are read whole; a real one is a few kilobytes.
inline constexpr uint64_t max_text_file_size = 4 * 1024 * 1024;

// A module file is read whole to check it before the system's loader maps it.
inline constexpr uint64_t max_module_file_size = 256 * 1024 * 1024;

// Windows of one panel file: each opens as a window of its own on a screen.
inline constexpr size_t max_panel_windows = 16;

// Gauges one host places: a panel file's gauges, or trace's --gauge options.
inline constexpr size_t max_placements = 256;

// A click's face point, in pixels either way from the face's corner.
inline constexpr int64_t max_click_coordinate = 100'000;
