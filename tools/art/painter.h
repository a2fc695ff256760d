// What each module's art.cpp defines: the one list of the module's bitmaps. The
// painter program (paint_main.cpp) paints every bitmap of the list into <id>.bmp and
// writes from the same list the module's resource lines (bitmaps.rc) and the manifest
// the tests read (bitmaps.txt).
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <variant>

#include "canvas.h"
#include "font.h"
#include "pixmap.h"
#include "result.h"

// A finished bitmap: 24-bit colour, or 8-bit palettised.
using PaintedImage = std::variant<RgbImage, IndexedImage>;

// One bitmap of a module: the resource id it is stored under, the size and depth of
// its file, and the routine that paints it.
struct ModuleBitmap {
    int32_t id;
    int width;
    int height;
    int bits_per_pixel; // 24 (an RgbImage) or 8 (an IndexedImage)
    Result<PaintedImage> (*paint)(const DialFonts& fonts);
};

// Every bitmap the module carries, in the order its resources list them.
std::span<const ModuleBitmap> module_bitmaps();

// A painted image, or the error that stopped it, as a ModuleBitmap's routine returns it.
template <class Image>
Result<PaintedImage> painted(Result<Image> image)
{
    return PaintedImage(TRY(std::move(image)));
}

// A finished canvas flattened to a 24-bit bitmap, or why cairo could not draw it.
Result<PaintedImage> painted_rgb(const Canvas& canvas, const Flattening& flattening);
