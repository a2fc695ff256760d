// Font files found through fontconfig by family and style, so that a machine keeps its
// fonts wherever its system puts them.
#pragma once

#include <filesystem>
#include <string>

#include "result.h"

struct FontRequest {
    std::string family; // "DejaVu Sans", exactly as the font names it
    bool bold = false;
    bool condensed = false;
    // The Debian package that installs the family, named when it is missing.
    std::string package;
};

// The installed file of that family in that style: upright, of outlines, regular or
// bold weight, normal or condensed width. Where several match (two releases of a
// family side by side), the newest release, then the first path. Other families never
// stand in: the error names the family and the package to install.
Result<std::filesystem::path> find_font_file(const FontRequest& request);

// Loads fontconfig's configuration, once per process, as the first lookup would: it
// reads every font cache, some milliseconds, which a caller with other work to do
// first can spend on a thread of its own. Lookups wait for it to end.
void load_font_config();
