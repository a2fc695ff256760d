// The entry point of every module's painter: paint_MODULE OUTPUT_FOLDER.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "painter.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out_dir, error);
    if (error) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], out_dir.c_str(), error.message().c_str());
        return 1;
    }
    const Status painted = paint_module_art(out_dir);
    if (!painted.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], painted.error().message.c_str());
        return 1;
    }
    return 0;
}
