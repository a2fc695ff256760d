#include "canvas.h"

#include <string>

Canvas::Canvas(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height))
    , m_cr(cairo_create(m_surface))
{
    // Text is drawn from its outlines, unhinted, so the pixels do not depend on
    // anything but the font file.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(m_cr, options);
    cairo_font_options_destroy(options);
}

Canvas::~Canvas()
{
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

Status Canvas::status() const
{
    if (cairo_status(m_cr) != CAIRO_STATUS_SUCCESS)
        return Error{"canvas " + std::to_string(m_width) + "x" + std::to_string(m_height) + ": " +
                     cairo_status_to_string(cairo_status(m_cr))};
    return done();
}
