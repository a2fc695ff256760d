/*
 * Opens a module, decodes each of its bitmaps and lays them out in rows, then draws the sheet.
 * Layout comes first because it fixes the surface size. The sheet is painted white, and each
 * bitmap is drawn at its place over a checkerboard with two lines of label below it. Any failure
 * to open, read, decode or get the label font returns the error.
 */
#include "sheet.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bmp.h"
#include "fonts.h"
#include "keyed_image.h"
#include "module_file.h"

namespace {

constexpr int32_t sheet_margin = 16;
constexpr int32_t sheet_gap = 16;
constexpr int32_t sheet_row_width = 1200; // bitmaps wrap to a new row beyond this
constexpr int32_t label_height = 34;      // two lines under each bitmap
constexpr double label_size = 12.0;
constexpr int32_t checker = 8;

struct SheetBitmap {
    int32_t id;
    Image image;
    int32_t x = 0;
    int32_t y = 0;
};

// Clips to the bitmap's box so edge squares that overrun it are cut off. It paints light grey,
// then adds every other dark square, each row starting at column row % 2, into one path filled
// once.
void fill_checkerboard(cairo_t* cr, int32_t x, int32_t y, int32_t width, int32_t height)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    for (int32_t row = 0; row * checker < height; ++row)
        for (int32_t column = row % 2; column * checker < width; column += 2)
            cairo_rectangle(cr, x + column * checker, y + row * checker, checker, checker);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace

Result<SurfacePtr> draw_bitmap_sheet(const std::filesystem::path& module_file)
{
    auto file = TRY(ModuleFile::open(module_file));
    auto ids = TRY(file->bitmap_ids());
    if (ids.empty())
        return Error{module_file.string() + ": the module carries no bitmap"};
    const std::string module_name = module_file.filename().string();

    // Rows of bitmaps, left to right, wrapping at the row width.
    std::vector<SheetBitmap> bitmaps;
    int32_t x = sheet_margin;
    int32_t y = sheet_margin;
    int32_t row_height = 0;
    int32_t sheet_width = 0;
    for (int32_t id : ids) {
        auto data = TRY(file->bitmap_resource(id));
        auto image = TRY(decode_bitmap_resource(data, module_name + " bitmap " + std::to_string(id)));
        // A cell is at least 110 wide, so a 40-wide bitmap still moves x on by 110 + 16 = 126.
        const int32_t cell_width = std::max(image.width, 110);
        // A row's first cell never wraps, so a bitmap wider than the row width sits alone on its
        // row and widens the sheet.
        if (x > sheet_margin && x + cell_width > sheet_row_width) {
            x = sheet_margin;
            y += row_height + sheet_gap;
            row_height = 0;
        }
        bitmaps.push_back({id, std::move(image), x, y});
        x += cell_width + sheet_gap;
        // Right edge of the last cell plus the margin. For one 40-wide bitmap, x becomes 142 and
        // the width is 142 - 16 + 16 = 142.
        sheet_width = std::max(sheet_width, x - sheet_gap + sheet_margin);
        row_height = std::max(row_height, bitmaps.back().image.height + label_height);
    }
    // The last row's top, plus its tallest cell and label, plus the bottom margin.
    const int32_t sheet_height = y + row_height + sheet_margin;

    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, sheet_width, sheet_height));
    // A size cairo cannot make shows only in the surface's status.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Error{module_file.string() + ": cannot make a sheet of " + std::to_string(sheet_width) + " x " +
                     std::to_string(sheet_height)};
    ContextPtr context = make_context(surface.get());
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    FontCache fonts;
    auto label_face = TRY(fonts.face(label_font_file()));
    cairo_set_font_face(cr, label_face);
    use_portable_font_options(cr);
    cairo_set_font_size(cr, label_size);

    for (const SheetBitmap& bitmap : bitmaps) {
        fill_checkerboard(cr, bitmap.x, bitmap.y, bitmap.image.width, bitmap.image.height);
        SurfacePtr pixels = keyed_surface(bitmap.image, true);
        cairo_set_source_surface(cr, pixels.get(), bitmap.x, bitmap.y);
        cairo_paint(cr);
        const std::string name = "id " + std::to_string(bitmap.id);
        const std::string size = std::to_string(bitmap.image.width) + " x " + std::to_string(bitmap.image.height) +
                                 ", " + std::to_string(bitmap.image.bits_per_pixel) + "-bit";
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Baselines 14 and 29 below the bitmap keep both lines within the 34-pixel label height.
        cairo_move_to(cr, bitmap.x, bitmap.y + bitmap.image.height + 14);
        cairo_show_text(cr, name.c_str());
        cairo_move_to(cr, bitmap.x, bitmap.y + bitmap.image.height + 29);
        cairo_show_text(cr, size.c_str());
    }
    // Flushed so that a caller reading the pixels directly sees everything cairo drew.
    cairo_surface_flush(surface.get());
    return surface;
}
