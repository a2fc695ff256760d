// What the window makes of a gauge's mouse list under the pointer: the rectangle
// there, the cursor and tooltip it asks for, and the knob rectangle a wheel turn steps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "panel.h"
#include "panel_host.h"

struct MouseSpot {
    const MouseRectList* parent; // the mouse area the rectangle belongs to
    const MouseRectList* child;
};

// The gauge under a panel point (in panel pixels) and the face point it falls on: of
// gauges that overlap there, the one drawn last, which lies on top.
std::optional<std::pair<Placement*, PixelPoint>> gauge_at(const Panel& panel, double x, double y);

// The first child rectangle, in list order, that contains a face point.
std::optional<MouseSpot> mouse_spot_at(const Placement& placement, PixelPoint point);

// Every child rectangle of the gauge's mouse list, in list order.
std::vector<MouseSpot> mouse_spots(const Placement& placement);

// The face point a wheel turn clicks, if the pointer is over a knob: a rectangle
// whose cursor says it increases or decreases. Up steps the rectangle marked
// "increase", down the one marked "decrease": of those in the same mouse area that a
// press reaches, the nearest to the pointer; the click lands at its centre.
std::optional<PixelPoint> wheel_click_point(const Placement& placement, PixelPoint point, bool up);

// What the rectangle does, in words, and whether holding repeats: "cdiva_nb: course
// one degree up; hold to repeat". Where its area has a help id, the host's text for it.
std::string mouse_spot_tooltip(const Placement& placement, const MouseSpot& spot);

// The host's text for the first help id of a gauge's mouse list, for a point on the
// face outside every rectangle; empty where the list has none.
std::string gauge_help_tooltip(const Placement& placement);
