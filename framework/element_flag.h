// Setting and clearing image-flag bits of the element at a chain index.
#pragma once

#include <cstdint>

#include "records.h"

// Sets `bits` in the image flags of the element `steps` along the chain from `start`.
// Changes nothing when the chain ends (or `start` is null) before that element.
void element_flag_set(Element* start, uint32_t steps, uint32_t bits);
// Clears `bits` in the image flags of that same element.
void element_flag_clear(Element* start, uint32_t steps, uint32_t bits);
