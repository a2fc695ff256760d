/*
 * Finds which 16-pixel tiles of a frame changed and turns them into a few rectangles, then packs
 * those rectangles as PNGs into one binary frame message. PictureChanges::update compares each new
 * RGB24 picture with its own copy of the last one, tile row by tile row, and returns a
 * ChangedTiles. A caller can merge several results with add, then turn them into boxes for
 * frame_message. The message reads each box straight from the picture's pixels, so the boxes must
 * lie inside that picture.
 */
#include "picture_changes.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "png_encoder.h"

// Columns and rows round up, so a 100 x 40 picture gets (100 + 15) / 16 = 7 columns and (40 + 15)
// / 16 = 3 rows, with the last ones partly outside it.
ChangedTiles::ChangedTiles(PixelSize picture)
    : m_picture(picture), m_columns((picture.width + tile_side - 1) / tile_side),
      m_rows((picture.height + tile_side - 1) / tile_side),
      m_tiles(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows), 0)
{
}

bool ChangedTiles::empty() const
{
    return std::find(m_tiles.begin(), m_tiles.end(), 1) == m_tiles.end();
}

void ChangedTiles::mark_all()
{
    std::fill(m_tiles.begin(), m_tiles.end(), 1);
}

void ChangedTiles::clear()
{
    std::fill(m_tiles.begin(), m_tiles.end(), 0);
}

void ChangedTiles::add(const ChangedTiles& other)
{
    // Sets for different picture sizes cannot be merged tile by tile, so the result takes the
    // other's size and marks everything, forcing a full resend.
    if (other.m_picture.width != m_picture.width || other.m_picture.height != m_picture.height) {
        *this = ChangedTiles(other.m_picture);
        mark_all();
        return;
    }
    for (size_t i = 0; i < m_tiles.size(); ++i)
        m_tiles[i] |= other.m_tiles[i];
}

std::vector<PixelBox> ChangedTiles::boxes(size_t max_boxes) const
{
    // Runs in tiles: first column, last column (exclusive), first row, rows so far.
    struct Run {
        int32_t from;
        int32_t to;
        int32_t row;
        int32_t rows;
    };
    std::vector<Run> done;
    std::vector<Run> open; // runs that reach the row above
    // A run carries on downward only when the row below has a run with exactly the same first and
    // last column; any other shape starts a new run. For example, columns 2 to 4 marked in rows 0
    // and 1 give one run with rows 2, while columns 2 to 5 in row 1 would close it and open
    // another.
    for (int32_t row = 0; row < m_rows; ++row) {
        std::vector<Run> next;
        for (int32_t column = 0; column < m_columns;) {
            if (!marked(column, row)) {
                ++column;
                continue;
            }
            const int32_t from = column;
            while (column < m_columns && marked(column, row))
                ++column;
            auto same = std::find_if(open.begin(), open.end(),
                                     [&](const Run& run) { return run.from == from && run.to == column; });
            if (same != open.end()) {
                ++same->rows;
                next.push_back(*same);
                open.erase(same);
            } else {
                next.push_back({from, column, row, 1});
            }
        }
        // Open runs not matched in this row cannot grow any further, so they are finished.
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(next);
    }
    // Runs still open after the last row are finished too.
    done.insert(done.end(), open.begin(), open.end());

    // The last column and row are cut to the picture. For run columns 6 to 7 in row 2 of a 100 x
    // 40 picture, x = 96 and width = min(112, 100) - 96 = 4, while y = 32 and height = min(48, 40)
    // - 32 = 8.
    const auto pixels = [&](const Run& run) {
        const int32_t x = run.from * tile_side;
        const int32_t y = run.row * tile_side;
        return PixelBox{x, y, std::min(run.to * tile_side, m_picture.width) - x,
                        std::min((run.row + run.rows) * tile_side, m_picture.height) - y};
    };
    std::vector<PixelBox> result;
    // Too many boxes would each cost a PNG header, so they become one bounding box. It starts from
    // the first run and widens to the smallest and largest column and row of all runs.
    if (done.size() > max_boxes) {
        Run all = done.front();
        int32_t last_row = all.row + all.rows;
        for (const Run& run : done) {
            all.from = std::min(all.from, run.from);
            all.to = std::max(all.to, run.to);
            last_row = std::max(last_row, run.row + run.rows);
            all.row = std::min(all.row, run.row);
        }
        all.rows = last_row - all.row;
        result.push_back(pixels(all));
        return result;
    }
    for (const Run& run : done)
        result.push_back(pixels(run));
    return result;
}

