#include "mouse_areas.h"

#include <algorithm>
#include <cmath>

namespace {

// Lists longer than this are not read further, as the host's hit test does.
constexpr size_t max_mouse_records = 256;

bool contains(const PixelBox& box, PixelPoint point)
{
    return point.x >= box.x && point.y >= box.y && point.x < box.x + box.width && point.y < box.y + box.height;
}

// Squared distance from a point to the nearest pixel of a box (0 inside).
int64_t distance_squared(const PixelBox& box, PixelPoint point)
{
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
    for (size_t i = 0; i < max_mouse_records && list[i].kind != MouseRectKind::EndOfList; ++i) {
        if (list[i].kind == MouseRectKind::Parent)
            parent = &list[i];
        else if (list[i].kind == MouseRectKind::Child && !visit(parent, &list[i]))
            return;
    }
}

} // namespace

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

std::optional<PixelPoint> wheel_click_point(const Placement& placement, PixelPoint point, bool up)
{
    const auto spot = mouse_spot_at(placement, point);
    if (!spot || (spot->child->cursor != cursor_increase && spot->child->cursor != cursor_decrease))
        return std::nullopt;
    const int32_t wanted = up ? cursor_increase : cursor_decrease;
    const MouseRectList* best = nullptr;
    int64_t best_distance = 0;
    for_each_child(placement, [&](const MouseRectList* parent, const MouseRectList* child) {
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
    return PixelPoint{best->box.x + best->box.width / 2, best->box.y + best->box.height / 2};
}

std::string mouse_spot_tooltip(const Placement& placement, const MouseSpot& spot)
{
    const std::string gauge = placement.gauge_name() + ": ";
    if (spot.parent != nullptr && spot.parent->help_id != 0)
        return gauge + "help id " + std::to_string(spot.parent->help_id);
    std::string does;
    switch (spot.child->cursor) {
    case cursor_increase:
        does = "increases";
        break;
    case cursor_decrease:
        does = "decreases";
        break;
    case cursor_toggle:
        does = "toggles";
        break;
    default:
        does = "click";
        break;
    }
    if ((spot.child->event_mask & mouse_event_press) == 0)
        return gauge + "a click does nothing";
    return gauge + does + ((spot.child->event_mask & mouse_event_held) != 0 ? ", holding repeats" : ", no repeat");
}
