// A host image as a cairo surface that filters cleanly.
#pragma once

#include "image.h"
#include "surface.h"

// An ARGB32 surface of `image`. With `keyed`, pure black pixels become fully
// transparent (premultiplied zero), so that a filtered or turned bitmap blends its
// edges into what lies under it rather than into black. Without it every pixel is
// opaque.
SurfacePtr keyed_surface(const Image& image, bool keyed);

// The same of a module's bitmap, decoded straight from its resource when its pixels
// were not decoded yet.
SurfacePtr keyed_surface(const LoadedImage& image, bool keyed);