ChangedTiles PictureChanges::update(cairo_surface_t* picture)
{
    cairo_surface_flush(picture);
    const PixelSize size{cairo_image_surface_get_width(picture), cairo_image_surface_get_height(picture)};
    const int stride = cairo_image_surface_get_stride(picture);
    const uint8_t* data = cairo_image_surface_get_data(picture);
    ChangedTiles changed(size);
    const size_t row_pixels = static_cast<size_t>(size.width);
    // A new size makes the old copy useless, so the copy is reset and every tile is marked. The
    // first picture always takes this path because m_size starts at 0 x 0.
    if (size.width != m_size.width || size.height != m_size.height) {
        m_size = size;
        m_last.assign(row_pixels * static_cast<size_t>(size.height), 0);
        changed.mark_all();
    }
    // RGB24 leaves the top byte of each pixel undefined: only the colour is compared.
    for (int32_t y = 0; y < size.height; ++y) {
        // Rows are stepped by the surface's stride, which may exceed width * 4, while the stored
        // copy is packed at exactly width pixels a row.
        const auto* now = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint32_t* last = m_last.data() + static_cast<size_t>(y) * row_pixels;
        const int32_t tile_row = y / ChangedTiles::tile_side;
        for (int32_t column = 0; column < changed.columns(); ++column) {
            const int32_t x0 = column * ChangedTiles::tile_side;
            const int32_t x1 = std::min(x0 + ChangedTiles::tile_side, size.width);
            bool differs = false;
            for (int32_t x = x0; x < x1; ++x) {
                const uint32_t colour = now[x] & 0xffffffu;
                // The stored copy is updated while comparing, so the next call compares against
                // this picture.
                if (colour != last[x]) {
                    last[x] = colour;
                    differs = true;
                }
            }
            if (differs)
                changed.mark(column, tile_row);
        }
    }
    return changed;
}

namespace {

class StringSink final : public ByteSink {
public:
    explicit StringSink(std::string& out) : m_out(out) {}
    Status write(std::span<const uint8_t> bytes) override
    {
        m_out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return done();
    }

private:
    std::string& m_out;
};

} // namespace

Result<std::string> frame_message(int64_t frame, cairo_surface_t* picture, const std::vector<PixelBox>& boxes)
{
    cairo_surface_flush(picture);
    const int32_t width = cairo_image_surface_get_width(picture);
    const int32_t height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    uint8_t* data = cairo_image_surface_get_data(picture);
    // The message's fields are 16 bits wide for sizes and counts, 32 for the frame.
    if (width > 0xffff || height > 0xffff || boxes.size() > 0xffff || frame < 0 || frame > 0xffffffffLL)
        return Error{"a frame too large to send"};
    std::string message;
    // Message kind 1 (a frame) followed by a zero byte, as the header layout in the header comment
    // gives.
    message += '\x01';
    message += '\x00';
    put16(message, static_cast<uint16_t>(boxes.size()));
    put32(message, static_cast<uint32_t>(frame));
    put16(message, static_cast<uint16_t>(width));
    put16(message, static_cast<uint16_t>(height));
    for (const PixelBox& box : boxes) {
        if (box.x < 0 || box.y < 0 || box.width <= 0 || box.height <= 0 || box.x + box.width > width ||
            box.y + box.height > height)
            return Error{"a box outside the picture"};
        put16(message, static_cast<uint16_t>(box.x));
        put16(message, static_cast<uint16_t>(box.y));
        put16(message, static_cast<uint16_t>(box.width));
        put16(message, static_cast<uint16_t>(box.height));
        const size_t length_at = message.size();
        // The PNG length is not known until it is encoded, so four zero bytes hold its place and
        // are overwritten once the PNG has been appended.
        put32(message, 0);
        // The box is read in place through a surface over the picture's own rows.
        SurfacePtr part(cairo_image_surface_create_for_data(data + static_cast<size_t>(box.y) * stride + box.x * 4,
                                                            CAIRO_FORMAT_RGB24, box.width, box.height, stride));
        StringSink sink(message);
        TRY(encode_png(part.get(), sink));
        const size_t length = message.size() - length_at - 4;
        store_le(reinterpret_cast<uint8_t*>(message.data()) + length_at, length, 4);
    }
    return message;
}
