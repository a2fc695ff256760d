// A typeface loaded from a named font file, never found by name matching, so that a
// painter draws the same pixels on every machine that has the same package.
#pragma once

#include <filesystem>

#include <cairo.h>

#include "status.h"

// Font files of the Debian package fonts-dejavu-core that the dial lettering uses.
inline constexpr const char* dejavu_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* dejavu_sans_condensed_bold =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";

class Font {
public:
    static Result<Font> load(const std::filesystem::path& file);

    Font(Font&& other) noexcept : m_face(other.m_face) { other.m_face = nullptr; }
    Font& operator=(Font&& other) noexcept;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    cairo_font_face_t* face() const { return m_face; }

private:
    explicit Font(cairo_font_face_t* face) : m_face(face) {}
    cairo_font_face_t* m_face;
};

// The two faces a dial's lettering uses: numerals in bold, legends in condensed bold.
struct DialFonts {
    Font bold;
    Font condensed_bold;
};

Result<DialFonts> load_dial_fonts();
