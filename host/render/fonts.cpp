#include "fonts.h"

#include <algorithm>
#include <cctype>

namespace {

struct FaceFamilies {
    const char* windows_face; // upper case
    const char* family;
    const char* package;
};

constexpr const char* liberation_package = "fonts-liberation2";
constexpr const char* dejavu_package = "fonts-dejavu-core";

// Windows faces and their metric-compatible stand-ins.
constexpr FaceFamilies face_families[] = {
    {"ARIAL", "Liberation Sans", liberation_package},
    {"HELVETICA", "Liberation Sans", liberation_package},
    {"MS SANS SERIF", "Liberation Sans", liberation_package},
    {"TIMES NEW ROMAN", "Liberation Serif", liberation_package},
    {"COURIER NEW", "Liberation Mono", liberation_package},
    {"VERDANA", "DejaVu Sans", dejavu_package},
    {"TAHOMA", "DejaVu Sans", dejavu_package},
};
// The table's first entry, so an unknown face such as "WINGDINGS" gets Liberation Sans from
// fonts-liberation2.
constexpr FaceFamilies fallback_face = face_families[0];

// Weight 700 is drawn bold and 400 regular; 600 itself already counts as bold.
constexpr int32_t bold_weight = 600;

const FaceFamilies& families_for(std::string_view windows_face)
{
    std::string name(windows_face);
    // Upper-cased so "Times New Roman" matches "TIMES NEW ROMAN"; the unsigned char parameter
    // keeps toupper defined for bytes above 127.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const FaceFamilies& candidate : face_families)
        if (name == candidate.windows_face)
            return candidate;
    return fallback_face;
}

} // namespace

Result<std::filesystem::path> font_file_for(std::string_view windows_face, int32_t weight)
{
    const FaceFamilies& families = families_for(windows_face);
    return find_font_file({.family = families.family, .bold = weight >= bold_weight, .package = families.package});
}

std::filesystem::path font_licence_file(std::string_view windows_face)
{
    // Built from the package name alone; whether the file exists is not checked.
    return std::filesystem::path("/usr/share/doc") / families_for(windows_face).package / "copyright";
}

Result<std::filesystem::path> label_font_file()
{
    return find_font_file({.family = "DejaVu Sans", .package = dejavu_package});
}

Result<cairo_font_face_t*> FontCache::face(const Result<std::filesystem::path>& file)
{
    // A failed search passes its error through unchanged and loads nothing.
    if (!file)
        return file.error();
    return face(file.value());
}

Result<cairo_font_face_t*> FontCache::face(const std::filesystem::path& file)
{
    auto found = m_faces.find(file.string());
    if (found == m_faces.end()) {
        auto font = Font::load(file);
        // A failed load is not cached, so the next call for that file tries to load it again.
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
    // Freeing the options here is fine, since cairo_set_font_options copies them into the context.
    cairo_font_options_destroy(options);
}
