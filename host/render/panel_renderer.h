// Drawing a whole panel: each window's background and its gauges, scaled as the
// panel file places them, optionally with every mouse rectangle outlined.
#pragma once

#include "gauge_renderer.h"
#include "panel.h"
#include "surface.h"

struct PanelDrawOptions {
    double scale = 1.0; // of the whole picture
    bool hotspots = false;
};

// Panel pixels scaled by `scale`, at least one pixel each way.
PixelSize scaled_size(PixelSize size, double scale);

class PanelRenderer {
public:
    PanelRenderer(const Panel& panel, PanelDrawOptions options) : m_panel(panel), m_options(options) {}

    // A new RGB24 surface of the panel as it stands now.
    Result<SurfacePtr> draw();

private:
    Status draw_hotspots(cairo_t* context, const Placement& placement);

    const Panel& m_panel;
    PanelDrawOptions m_options;
    GaugeRenderer m_gauges;
    FontCache m_fonts;
};
