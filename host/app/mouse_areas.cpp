/*
 * Maps pointer positions on a drawn panel to gauges and to the mouse rectangles each gauge lists,
 * and puts those rectangles into words as tooltips. gauge_at turns a panel point into a gauge's
 * face point. mouse_spot_at and mouse_spots walk the gauge's list through for_each_child, which
 * pairs each child rectangle with the latest parent record before it. wheel_click_point turns a
 * wheel turn into a press on the nearest matching rectangle. The tooltip functions choose between
 * host help texts, per-gauge words and generic cursor words.
 */
#include "mouse_areas.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

// Lists longer than this are not read further, as the host's hit test does.
constexpr size_t max_mouse_records = 256;

// Half-open: a box at x 10 with width 5 holds x 10 to 14, not 15.
bool contains(const PixelBox& box, PixelPoint point)
{
    return point.x >= box.x && point.y >= box.y && point.x < box.x + box.width && point.y < box.y + box.height;
}

// Squared distance from a point to the nearest pixel of a box (0 inside).
int64_t distance_squared(const PixelBox& box, PixelPoint point)
{
    // The last pixel is x + width - 1, so for that box a point at x 17 gives dx = max(-7, 0, 3) =
    // 3; 64-bit math keeps the sums and squares from overflowing.
    const int64_t dx = std::max<int64_t>({int64_t{box.x} - point.x, 0, int64_t{point.x} - (int64_t{box.x} + box.width - 1)});
    const int64_t dy = std::max<int64_t>({int64_t{box.y} - point.y, 0, int64_t{point.y} - (int64_t{box.y} + box.height - 1)});
    return dx * dx + dy * dy;
}

// Calls `visit(parent, child)` for every child rectangle in list order.
template <class Visit>
void for_each_child(const Placement& placement, Visit visit)
{
    const MouseRectList* list = placement.installed ? placement.mouse_list() : nullptr;
    if (list == nullptr)
        return;
    const MouseRectList* parent = nullptr;
    // A child met before any parent record gets a null parent; a false return from visit stops the
    // walk.
    for (size_t i = 0; i < max_mouse_records && list[i].kind != MouseRectKind::EndOfList; ++i) {
        if (list[i].kind == MouseRectKind::Parent)
            parent = &list[i];
        else if (list[i].kind == MouseRectKind::Child && !visit(parent, &list[i]))
            return;
    }
}

} // namespace

std::optional<std::pair<Placement*, PixelPoint>> gauge_at(const Panel& panel, double x, double y)
{
    const std::vector<PanelGauge>& gauges = panel.gauges();
    // Walked from the back, so where gauges overlap, the later one in the list, the topmost, wins.
    for (auto gauge = gauges.rbegin(); gauge != gauges.rend(); ++gauge) {
        const PanelWindow& window = panel.config().windows[gauge->window];
        const double gx = x - window.position.x - gauge->box.x;
        const double gy = y - window.position.y - gauge->box.y;
        if (gx < 0 || gy < 0 || gx >= gauge->box.width || gy >= gauge->box.height)
            continue;
        // The offset within the box is scaled to the face's own pixels: with a box 100 wide over a
        // face 200 wide, gx 25.5 gives floor(51) = 51.
        const PixelPoint face{static_cast<int32_t>(std::floor(gx * gauge->face.width / gauge->box.width)),
                              static_cast<int32_t>(std::floor(gy * gauge->face.height / gauge->box.height))};
        return std::make_pair(gauge->placement, face);
    }
    return std::nullopt;
}

std::optional<MouseSpot> mouse_spot_at(const Placement& placement, PixelPoint point)
{
    std::optional<MouseSpot> found;
    for_each_child(placement, [&](const MouseRectList* parent, const MouseRectList* child) {
        if (!contains(child->box, point))
            return true;
        found = MouseSpot{parent, child};
        return false;
    });
    return found;
}

std::vector<MouseSpot> mouse_spots(const Placement& placement)
{
    std::vector<MouseSpot> spots;
    for_each_child(placement, [&](const MouseRectList* parent, const MouseRectList* child) {
        spots.push_back({parent, child});
        return true;
    });
    return spots;
}

