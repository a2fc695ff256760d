/*
 * Finds font files through fontconfig. The configuration loads once per process under a once_flag
 * and is freed at exit. A lookup lists upright outline fonts of the exact family, with file,
 * weight, width, version and index. It keeps the first faces whose weight and width fit the
 * request and picks one by release, then by path.
 */
#include "font_files.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// Shared by the loader and the exit handler.
FcConfig* loaded_config = nullptr;

// Given back at exit: fontconfig keeps blocks of its own beside the configuration that
// only FcFini frees, which leak checkers report otherwise.
void release_font_config()
{
    FcConfigDestroy(loaded_config);
    FcFini();
}

// The configuration loads once per process: it reads the font caches, which costs
// more than any one lookup.
FcConfig* font_config()
{
    static std::once_flag loaded;
    // Concurrent callers wait until loading ends. If loading yields null, it is not tried again,
    // and every lookup then reports that fontconfig could not load.
    std::call_once(loaded, [] {
        loaded_config = FcInitLoadConfigAndFonts();
        // The exit handler is registered only when there is a configuration to free.
        if (loaded_config != nullptr)
            std::atexit(release_font_config);
    });
    return loaded_config;
}

int int_of(FcPattern* font, const char* object, int missing)
{
    // Starts from `missing`, which is returned when fontconfig reports no such integer. The result
    // code is not read.
    int value = missing;
    FcPatternGetInteger(font, object, 0, &value);
    return value;
}

} // namespace

void load_font_config()
{
    font_config();
}

Result<std::filesystem::path> find_font_file(const FontRequest& request)
{
    // The style text appears only in the error message.
    const std::string style = std::string(request.condensed ? "condensed " : "") + (request.bold ? "bold" : "regular");
    const std::string missing = "no font '" + request.family + "' (" + style + ") found through fontconfig" +
                                (request.package.empty() ? "" : "; install the Debian package " + request.package) +
                                " (tools/install-deps.sh installs it)";
    FcConfig* config = font_config();
    if (config == nullptr)
        return Error{"fontconfig cannot load its configuration: " + missing};
    // Family must match exactly, slant must be roman, and only outline fonts are listed.
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        FcObjectSetBuild(FC_FILE, FC_WEIGHT, FC_WIDTH, FC_FONTVERSION, FC_INDEX, static_cast<char*>(nullptr)));
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(config, pattern.get(), objects.get()));
    if (fonts == nullptr)
        return Error{missing};

    std::string best_file;
    int best_version = -1;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcChar8* file = nullptr;
        // Skips entries without a file, and faces after the first in a collection file. A missing
        // index counts as 0.
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || int_of(font, FC_INDEX, 0) != 0)
            continue;
        // A font missing weight or width counts as regular weight or normal width.
        const int weight = int_of(font, FC_WEIGHT, FC_WEIGHT_REGULAR);
        const int width = int_of(font, FC_WIDTH, FC_WIDTH_NORMAL);
        if (weight != (request.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR))
            continue;
        // For condensed, any width narrower than normal passes, semi-condensed included; otherwise
        // the width must be exactly normal.
        if (request.condensed ? width >= FC_WIDTH_NORMAL : width != FC_WIDTH_NORMAL)
            continue;
        const int version = int_of(font, FC_FONTVERSION, 0);
        const std::string path(reinterpret_cast<const char*>(file));
        // The higher version wins; on equal versions the path that sorts first wins. Versions 2
        // and 3 pick 3; two files of version 3 at /a and /b pick /a. A best version of -1 lets the
        // first fitting font always be taken.
        if (version > best_version || (version == best_version && path < best_file)) {
            best_version = version;
            best_file = path;
        }
    }
    // No fitting font leaves the path empty.
    if (best_file.empty())
        return Error{missing};
    return std::filesystem::path(best_file);
}
