#include "fonts.h"

#include <algorithm>
#include <cctype>

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Font files of the Debian packages fonts-liberation2 and fonts-dejavu-core.
constexpr const char* liberation_dir = "/usr/share/fonts/truetype/liberation2/";
constexpr const char* dejavu_dir = "/usr/share/fonts/truetype/dejavu/";

struct FaceFiles {
    const char* windows_face; // upper case
    const char* dir;
    const char* regular;
    const char* bold;
};

// Windows faces and their metric-compatible stand-ins.
constexpr FaceFiles face_files[] = {
    {"ARIAL", liberation_dir, "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
    {"HELVETICA", liberation_dir, "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
    {"MS SANS SERIF", liberation_dir, "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
    {"TIMES NEW ROMAN", liberation_dir, "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf"},
    {"COURIER NEW", liberation_dir, "LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf"},
    {"VERDANA", dejavu_dir, "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
    {"TAHOMA", dejavu_dir, "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
};
constexpr FaceFiles fallback_face = face_files[0];

constexpr int32_t bold_weight = 600;

// Owns the FreeType library and face behind one cairo font face.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

void release_free_type_face(void* data)
{
    auto* font = static_cast<FreeTypeFace*>(data);
    FT_Done_Face(font->face);
    FT_Done_FreeType(font->library);
    delete font;
}

const cairo_user_data_key_t free_type_face_key = {};

} // namespace

std::filesystem::path font_file_for(std::string_view windows_face, int32_t weight)
{
    std::string name(windows_face);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    const FaceFiles* files = &fallback_face;
    for (const FaceFiles& candidate : face_files)
        if (name == candidate.windows_face)
            files = &candidate;
    return std::filesystem::path(files->dir) / (weight >= bold_weight ? files->bold : files->regular);
}

std::filesystem::path label_font_file()
{
    return std::filesystem::path(dejavu_dir) / "DejaVuSans.ttf";
}

FontCache::~FontCache()
{
    for (auto& [file, face] : m_faces)
        cairo_font_face_destroy(face);
}

Result<cairo_font_face_t*> FontCache::face(const std::filesystem::path& file)
{
    if (auto found = m_faces.find(file.string()); found != m_faces.end())
        return found->second;
    auto* font = new FreeTypeFace;
    if (FT_Init_FreeType(&font->library) != 0) {
        delete font;
        return Error{file.string() + ": FreeType did not start"};
    }
    if (FT_Error error = FT_New_Face(font->library, file.c_str(), 0, &font->face); error != 0) {
        FT_Done_FreeType(font->library);
        delete font;
        return Error{file.string() + ": cannot load the font (FreeType error " + std::to_string(error) +
                     "; tools/install-deps.sh installs it)"};
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(font->face, 0);
    if (cairo_font_face_set_user_data(face, &free_type_face_key, font, release_free_type_face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        release_free_type_face(font);
        return Error{file.string() + ": cairo cannot use the font"};
    }
    m_faces.emplace(file.string(), face);
    return face;
}

void use_portable_font_options(cairo_t* context)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(context, options);
    cairo_font_options_destroy(options);
}
