/*
 * Keeps one RGB24 picture of a panel and brings it up to date at each draw. start lays out every
 * gauge's pixel box and whether it is alone, and paints the background. draw then compares each
 * gauge's element looks and mouse list with those last drawn, turns the differences into regions,
 * grows and merges them, and repaints each region's background and every gauge reaching it, in
 * panel order. A gauge is composed from a still layer, which is shared between gauges with the
 * same key, with its moving elements and optional hotspot outlines drawn over it.
 */
#include "panel_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "list_limit.h"

namespace {

struct Rgb {
    double r;
    double g;
    double b;
};

// The colour of a hotspot by its cursor: increase, decrease, toggle, any other.
Rgb cursor_colour(int32_t cursor)
{
    switch (cursor) {
    case cursor_increase:
        return {0.2, 0.9, 0.3};
    case cursor_decrease:
        return {1.0, 0.55, 0.1};
    case cursor_toggle:
        return {0.2, 0.8, 1.0};
    default:
        return {1.0, 0.2, 0.9};
    }
}

// A mark in the rectangle's centre that says what a click there does: + increases,
// - decreases, a ring toggles; any other cursor shows its code.
void draw_cursor_mark(cairo_t* context, cairo_font_face_t* label_face, double cx, double cy, double size, int32_t cursor)
{
    // The + and - strokes run the full size across the centre, from centre minus half to centre
    // plus half.
    const double half = size / 2.0;
    cairo_new_path(context);
    switch (cursor) {
    case cursor_increase:
        cairo_move_to(context, cx - half, cy);
        cairo_line_to(context, cx + half, cy);
        cairo_move_to(context, cx, cy - half);
        cairo_line_to(context, cx, cy + half);
        cairo_stroke(context);
        break;
    case cursor_decrease:
        cairo_move_to(context, cx - half, cy);
        cairo_line_to(context, cx + half, cy);
        cairo_stroke(context);
        break;
    case cursor_toggle:
        // A stroked ring at 0.8 of the half size around a filled dot at 0.25 of it.
        cairo_arc(context, cx, cy, half * 0.8, 0, 2 * std::numbers::pi);
        cairo_stroke(context);
        cairo_arc(context, cx, cy, half * 0.25, 0, 2 * std::numbers::pi);
        cairo_fill(context);
        break;
    default: {
        const std::string code = std::to_string(cursor);
        cairo_set_font_face(context, label_face);
        cairo_set_font_size(context, size);
        cairo_text_extents_t extents;
        cairo_text_extents(context, code.c_str(), &extents);
        // Half the advance to the left centres the code across; a baseline half the text height
        // below the centre centres it roughly down.
        cairo_move_to(context, cx - extents.x_advance / 2.0, cy + extents.height / 2.0);
        cairo_show_text(context, code.c_str());
        break;
    }
    }
}

// A width or height is clamped to zero when the boxes do not meet, so callers test for a positive
// size: {0,0,10,10} and {20,0,5,5} give left 20, right 10, width 0.
PixelBox intersection(const PixelBox& a, const PixelBox& b)
{
    const int32_t left = std::max(a.x, b.x);
    const int32_t top = std::max(a.y, b.y);
    const int32_t right = std::min(a.x + a.width, b.x + b.width);
    const int32_t bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// The smallest box holding both; an empty box adds nothing.
PixelBox bounding(const PixelBox& a, const PixelBox& b)
{
    if (a.width <= 0 || a.height <= 0)
        return b;
    if (b.width <= 0 || b.height <= 0)
        return a;
    const int32_t left = std::min(a.x, b.x);
    const int32_t top = std::min(a.y, b.y);
    return {left, top, std::max(a.x + a.width, b.x + b.width) - left, std::max(a.y + a.height, b.y + b.height) - top};
}

} // namespace

// Rounded to nearest and then clamped: 300 x 200 at 0.5 gives 150 x 100, and 1 x 1 at 0.25 rounds
// to 0 and becomes 1.
PixelSize scaled_size(PixelSize size, double scale)
{
    return {std::max(1, static_cast<int32_t>(std::lround(size.width * scale))),
            std::max(1, static_cast<int32_t>(std::lround(size.height * scale)))};
}

bool PanelRenderer::shows(size_t gauge) const
{
    // Without a window option every gauge is shown.
    return !m_options.window || m_panel.gauges()[gauge].window == *m_options.window;
}

PixelPoint PanelRenderer::origin() const
{
    // With a window option its position becomes the picture's top left; at() throws when the index
    // is past the windows.
    return m_options.window ? m_panel.config().windows.at(*m_options.window).position : PixelPoint{0, 0};
}

Status PanelRenderer::start()
{
    const PixelPoint origin = this->origin();
    const PixelSize size = scaled_size(
        m_options.window ? m_panel.config().windows.at(*m_options.window).size : m_panel.size(), m_options.scale);
    const std::string picture_size = std::to_string(size.width) + " x " + std::to_string(size.height);
    // Painted whole by paint_background below.
    m_picture = image_surface_to_overwrite(CAIRO_FORMAT_RGB24, size.width, size.height);
    if (cairo_surface_status(m_picture.get()) != CAIRO_STATUS_SUCCESS)
        return Error{"cannot make a " + picture_size + " picture"};
    m_context = make_context(m_picture.get());
    paint_background(m_context.get());
    // Cairo errors stick to the context, so one check after painting catches any failure in it.
    if (cairo_status(m_context.get()) != CAIRO_STATUS_SUCCESS)
        return Error{std::string("drawing the panel failed: ") + cairo_status_to_string(cairo_status(m_context.get()))};

    const double scale = m_options.scale;
    // Clearing before resizing gives every gauge default layers, not drawn and with no still
    // layer, so each one is drawn whole afterwards.
    m_layers.clear();
    m_layers.resize(m_panel.gauges().size());
    for (size_t g = 0; g < m_layers.size(); ++g) {
        const PanelGauge& gauge = m_panel.gauges()[g];
        const PanelWindow& window = m_panel.config().windows[gauge.window];
        GaugeLayers& layers = m_layers[g];
        if (!shows(g)) {
            layers.device = {0, 0, 0, 0}; // no region reaches it
            continue;
        }
        layers.face_to_device = face_to_picture(m_panel, g, scale, origin);
        // The gauge's box on the picture, rounded outward to whole pixels: what the
        // gauge draws is kept inside it, so that drawing it again covers all it drew.
        const double left = scale * (window.position.x - origin.x + gauge.box.x);
        const double top = scale * (window.position.y - origin.y + gauge.box.y);
        // Clamped to the picture: at scale 1.5 a left edge of 10.4 gives x0 10, and a width of 7
        // gives a right edge of ceil(20.9) = 21, so the box is 11 pixels wide.
        const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(left)));
        const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(top)));
        const int32_t x1 = std::min(size.width, static_cast<int32_t>(std::ceil(left + scale * gauge.box.width)));
        const int32_t y1 = std::min(size.height, static_cast<int32_t>(std::ceil(top + scale * gauge.box.height)));
        // A box lying wholly outside the picture ends up empty.
        layers.device = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }
    // Whether a gauge is alone can only be decided once every gauge's box is known.
    for (size_t g = 0; g < m_layers.size(); ++g) {
        const PanelWindow& window = m_panel.config().windows[m_panel.gauges()[g].window];
        const double left = scale * (window.position.x - origin.x), top = scale * (window.position.y - origin.y);
        const double right = scale * (window.position.x - origin.x + window.size.width);
        const double bottom = scale * (window.position.y - origin.y + window.size.height);
        const PixelBox& box = m_layers[g].device;
        // Alone needs the box inside its window and every window edge on a whole pixel, so that
        // copying the layer cannot spill past the window or meet a smoothed window edge; at scale
        // 1.5 a window at x 3 starts at 4.5 and rules this out.
        bool alone = left <= box.x && top <= box.y && box.x + box.width <= right && box.y + box.height <= bottom &&
                     left == std::floor(left) && top == std::floor(top) && right == std::floor(right) &&
                     bottom == std::floor(bottom);
        // The loop stops at the first overlap; hidden gauges have empty boxes and never overlap
        // anything.
        for (size_t other = 0; other < m_layers.size() && alone; ++other) {
            const PixelBox overlap = intersection(box, m_layers[other].device);
            alone = other == g || overlap.width <= 0 || overlap.height <= 0;
        }
        m_layers[g].alone = alone;
    }
    return done();
}

