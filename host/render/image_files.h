// Writing pictures: a file appears whole or not at all (it is written under a
// temporary name in the same folder and renamed), so an interrupted run leaves no
// broken image behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "result.h"
#include "surface.h"

// The name a file is written under before it is renamed to `path`: hidden, beside it,
// and this process's own.
std::filesystem::path temporary_beside(const std::filesystem::path& path);
// Why the temporary file for `path` could not be made, from errno.
Error temporary_not_made(const std::filesystem::path& path, const std::filesystem::path& temporary);
// Renames the finished temporary file to `path`; when that fails, removes it and says
// why, naming `path`.
Status put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& path);
Status write_file_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The surface as PNG bytes, and as a PNG file.
Result<std::vector<uint8_t>> png_bytes(cairo_surface_t* surface);
Status write_png(cairo_surface_t* surface, const std::filesystem::path& path);
