// What each module's art.cpp defines: it paints every bitmap of the module into
// `out_dir` as <id>.bmp. paint_main.cpp calls it.
#pragma once

#include <filesystem>

#include "result.h"

Status paint_module_art(const std::filesystem::path& out_dir);
