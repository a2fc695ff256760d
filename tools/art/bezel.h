// The metal parts of an instrument: the round bezel around the dial and the screws
// that hold the instrument in the panel.
#pragma once

#include <cairo.h>

#include "colour.h"
#include "geometry.h"

struct Bezel {
    Point centre;
    double outer_radius = 100.0;
    double rim_width = 12.0;
    Colour rim_light; // upper left, where the light falls
    Colour rim_dark;  // lower right
    Colour lip;       // the thin shadowed edge between rim and dial
    Colour dial;      // what the bezel encloses
};

// The rim as a lit ring, a dark lip inside it and the dial filled inside that.
void draw_round_bezel(cairo_t* cr, const Bezel& bezel);

// The radius of the dial the bezel encloses.
double bezel_dial_radius(const Bezel& bezel);

// A domed screw head with a slot turned `slot_angle` degrees clockwise from upright.
void draw_screw(cairo_t* cr, Point centre, double radius, double slot_angle, Colour metal_light, Colour metal_dark);

// A filled rectangle with rounded corners.
void fill_rounded_rect(cairo_t* cr, double x, double y, double width, double height, double corner, Colour colour);
