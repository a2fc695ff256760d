// A sheet of every bitmap a module carries, each on a checkerboard so that its
// transparent key shows, labelled with its id, size and colour depth.
#pragma once

#include <filesystem>

#include "result.h"
#include "surface.h"

Result<SurfacePtr> draw_bitmap_sheet(const std::filesystem::path& module_file);
