// Finished pixels: a painted canvas made opaque with pure black as the undrawn key,
// and its 8-bit palettised form.
#pragma once

#include "canvas.h"
#include "colour.h"
#include "geometry.h"
#include "result.h"
#include "rgb_image.h"

// How partly covered pixels of a canvas become opaque ones. A pixel whose coverage
// is below `key_below` (or that is not covered at all) becomes the key; every other
// pixel is laid over `matte`, the colour the drawing's edge meets where it is shown.
// A matte close to the colour under the drawing keeps antialiased edges free of a
// black fringe; key_below 0.5 gives hard edges against the key instead.
struct Flattening {
    Rgb matte = {24, 24, 24};
    double key_below = 0.0;
};

// Pure black in the drawing itself becomes darkest_drawn, so the key marks only what
// is left undrawn.
RgbImage flatten(const Canvas& canvas, const Flattening& flattening);

// Reduces the image to a 255-colour palette plus the key (libimagequant, dithered).
// Key pixels map to index 0 and only they do.
Result<IndexedImage> quantize(const RgbImage& image);

// The pixels of `rect`, which lies inside the image, with the same palette.
IndexedImage crop(const IndexedImage& image, PixelRect rect);
RgbImage crop(const RgbImage& image, PixelRect rect);

// The image's colours, pixel by pixel.
RgbImage expand(const IndexedImage& image);
