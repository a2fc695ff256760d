// A decoded bitmap as the host hangs it on an element.
#pragma once

#include <cstddef>
#include <optional>

#include "bitmap.h"
#include "bmp.h"
#include "records.h"

// What the host hangs on an element's host image reference. The module reads only
// `record` (its size), which opens the structure. A bitmap's pixels are decoded from
// the module's resource when first needed, so that one no frame draws costs nothing.
struct LoadedImage {
    HostImage record;
    // Size, depth and serial from the start; the pixels only once decoded() made them,
    // or from the start for an image made with them.
    mutable Image image;
    // The checked resource the pixels come from, inside the module's file.
    std::optional<BitmapLayout> source;

    // The image with its pixels.
    const Image& decoded() const
    {
        if (image.pixels.empty() && source.has_value())
            image.pixels = decode_bitmap(*source).pixels;
        return image;
    }
};
static_assert(offsetof(LoadedImage, record) == 0);
