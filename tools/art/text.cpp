/*
 * Measures and draws text with cairo using a style's font face, size and colour. ink_extents sets
 * the font on the context before it measures. As a result, draw_text_centred measures with the
 * same font it then draws in and can offset the text so that the middle of its ink lands on the
 * point. draw_text_stacked calls draw_text_centred once for each byte.
 */
#include "text.h"

#include <string>

namespace {

cairo_text_extents_t ink_extents(cairo_t* cr, const TextStyle& style, const std::string& text)
{
    cairo_set_font_face(cr, style.font->face());
    cairo_set_font_size(cr, style.size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents;
}

} // namespace

Point text_ink_size(cairo_t* cr, const TextStyle& style, std::string_view text)
{
    const cairo_text_extents_t extents = ink_extents(cr, style, std::string(text));
    return {extents.width, extents.height};
}

void draw_text_centred(cairo_t* cr, const TextStyle& style, std::string_view text, Point centre, double angle)
{
    const std::string owned(text);
    cairo_save(cr);
    const cairo_text_extents_t extents = ink_extents(cr, style, owned);
    cairo_translate(cr, centre.x, centre.y);
    cairo_rotate(cr, radians(angle));
    // The bearings give the ink's top-left corner relative to the pen, so subtracting them and
    // half the ink size puts the ink's centre on the translated, rotated origin.
    cairo_move_to(cr, -extents.x_bearing - extents.width / 2.0, -extents.y_bearing - extents.height / 2.0);
    set_source(cr, style.colour);
    cairo_text_path(cr, owned.c_str());
    cairo_fill(cr);
    cairo_restore(cr);
}

void draw_text_stacked(cairo_t* cr, const TextStyle& style, std::string_view text, Point centre, double line_step)
{
    // Three letters with step 10 about y = 50 start at 50 - 10 * 2 / 2 = 40 and are drawn at 40,
    // 50 and 60.
    const double first = centre.y - line_step * (static_cast<double>(text.size()) - 1.0) / 2.0;
    for (size_t i = 0; i < text.size(); ++i)
        draw_text_centred(cr, style, text.substr(i, 1), {centre.x, first + line_step * static_cast<double>(i)});
}
