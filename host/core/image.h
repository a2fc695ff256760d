// A decoded bitmap as the host hangs it on an element.
#pragma once

#include <cstddef>

#include "bitmap.h"
#include "records.h"

// What the host hangs on an element's host image reference. The module reads only
// `record` (its size), which opens the structure.
struct LoadedImage {
    HostImage record;
    Image image;
};
static_assert(offsetof(LoadedImage, record) == 0);