std::optional<PixelPoint> wheel_click_point(const Placement& placement, PixelPoint point, bool up)
{
    const auto spot = mouse_spot_at(placement, point);
    // Only an increase or decrease area under the pointer turns into wheel clicks; any other area,
    // or none, gives no click.
    if (!spot || (spot->child->cursor != cursor_increase && spot->child->cursor != cursor_decrease))
        return std::nullopt;
    const int32_t wanted = up ? cursor_increase : cursor_decrease;
    const MouseRectList* best = nullptr;
    int64_t best_distance = 0;
    for_each_child(placement, [&](const MouseRectList* parent, const MouseRectList* child) {
        // Candidates share the spot's parent, carry the wanted cursor and take presses; the strict
        // < keeps the first in list order on a tie.
        if (parent != spot->parent || child->cursor != wanted || (child->event_mask & mouse_event_press) == 0)
            return true;
        const int64_t distance = distance_squared(child->box, point);
        if (best == nullptr || distance < best_distance) {
            best = child;
            best_distance = distance;
        }
        return true;
    });
    if (best == nullptr)
        return std::nullopt;
    // The centre, by integer division: x 10 with width 5 gives 12.
    return PixelPoint{best->box.x + best->box.width / 2, best->box.y + best->box.height / 2};
}

namespace {

// What an area of a known gauge does, in words, by its cursor code.
struct AreaWords {
    std::string_view gauge;
    int32_t cursor;
    std::string_view does;
};
// Looked up by gauge name and cursor in mouse_spot_tooltip, replacing the generic cursor words.
constexpr AreaWords area_words[] = {
    {"cdiva_nb", cursor_decrease, "course one degree down"},
    {"cdiva_nb", cursor_increase, "course one degree up"},
    {"cdiva_nb", cursor_toggle, "course digits on or off"},
    {"cdivg_nb", cursor_decrease, "course one degree down"},
    {"cdivg_nb", cursor_increase, "course one degree up"},
    {"cdivg_nb", cursor_toggle, "course digits on or off"},
    {"dirgyro", cursor_decrease, "heading card one degree down"},
    {"dirgyro", cursor_increase, "heading card one degree up"},
};

// The host's texts for help ids.
struct HelpWords {
    uint32_t help_id;
    std::string_view text;
};
constexpr HelpWords help_words[] = {
    {0xa020, "engine speed of both engines, RPM x 100"},
};

std::string_view cursor_words(int32_t cursor)
{
    switch (cursor) {
    case cursor_increase:
        return "turns it up";
    case cursor_decrease:
        return "turns it down";
    case cursor_toggle:
        return "switches it on or off";
    default:
        return "a click acts on it";
    }
}

std::string help_words_for(const Placement& placement, uint32_t help_id)
{
    for (const HelpWords& words : help_words)
        if (words.help_id == help_id)
            return placement.gauge_name() + ": " + std::string(words.text);
    // An id with no text is named by its number.
    return placement.gauge_name() + ": help text " + std::to_string(help_id);
}

} // namespace

std::string gauge_help_tooltip(const Placement& placement)
{
    const MouseRectList* list = placement.installed ? placement.mouse_list() : nullptr;
    // The first parent record with a nonzero help id speaks for the whole gauge; with none, the
    // result is an empty string.
    for (size_t i = 0; list != nullptr && i < max_mouse_records && list[i].kind != MouseRectKind::EndOfList; ++i)
        if (list[i].kind == MouseRectKind::Parent && list[i].help_id != 0)
            return help_words_for(placement, list[i].help_id);
    return {};
}

std::string mouse_spot_tooltip(const Placement& placement, const MouseSpot& spot)
{
    const std::string gauge = placement.gauge_name();
    // The parent's help text, when it has one, wins over any words for the child rectangle.
    if (spot.parent != nullptr && spot.parent->help_id != 0)
        return help_words_for(placement, spot.parent->help_id);
    if ((spot.child->event_mask & mouse_event_press) == 0)
        return gauge + ": a click does nothing here";
    std::string does(cursor_words(spot.child->cursor));
    // The loop does not stop at a match, so a later entry for the same gauge and cursor would win.
    for (const AreaWords& words : area_words)
        if (words.gauge == gauge && words.cursor == spot.child->cursor)
            does = words.does;
    // A child whose mask includes mouse_event_held gets a note that holding repeats.
    return gauge + ": " + does + ((spot.child->event_mask & mouse_event_held) != 0 ? "; hold to repeat" : "");
}
