// A Windows program for the tests, not shipped: loads modules with the host core and
// prints their gauges and bitmaps, so that a native test can run it under Wine and check
// the Windows module file against the same module's known contents.
#include <algorithm>
#include <cstdio>

#include "bmp.h"
#include "loader.h"

namespace {

int report(const char* path)
{
    PanelServices services{};
    auto module = LoadedModule::load(path, &services);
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

} // namespace

// Reports each module in turn, so that one start of the program (slow under Wine)
// covers several files.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: module_report MODULE.gau...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i)
        status = std::max(status, report(argv[i]));
    return status;
}
