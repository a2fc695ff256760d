// Typefaces for text elements. A Windows face name maps to an installed family of the
// same metrics where one exists, found through fontconfig by its exact family name
// (never a look-alike), so the same text draws the same pixels on every machine with
// the package.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <cairo.h>

#include "result.h"
#include "font_files.h"
#include "typeface.h"

// The font file that stands in for `windows_face` ("ARIAL", "Times New Roman" ...) at
// a Windows font weight; weights from 600 up are bold. Unknown faces fall back to
// a sans-serif face. The error names the package that installs the family.
Result<std::filesystem::path> font_file_for(std::string_view windows_face, int32_t weight);

// The licence of the font that stands in for `windows_face`: the copyright file of the
// Debian package that installs it.
std::filesystem::path font_licence_file(std::string_view windows_face);

// The label face of the host's own drawings (sheets, hotspot marks, the window's notes).
Result<std::filesystem::path> label_font_file();

// Loaded faces by file, kept for the cache's lifetime.
class FontCache {
public:
    Result<cairo_font_face_t*> face(const std::filesystem::path& file);
    // A file that was found, or the error of looking for it.
    Result<cairo_font_face_t*> face(const Result<std::filesystem::path>& file);

private:
    std::map<std::string, Font> m_faces;
};

// Font options that give the same glyph pixels everywhere: grey antialiasing, no
// hinting, unhinted metrics.
void use_portable_font_options(cairo_t* context);
