#include "painter.h"

Result<PaintedImage> painted_rgb(const Canvas& canvas, const Flattening& flattening)
{
    if (Status drawn = canvas.status(); !drawn.ok())
        return drawn.error();
    return PaintedImage(flatten(canvas, flattening));
}
