// Fuzzing the bitmap decoder with BITMAP resources (header, palette, pixels).
#include <cstddef>
#include <cstdint>

#include "bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto image = decode_bitmap_resource({data, size}, "fuzz bitmap");
    if (image) {
        // A decoded image holds exactly its pixels.
        if (image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height))
            __builtin_trap();
    }
    return 0;
}
