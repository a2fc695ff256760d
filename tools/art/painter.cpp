/*
 * Checks the canvas's status, then flattens it into a 24-bit PaintedImage.
 */
#include "painter.h"

Result<PaintedImage> painted_rgb(const Canvas& canvas, const Flattening& flattening)
{
    TRY(canvas.status());
    return PaintedImage(flatten(canvas, flattening));
}
