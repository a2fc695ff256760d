/*
 * Loads a font file into a cairo font face backed by a FreeType library and face of its own. The
 * FreeType objects are attached to the cairo face as user data, so cairo frees them when the
 * face's last reference goes. Font holds one such reference and gives it up in its destructor.
 */
#include "typeface.h"

#include <string>
#include <utility>

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Owns the FreeType library and face behind one cairo font face.
struct FreeTypeFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// The face is done before the library that created it.
void release_free_type_font(void* data)
{
    auto* font = static_cast<FreeTypeFont*>(data);
    FT_Done_Face(font->face);
    FT_Done_FreeType(font->library);
    delete font;
}

// Only the key's address identifies the user data; its contents are never read.
const cairo_user_data_key_t free_type_font_key = {};

} // namespace

Result<Font> Font::load(const std::filesystem::path& file)
{
    // Each failure path below frees what has been made so far, in reverse order.
    auto* font = new FreeTypeFont;
    if (FT_Init_FreeType(&font->library) != 0) {
        delete font;
        return Error{file.string() + ": FreeType did not start"};
    }
    if (FT_Error error = FT_New_Face(font->library, file.c_str(), 0, &font->face); error != 0) {
        FT_Done_FreeType(font->library);
        delete font;
        return Error{file.string() + ": cannot load the font (FreeType error " + std::to_string(error) + ")"};
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(font->face, 0);
    // The cairo face does not own the FreeType face, so attaching the data is what ties their
    // lifetimes. If that fails, both are released here.
    if (cairo_font_face_set_user_data(face, &free_type_font_key, font, release_free_type_font) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        release_free_type_font(font);
        return Error{file.string() + ": cairo cannot use the font"};
    }
    return Font(face);
}

Font& Font::operator=(Font&& other) noexcept
{
    // Swapping hands this object's old face to `other`, whose destructor releases it.
    std::swap(m_face, other.m_face);
    return *this;
}

Font::~Font()
{
    // A moved-from Font holds null and releases nothing.
    if (m_face != nullptr)
        cairo_font_face_destroy(m_face);
}
