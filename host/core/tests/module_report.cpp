// A Windows program for the tests, not shipped: loads a module with the host core and
// prints its gauges and bitmaps, so that a native test can run it under Wine and check
// the Windows module file against the same module's known contents.
#include <cstdio>

#include "bmp.h"
#include "loader.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: module_report MODULE.gau\n");
        return 2;
    }
    PanelServices services{};
    auto module = LoadedModule::load(argv[1], &services);
    if (!module) {
        std::printf("error %s\n", module.error().message.c_str());
        return 1;
    }
    std::printf("module %s\n", (*module)->name().c_str());
    for (const GaugeHeader* header : (*module)->gauges())
        std::printf("gauge %s %u\n", header->name, static_cast<unsigned>(header->version));
    if ((*module)->file().import_table()[0].pointer != &services)
        std::printf("error services not stored\n");

    auto ids = (*module)->file().bitmap_ids();
    if (!ids) {
        std::printf("error %s\n", ids.error().message.c_str());
        return 1;
    }
    for (int32_t id : *ids) {
        auto data = (*module)->file().bitmap_resource(id);
        if (!data) {
            std::printf("error %s\n", data.error().message.c_str());
            continue;
        }
        auto image = decode_bitmap_resource(*data, (*module)->name() + " bitmap " + std::to_string(id));
        if (!image) {
            std::printf("error %s\n", image.error().message.c_str());
            continue;
        }
        // The size, the depth, and the pixel at (1, 1), which tells the two bitmaps' art apart.
        std::printf("bitmap %d %dx%d %d-bit %06x\n", static_cast<int>(id), image->width, image->height,
                    image->bits_per_pixel, static_cast<unsigned>(image->at(1, 1)));
    }
    auto missing = (*module)->file().bitmap_resource(102);
    std::printf("%s\n", missing ? "bitmap 102 found" : missing.error().message.c_str());
    return 0;
}
