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

// A temporary file, open for writing, that becomes a picture when it is complete.
struct TemporaryFile {
    std::filesystem::path path;
    int file = -1;
};
// Makes the temporary file for `path`: hidden, beside it, named after it and this
// process, and new (never an existing file, nor a link planted at its name). Until
// put_in_place or remove_temporary, remove_temporaries_now removes it.
Result<TemporaryFile> make_temporary_beside(const std::filesystem::path& path);
// Renames the finished temporary file to `path`; when that fails, removes it and says
// why, naming `path`.
Status put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& path);
void remove_temporary(const std::filesystem::path& temporary);
// Removes every temporary file being written; safe in a signal handler, for a signal
// that ends the process.
void remove_temporaries_now();
Status write_file_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The surface as PNG bytes, and as a PNG file.
Result<std::vector<uint8_t>> png_bytes(cairo_surface_t* surface);
Status write_png(cairo_surface_t* surface, const std::filesystem::path& path);
