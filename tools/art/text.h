// Text on a dial: centred on a point, turned, or stacked letter above letter.
#pragma once

#include <string_view>

#include <cairo.h>

#include "colour.h"
#include "font.h"
#include "geometry.h"

struct TextStyle {
    const Font* font = nullptr;
    double size = 12.0; // pixels per em
    Colour colour;
};

// The width and height of the ink the text leaves.
Point text_ink_size(cairo_t* cr, const TextStyle& style, std::string_view text);

// Draws `text` (UTF-8) with the middle of its ink on `centre`, turned `angle`
// degrees clockwise about that point.
void draw_text_centred(cairo_t* cr, const TextStyle& style, std::string_view text, Point centre,
                       double angle = 0.0);

// Draws each letter of `text` (ASCII) centred horizontally on centre.x, one under the
// other `line_step` pixels apart, the group centred vertically on centre.y.
void draw_text_stacked(cairo_t* cr, const TextStyle& style, std::string_view text, Point centre,
                       double line_step);
