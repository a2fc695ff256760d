// The entry point of every module's painter: paint_MODULE OUTPUT_FOLDER. Paints every
// bitmap of the module's list into OUTPUT_FOLDER/<id>.bmp, then writes from the same
// list bitmaps.txt (the manifest the tests read) and, last, bitmaps.rc (the resource
// lines the module's .rc file includes), which the build waits for.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "bmp_file.h"
#include "painter.h"

namespace {

// Resource ids are 16-bit ordinals; 0 names no resource.
constexpr int32_t max_resource_id = 0xffff;

// Checks the whole list before any bitmap is painted and returns the first problem it finds: an
// empty list, then, for each entry in order, its id range, a repeated id, its depth, its size and
// a missing painter.
Status check_list(std::span<const ModuleBitmap> bitmaps)
{
    if (bitmaps.empty())
        return Error{"the module's bitmap list is empty"};
    std::set<int32_t> ids;
    for (const ModuleBitmap& bitmap : bitmaps) {
        const std::string what = "bitmap " + std::to_string(bitmap.id);
        if (bitmap.id < 1 || bitmap.id > max_resource_id)
            return Error{what + ": a resource id runs from 1 to " + std::to_string(max_resource_id)};
        // insert reports false for an id already seen, so the ids 3, 7, 3 fail at the second 3.
        if (!ids.insert(bitmap.id).second)
            return Error{what + " is listed twice"};
        // 24 and 8 are the only depths write_bitmap can write.
        if (bitmap.bits_per_pixel != 24 && bitmap.bits_per_pixel != 8)
            return Error{what + ": " + std::to_string(bitmap.bits_per_pixel) + " bits per pixel (24 or 8)"};
        if (bitmap.width < 1 || bitmap.height < 1)
            return Error{what + ": no pixels"};
        if (bitmap.paint == nullptr)
            return Error{what + " has no painter"};
    }
    return done();
}

// Writes the painted image as the list says, or says how the two differ.
Status write_bitmap(const ModuleBitmap& bitmap, const PaintedImage& image, const std::filesystem::path& file)
{
    const std::string what = "bitmap " + std::to_string(bitmap.id);
    const bool indexed = std::holds_alternative<IndexedImage>(image);
    // An IndexedImage must be listed at 8 bits and an RgbImage at 24; for example, an entry listed
    // at 24 that is painted as an IndexedImage is reported as painted at 8.
    if (indexed != (bitmap.bits_per_pixel == 8))
        return Error{what + " is listed at " + std::to_string(bitmap.bits_per_pixel) + " bits per pixel but painted at " +
                     (indexed ? "8" : "24")};
    const int width = indexed ? std::get<IndexedImage>(image).width : std::get<RgbImage>(image).width;
    const int height = indexed ? std::get<IndexedImage>(image).height : std::get<RgbImage>(image).height;
    // The manifest records the listed size, so the written file must have exactly that size.
    if (width != bitmap.width || height != bitmap.height)
        return Error{what + " is listed as " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height) +
                     " pixels but painted at " + std::to_string(width) + "x" + std::to_string(height)};
    return indexed ? write_bmp8(file, std::get<IndexedImage>(image)) : write_bmp24(file, std::get<RgbImage>(image));
}

// Loads the fonts once and shares them among all painters, then paints the bitmaps in list order.
// Each bitmap's manifest and resource lines are added only after its file has been written. On the
// first failure it returns before either text file is written, so bitmaps.rc never appears for an
// incomplete set.
Status paint_all(const std::filesystem::path& out_dir)
{
    const std::span<const ModuleBitmap> bitmaps = module_bitmaps();
    TRY(check_list(bitmaps));
    DialFonts fonts = TRY(load_dial_fonts());

    std::string manifest = "# id width height bits_per_pixel: the module's bitmaps, from its bitmap list\n";
    std::string resources = "// The module's bitmaps, written by its painter from its bitmap list.\n";
    for (const ModuleBitmap& bitmap : bitmaps) {
        Result<PaintedImage> image = bitmap.paint(fonts);
        if (!image.ok())
            return Error{"bitmap " + std::to_string(bitmap.id) + ": " + image.error().message};
        // Id 12 gives the file 12.bmp and the resource line: 12 BITMAP "12.bmp".
        const std::string file = std::to_string(bitmap.id) + ".bmp";
        TRY(write_bitmap(bitmap, image.value(), out_dir / file));
        manifest += std::to_string(bitmap.id) + " " + std::to_string(bitmap.width) + " " +
                    std::to_string(bitmap.height) + " " + std::to_string(bitmap.bits_per_pixel) + "\n";
        resources += std::to_string(bitmap.id) + " BITMAP \"" + file + "\"\n";
    }
    TRY(write_file_whole(out_dir / "bitmaps.txt", {manifest.begin(), manifest.end()}));
    // bitmaps.rc is written after the manifest, as the last file.
    return write_file_whole(out_dir / "bitmaps.rc", {resources.begin(), resources.end()});
}

} // namespace

// Exits with 2 for a wrong argument count, 1 when the folder or the painting fails, and 0 on
// success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    std::error_code error;
    // The error_code overload reports failure through `error` instead of throwing, and a folder
    // that already exists is not an error.
    std::filesystem::create_directories(out_dir, error);
    if (error) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], out_dir.c_str(), error.message().c_str());
        return 1;
    }
    const Status painted = paint_all(out_dir);
    if (!painted.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], painted.error().message.c_str());
        return 1;
    }
    return 0;
}
