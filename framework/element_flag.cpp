#include "element_flag.h"

namespace {

// Follows the first successor `steps` times; null when the chain runs out first.
Element* element_at(Element* start, uint32_t steps)
{
    Element* current = start;
    for (uint32_t i = 0; i < steps && current != nullptr; ++i) {
        if (current->successors == nullptr)
            return nullptr;
        current = current->successors[0];
    }
    return current;
}

} // namespace

void element_flag_set(Element* start, uint32_t steps, uint32_t bits)
{
    if (Element* target = element_at(start, steps))
        target->image_flags |= bits;
}

void element_flag_clear(Element* start, uint32_t steps, uint32_t bits)
{
    if (Element* target = element_at(start, steps))
        target->image_flags &= ~bits;
}
