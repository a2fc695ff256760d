// A typeface loaded from a named font file, never found by name matching, so that the
// painters and the renderer draw the same pixels on every machine that has the same
// package.
#pragma once

#include <filesystem>

#include <cairo.h>

#include "result.h"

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