void PanelRenderer::paint_background(cairo_t* cr) const
{
    // Save and restore keep the operator and transform from reaching the caller, which calls this
    // inside a region's clip.
    cairo_save(cr);
    // SOURCE replaces whatever lies within the clip with the grey, so no old pixels show through.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, panel_outside_grey, panel_outside_grey, panel_outside_grey);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Panel coordinates become picture pixels, with the picture's origin at the top left; windows
    // outside the picture are simply clipped away.
    cairo_scale(cr, m_options.scale, m_options.scale);
    cairo_translate(cr, -origin().x, -origin().y);
    for (const PanelWindow& window : m_panel.config().windows) {
        cairo_save(cr);
        cairo_translate(cr, window.position.x, window.position.y);
        cairo_rectangle(cr, 0, 0, window.size.width, window.size.height);
        // Clipping to the window and painting fills exactly the window's rectangle.
        cairo_clip(cr);
        cairo_set_source_rgb(cr, window.background.r / 255.0, window.background.g / 255.0, window.background.b / 255.0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

// The mouse list as it stands, with --hotspots: drawn again when it changes.
void PanelRenderer::read_hotspots(GaugeLayers& layers, const Placement& placement)
{
    // Cleared first, so that without --hotspots, or for an uninstalled gauge, the string stays
    // empty and compares equal every frame.
    layers.hotspots.clear();
    const MouseRectList* list = placement.installed ? placement.mouse_list() : nullptr;
    if (m_options.hotspots && list != nullptr) {
        // The raw bytes of each entry's kind, box and cursor, followed by the parent size, are
        // compared byte for byte with the last drawn string; a list with no end marker is cut off
        // at max_list_entries.
        for (size_t i = 0; i < max_list_entries && list[i].kind != MouseRectKind::EndOfList; ++i) {
            layers.hotspots.append(reinterpret_cast<const char*>(&list[i].kind), sizeof list[i].kind);
            layers.hotspots.append(reinterpret_cast<const char*>(&list[i].box), sizeof list[i].box);
            layers.hotspots.append(reinterpret_cast<const char*>(&list[i].cursor), sizeof list[i].cursor);
        }
        layers.hotspots.append(reinterpret_cast<const char*>(&placement.mouse_parent_size), sizeof placement.mouse_parent_size);
    }
}

Result<cairo_surface_t*> PanelRenderer::draw()
{
    // A draw with no picture yet is the first; when start fails the picture is dropped, so the
    // next draw runs start again.
    const bool starting = m_picture == nullptr;
    if (starting) {
        if (Status started = start(); !started) {
            m_picture.reset();
            return started.error();
        }
    }
    // Where the picture must be drawn again: around each element that changed, as it
    // was and as it is now, or a gauge's whole box when its face layer changed.
    std::vector<size_t> changed;
    std::vector<PixelBox> regions;
    // The looks read below come from m_list after this update.
    m_list.update(m_panel, m_options.window);
    for (size_t g = 0; g < m_layers.size(); ++g) {
        GaugeLayers& layers = m_layers[g];
        if (!shows(g))
            continue;
        const std::vector<ElementLook>& looks = this->looks(g);
        // The leading elements that never move: the face and the icons over it.
        layers.still_count = 0;
        while (layers.still_count < looks.size() && (looks[layers.still_count].kind == ElementKind::StaticImage ||
                                                     looks[layers.still_count].kind == ElementKind::Icon))
            ++layers.still_count;
        read_hotspots(layers, *m_panel.gauges()[g].placement);
        // A gauge already drawn whose looks and mouse list are unchanged adds no region.
        if (!m_redraw_all && layers.drawn && looks == layers.drawn_looks && layers.hotspots == layers.drawn_hotspots)
            continue;
        changed.push_back(g);
        const size_t still = layers.still_count;
        // The whole box is redrawn when everything is, on a first draw, on a hotspot change, when
        // the element count changes, when there is no still layer, or when the leading looks
        // differ from the layer's; otherwise only moving elements changed.
        const bool whole = m_redraw_all || !layers.drawn || layers.hotspots != layers.drawn_hotspots ||
                           looks.size() != layers.drawn_looks.size() || layers.still == nullptr ||
                           layers.still_looks.size() != still ||
                           !std::equal(layers.still_looks.begin(), layers.still_looks.end(), looks.begin());
        if (whole) {
            regions.push_back(layers.device);
            continue;
        }
        // Each changed moving element adds the union of its old and new footprints, clipped to the
        // box: a needle moving from {10,10,4,20} to {12,10,4,20} gives {10,10,6,20}.
        for (size_t index = still; index < looks.size(); ++index) {
            if (looks[index] == layers.drawn_looks[index])
                continue;
            const auto before = look_footprint(layers.drawn_looks[index], layers.face_to_device);
            const auto now = look_footprint(looks[index], layers.face_to_device);
            // An element whose footprint cannot be worked out costs the whole box, and there is no
            // point looking further in this gauge.
            if (!before || !now) {
                regions.push_back(layers.device);
                break;
            }
            const PixelBox within = intersection(bounding(before.value(), now.value()), layers.device);
            if (within.width > 0 && within.height > 0)
                regions.push_back(within);
        }
    }
    m_redraw_all = false;

    // A region gets the background again and every gauge that reaches into it, in
    // panel order, so that gauges that overlap stay in their order.
    cairo_t* cr = m_context.get();
    // This counts gauges that changed, not gauges repainted only because they reach a region.
    m_gauges_drawn = changed.size();
    for (PixelBox& region : regions)
        region = grown(region);
    merge_overlapping(regions);
    m_changed_boxes = regions;
    // start painted the whole background, so the first draw reports one whole box in place of its
    // regions.
    if (starting) {
        const PixelSize size = scaled_size(m_panel.size(), m_options.scale);
        m_changed_boxes.assign(1, PixelBox{0, 0, size.width, size.height});
    }
    // Within each region, every gauge whose box meets it is repainted, background first.
    for (const PixelBox& region : regions) {
        std::vector<size_t> reached;
        for (size_t other = 0; other < m_layers.size(); ++other) {
            const PixelBox overlap = intersection(m_layers[other].device, region);
            if (overlap.width > 0 && overlap.height > 0)
                reached.push_back(other);
        }
        cairo_save(cr);
        cairo_rectangle(cr, region.x, region.y, region.width, region.height);
        cairo_clip(cr);
        // A gauge alone brings its window's colour in its still layer.
        if (reached.size() != 1 || !m_layers[reached.front()].alone) {
            paint_background(cr);
        }
        Status drawn = done();
        for (size_t other : reached) {
            // The first gauge that fails stops this region; the clip is restored before returning.
            if (drawn = draw_gauge(cr, other); !drawn)
                break;
        }
        cairo_restore(cr);
        // Marking the changed gauges not drawn makes the next draw repaint their whole boxes.
        if (!drawn) {
            for (size_t g : changed)
                m_layers[g].drawn = false;
            return drawn.error();
        }
    }
    // What was drawn is recorded only once every region has succeeded.
    for (size_t g : changed) {
        GaugeLayers& layers = m_layers[g];
        layers.drawn_looks = looks(g);
        layers.drawn_hotspots = layers.hotspots;
        layers.drawn = true;
    }
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return Error{std::string("drawing the panel failed: ") + cairo_status_to_string(cairo_status(cr))};
    // A flush lets a caller read the surface's data and see every pixel drawn.
    cairo_surface_flush(m_picture.get());
    return m_picture.get();
}

// Regions that overlap are drawn as one, their bounding box grown again, so that no
// pixel is drawn twice in a frame: with every element of a gauge moving, its regions
// become the gauge's box, drawn once.
void PanelRenderer::merge_overlapping(std::vector<PixelBox>& regions) const
{
    // A merge replaces the pair with one box at the lower index and erases the higher one, so each
    // merge removes one region.
    for (size_t i = 0; i < regions.size();) {
        bool merged = false;
        for (size_t j = 0; j < regions.size() && !merged; ++j) {
            const PixelBox overlap = intersection(regions[i], regions[j]);
            if (j == i || overlap.width <= 0 || overlap.height <= 0)
                continue;
            // The merged box is grown again, since it may now cut elements that neither part cut.
            regions[std::min(i, j)] = grown(bounding(regions[i], regions[j]));
            regions.erase(regions.begin() + static_cast<ptrdiff_t>(std::max(i, j)));
            merged = true;
        }
        // A merged region may reach others it did not: look again from the start.
        i = merged ? 0 : i + 1;
    }
}

// Cairo cuts a shape at the edge of the clip before it smooths the shape's edges, so
// a pixel's share of a shape cut there may differ by a step from its share of the
// whole shape. A region therefore grows until no element it reaches is cut by its
// edge (only by its gauge's box, as when the whole gauge is drawn), and to hold every
// gauge it reaches when it reaches more than one.
PixelBox PanelRenderer::grown(PixelBox region) const
{
    auto reaches = [](const PixelBox& a, const PixelBox& b) {
        const PixelBox overlap = intersection(a, b);
        return overlap.width > 0 && overlap.height > 0;
    };
    auto holds = [](const PixelBox& outer, const PixelBox& inner) {
        return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.width <= outer.x + outer.width &&
               inner.y + inner.height <= outer.y + outer.height;
    };
    // Growing is repeated until a pass changes nothing, since a larger region can reach another
    // element or gauge.
    for (bool grew = true; grew;) {
        grew = false;
        size_t reached = 0;
        PixelBox all = region;
        for (size_t g = 0; g < m_layers.size(); ++g) {
            const GaugeLayers& layers = m_layers[g];
            if (!reaches(layers.device, region))
                continue;
            ++reached;
            all = bounding(all, layers.device);
            std::vector<PixelBox> shapes;
            // With --hotspots the outlines may lie anywhere in the box, so the whole box counts as
            // one shape.
            if (m_options.hotspots)
                shapes.push_back(layers.device);
            const std::vector<ElementLook>& looks = this->looks(g);
            for (size_t index = layers.still_count; index < looks.size(); ++index) {
                // A hidden element draws nothing, so no edge can cut it.
                if (!looks[index].shown)
                    continue;
                const auto footprint = look_footprint(looks[index], layers.face_to_device);
                // An element with no known footprint counts as the whole box.
                shapes.push_back(footprint ? intersection(footprint.value(), layers.device) : layers.device);
            }
            for (const PixelBox& shape : shapes) {
                if (reaches(shape, region) && !holds(region, shape)) {
                    region = bounding(region, shape);
                    grew = true;
                }
            }
        }
        // A region reaching more than one gauge takes the box around all of them, so that their
        // order is kept over every pixel they share.
        if (reached > 1 && !holds(region, all)) {
            region = all;
            grew = true;
        }
    }
    return region;
}

namespace {

template <typename Field>
void append_field(std::string& key, const Field& field)
{
    // Fields are appended as raw bytes, so keys match only when every value has the same bit
    // pattern.
    key.append(reinterpret_cast<const char*>(&field), sizeof field);
}

} // namespace

// Everything a still layer's pixels depend on: its looks, its size, where the face
// lies on it and what lies under the face. Gauges placed alike share one layer.
std::string PanelRenderer::still_layer_key(size_t gauge_index) const
{
    const GaugeLayers& layers = m_layers[gauge_index];
    std::string key;
    // Each leading element's placement, visibility, kind, image and keying go into the key.
    for (size_t index = 0; index < layers.still_count; ++index) {
        const ElementLook& look = looks(gauge_index)[index];
        for (double value : {look.at_x, look.at_y, look.degrees, look.scale_x, look.scale_y, look.centre_x, look.centre_y})
            append_field(key, value);
        append_field(key, look.shown);
        append_field(key, look.kind);
        append_field(key, look.image_serial);
        append_field(key, look.keyed);
    }
    const cairo_matrix_t& face = layers.face_to_device;
    // The translation is taken relative to the box's corner, so two gauges placed alike with the
    // same sub-pixel offset share a key: x0 105.5 at box x 105 and x0 205.5 at box x 205 both give
    // 0.5.
    for (double value : {face.xx, face.yx, face.xy, face.yy, face.x0 - layers.device.x, face.y0 - layers.device.y})
        append_field(key, value);
    append_field(key, layers.device.width);
    append_field(key, layers.device.height);
    append_field(key, layers.alone);
    // The window colour matters only to an alone layer, which holds it under the face.
    if (layers.alone) {
        const PanelWindow& window = m_panel.config().windows[m_panel.gauges()[gauge_index].window];
        append_field(key, window.background);
    }
    return key;
}

Status PanelRenderer::draw_still_layer(size_t gauge_index, const Placement& placement)
{
    GaugeLayers& layers = m_layers[gauge_index];
    const std::vector<ElementLook>& looks = this->looks(gauge_index);
    const PixelBox& device = layers.device;
    // Dropping this gauge's reference first lets the erase below remove its old layer when no
    // other gauge holds it; the map keeps one reference, so a count of one means only the map
    // holds it.
    layers.still.reset();
    // Layers no gauge holds any more go.
    std::erase_if(m_shared_still, [](const auto& entry) { return cairo_surface_get_reference_count(entry.second.get()) <= 1; });
    std::string key = still_layer_key(gauge_index);
    if (auto found = m_shared_still.find(key); found != m_shared_still.end()) {
        // A match is shared by taking another reference to it, with no drawing.
        layers.still.reset(cairo_surface_reference(found->second.get()));
        layers.still_looks.assign(looks.begin(), looks.begin() + static_cast<ptrdiff_t>(layers.still_count));
        return done();
    }
    // A gauge alone paints its window's colour over the whole layer first.
    const int layer_width = std::max(1, device.width);
    // At least one pixel each way, so that the surface size is never zero.
    const int layer_height = std::max(1, device.height);
    // An alone layer is painted whole with the window colour below, while
    // cairo_image_surface_create starts every other layer fully transparent.
    layers.still = layers.alone ? image_surface_to_overwrite(CAIRO_FORMAT_ARGB32, layer_width, layer_height)
                                : SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layer_width, layer_height));
    if (cairo_surface_status(layers.still.get()) != CAIRO_STATUS_SUCCESS) {
        layers.still.reset();
        return Error{placement.gauge_name() + ": cannot make its " + std::to_string(device.width) + " x " +
                     std::to_string(device.height) + " face layer"};
    }
    ContextPtr context = make_context(layers.still.get());
    if (layers.alone) {
        const PanelWindow& window = m_panel.config().windows[m_panel.gauges()[gauge_index].window];
        cairo_set_source_rgb(context.get(), window.background.r / 255.0, window.background.g / 255.0,
                             window.background.b / 255.0);
        cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(context.get());
        cairo_set_operator(context.get(), CAIRO_OPERATOR_OVER);
    }
    // Layer pixel (0, 0) is the box's corner on the picture, and the face transform then applies
    // on top of that.
    cairo_translate(context.get(), -device.x, -device.y);
    cairo_transform(context.get(), &layers.face_to_device);
    for (size_t index = 0; index < layers.still_count; ++index) {
        if (!looks[index].shown)
            continue;
        if (Status drawn = m_gauges.draw_look(context.get(), placement, index, looks[index]); !drawn) {
            layers.still.reset();
            return drawn;
        }
    }
    cairo_surface_flush(layers.still.get());
    // The bitmaps only the layer shows are not drawn again until it is.
    for (size_t index = 0; index < layers.still_count; ++index) {
        const LoadedImage* image = looks[index].image;
        // A bitmap that a moving element also shows keeps its scaled surfaces.
        const bool moves_too = std::any_of(looks.begin() + static_cast<ptrdiff_t>(layers.still_count), looks.end(),
                                           [&](const ElementLook& look) { return look.image == image; });
        if (image != nullptr && !moves_too)
            m_gauges.forget_surfaces(*image);
    }
    layers.still_looks.assign(looks.begin(), looks.begin() + static_cast<ptrdiff_t>(layers.still_count));
    // The map takes its own reference, which is how the count test above tells a layer no gauge
    // holds.
    m_shared_still.emplace(std::move(key), SurfacePtr(cairo_surface_reference(layers.still.get())));
    return done();
}

Status PanelRenderer::draw_gauge(cairo_t* cr, size_t gauge_index)
{
    const PanelGauge& gauge = m_panel.gauges()[gauge_index];
    const Placement& placement = *gauge.placement;
    GaugeLayers& layers = m_layers[gauge_index];
    const std::vector<ElementLook>& looks = this->looks(gauge_index);
    // This is the same test as draw's, so a layer is redrawn exactly when its leading looks differ
    // from what it shows.
    const bool still_changed = layers.still == nullptr || layers.still_looks.size() != layers.still_count ||
                               !std::equal(layers.still_looks.begin(), layers.still_looks.end(), looks.begin());
    if (still_changed)
        TRY(draw_still_layer(gauge_index, placement));

    const PanelWindow& window = m_panel.config().windows[gauge.window];
    const double scale = m_options.scale;
    cairo_save(cr);
    // A box that is not alone may reach past its window, so the window clips it as well.
    if (!layers.alone) {
        cairo_rectangle(cr, scale * (window.position.x - origin().x), scale * (window.position.y - origin().y),
                        scale * window.size.width, scale * window.size.height);
        cairo_clip(cr);
    }
    cairo_rectangle(cr, layers.device.x, layers.device.y, layers.device.width, layers.device.height);
    cairo_clip(cr);
    // The layer is placed at the box's corner; for an alone gauge SOURCE copies its pixels, window
    // colour included, over whatever lay there.
    cairo_set_source_surface(cr, layers.still.get(), layers.device.x, layers.device.y);
    if (layers.alone)
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    // Moving elements and hotspots blend with OVER.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    Status drawn = done();
    // Drawing stops at the first element that fails.
    for (size_t index = layers.still_count; index < looks.size() && drawn.ok(); ++index) {
        if (looks[index].shown)
            drawn = m_gauges.draw_element_on_device(cr, placement, index, looks[index], layers.face_to_device);
    }
    if (drawn.ok() && m_options.hotspots) {
        // Hotspot rectangles are in face coordinates, so the face transform is applied to the
        // context.
        cairo_transform(cr, &layers.face_to_device);
        drawn = draw_hotspots(cr, placement);
    }
    cairo_restore(cr);
    return drawn;
}

Status PanelRenderer::draw_hotspots(cairo_t* cr, const Placement& placement)
{
    const MouseRectList* list = placement.installed ? placement.mouse_list() : nullptr;
    if (list == nullptr)
        return done();
    auto label = TRY(m_fonts.face(label_font_file()));

    // Lines and marks keep their size on the page whatever the gauge's scale.
    double unit_x = 1.0;
    double unit_y = 0.0;
    // One device pixel measured in user space: with a face scaled by 2, unit is 0.5 and a 1.5-unit
    // line is 1.5 picture pixels wide.
    cairo_device_to_user_distance(cr, &unit_x, &unit_y);
    const double unit = std::hypot(unit_x, unit_y);
    cairo_set_line_width(cr, 1.5 * unit);

    for (size_t i = 0; i < max_list_entries && list[i].kind != MouseRectKind::EndOfList; ++i) {
        const MouseRectList& record = list[i];
        PixelBox box = record.box;
        // A zero-sized parent takes the placement's mouse parent size, except where is_700 holds.
        if (record.kind == MouseRectKind::Parent && box.width == 0 && box.height == 0 && !placement.is_700())
            box = {0, 0, placement.mouse_parent_size.width, placement.mouse_parent_size.height};
        if (box.width <= 0 || box.height <= 0)
            continue;
        if (record.kind == MouseRectKind::Parent) {
            // The gauge's whole mouse area: dashed, so the clickable children stand out.
            const double dash = 4.0 * unit;
            cairo_set_dash(cr, &dash, 1, 0);
            cairo_set_source_rgba(cr, 1.0, 1.0, 0.3, 0.8);
            // Insetting by half a face pixel and shrinking by one keeps the stroke inside the box.
            cairo_rectangle(cr, box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1);
            cairo_stroke(cr);
            // Dashes are turned off again so that the child outlines are solid.
            cairo_set_dash(cr, nullptr, 0, 0);
            continue;
        }
        // Only parent and child entries are drawn; any other kind is skipped.
        if (record.kind != MouseRectKind::Child)
            continue;
        const Rgb colour = cursor_colour(record.cursor);
        cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, 0.25);
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        cairo_rectangle(cr, box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1);
        cairo_stroke(cr);
        // The mark is 60% of the box's shorter side, capped at 14 device pixels: a 20 x 10 box at
        // unit 1 gives 6.
        const double mark = std::min(std::min(box.width, box.height) * 0.6, 14.0 * unit);
        cairo_set_line_width(cr, 2.5 * unit);
        draw_cursor_mark(cr, label, box.x + box.width / 2.0, box.y + box.height / 2.0, mark, record.cursor);
        cairo_set_line_width(cr, 1.5 * unit);
    }
    return done();
}
