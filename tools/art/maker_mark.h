// The maker's mark the dials carry: a tern in flight, its wings a shallow W, in a ring,
// with the maker's name under it, drawn at the size a dial has room for.
#pragma once

#include <cairo.h>

#include "colour.h"
#include "font.h"
#include "geometry.h"

// Offsets from the mark's centre, y down; the wing is given for the right half and
// mirrored for the left.
struct TernMarkSize {
    double ring_radius;
    double ring_width;
    double wing_width;
    Point wing_tip;
    Point first_control;  // the curve from the tip to the body
    Point second_control;
    double body_drop;     // the body stands this far below the centre
    double name_size;
    double name_drop;     // from the centre to the name's centre
};

void draw_tern_mark(cairo_t* cr, const DialFonts& fonts, Point centre, const TernMarkSize& size, Colour colour);
