#include "fonts.h"

#include <algorithm>
#include <cctype>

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

Result<cairo_font_face_t*> FontCache::face(const std::filesystem::path& file)
{
    auto found = m_faces.find(file.string());
    if (found == m_faces.end()) {
        auto font = Font::load(file);
        if (!font)
            return Error{font.error().message + " (tools/install-deps.sh installs it)"};
        found = m_faces.emplace(file.string(), std::move(font.value())).first;
    }
    return found->second.face();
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
