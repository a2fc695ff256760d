// Drawing a whole panel: each window's background and its gauges, scaled as the
// panel file places them, optionally with every mouse rectangle outlined.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gauge_renderer.h"
#include "panel.h"
#include "surface.h"

struct PanelDrawOptions {
    double scale = 1.0; // of the whole picture
    bool hotspots = false;
    // One window of the panel alone (an index into its windows): the picture is that
    // window, and the gauges of the others are not run through the drawing.
    std::optional<size_t> window;
};

// What lies outside every window, grey by this share of white.
inline constexpr double panel_outside_grey = 0.12;

// Panel pixels scaled by `scale`, at least one pixel each way.
PixelSize scaled_size(PixelSize size, double scale);

// Keeps one picture of the panel and brings it up to date at each draw, drawing again
// only the gauges whose elements changed. Each gauge's leading elements that never
// move (its face and the icons over it) are kept drawn at the picture's scale, and
// the bitmaps of the rest are kept scaled, so that a gauge is drawn from them by
// whole pixels or by turning at their shown size.
class PanelRenderer {
public:
    PanelRenderer(const Panel& panel, PanelDrawOptions options) : m_panel(panel), m_options(options) {}

    // The panel as it stands now, in the renderer's own RGB24 surface, which stays as
    // it is until the next draw.
    Result<cairo_surface_t*> draw();
    // The next draw draws every gauge again, from what is kept of them.
    void redraw_all() { m_redraw_all = true; }
    // How many gauges the last draw drew.
    size_t gauges_drawn() const { return m_gauges_drawn; }
    // The boxes of the picture the last draw changed, apart from each other: none
    // when nothing changed, the whole picture at the first draw.
    const std::vector<PixelBox>& changed_boxes() const { return m_changed_boxes; }

private:
    struct GaugeLayers {
        PixelBox device;                      // the pixels the gauge may touch
        cairo_matrix_t face_to_device;
        size_t still_count = 0;               // leading elements that never move
        // A gauge that no other gauge overlaps, inside its window by whole pixels: its
        // still layer holds the window's colour under the face, and is copied as it is.
        bool alone = false;
        SurfacePtr still;                     // those elements, over transparency or the window's colour
        std::vector<ElementLook> still_looks; // as `still` shows them
        std::vector<ElementLook> drawn_looks; // as the picture shows them (the list has them now)
        std::string hotspots;                 // the mouse list now, with --hotspots
        std::string drawn_hotspots;
        bool drawn = false;
    };

    Status start();
    // Whether the picture shows the gauge's window.
    bool shows(size_t gauge) const;
    // The panel point at the picture's top left corner, in panel pixels.
    PixelPoint origin() const;
    // The grey outside the windows and each window's colour, within the clip.
    void paint_background(cairo_t* cr) const;
    void read_hotspots(GaugeLayers& layers, const Placement& placement);
    const std::vector<ElementLook>& looks(size_t gauge) const { return m_list.looks(gauge); }
    PixelBox grown(PixelBox region) const;
    void merge_overlapping(std::vector<PixelBox>& regions) const;
    Status draw_gauge(cairo_t* context, size_t gauge);
    Status draw_still_layer(size_t gauge, const Placement& placement);
    std::string still_layer_key(size_t gauge) const;
    Status draw_hotspots(cairo_t* context, const Placement& placement);

    const Panel& m_panel;
    PanelDrawOptions m_options;
    DrawList m_list;
    GaugeRenderer m_gauges;
    FontCache m_fonts;
    SurfacePtr m_picture;
    ContextPtr m_context;
    std::vector<GaugeLayers> m_layers; // parallel to the panel's gauges
    // The still layers drawn, by what they show, each held by the gauges that show it.
    std::map<std::string, SurfacePtr> m_shared_still;
    bool m_redraw_all = false;
    size_t m_gauges_drawn = 0;
    std::vector<PixelBox> m_changed_boxes;
};
