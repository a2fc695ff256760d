// Fuzzing the .res stream reader and the decoding of the bitmaps it finds.
#include <cstddef>
#include <cstdint>

#include "bmp.h"
#include "resource_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto entries = parse_res({data, size}, "fuzz.res");
    if (!entries)
        return 0;
    for (const auto& [id, bitmap] : bitmap_resources(*entries))
        (void)decode_bitmap_resource(bitmap, "fuzz.res bitmap");
    return 0;
}
