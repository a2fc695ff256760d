// Where a picture changed from one frame to the next, in square tiles, and those tiles
// as a few rectangles to send: what a browser needs to bring its copy up to date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel_host.h"
#include "result.h"
#include "surface.h"

// A set of tiles of a picture, each `tile_side` pixels square (the last row and column
// cut to the picture).
class ChangedTiles {
public:
    static constexpr int32_t tile_side = 16;

    explicit ChangedTiles(PixelSize picture = {0, 0});

    PixelSize picture() const { return m_picture; }
    bool empty() const;
    void mark_all();
    void clear();
    // Adds the tiles of another set of the same picture size.
    void add(const ChangedTiles& other);
    void mark(int32_t column, int32_t row) { m_tiles[static_cast<size_t>(row) * m_columns + column] = 1; }
    bool marked(int32_t column, int32_t row) const { return m_tiles[static_cast<size_t>(row) * m_columns + column] != 0; }
    int32_t columns() const { return m_columns; }
    int32_t rows() const { return m_rows; }

    // The marked tiles as rectangles in picture pixels, cut to the picture: runs of
    // tiles along each row, joined with the same run in the rows below. More than
    // `max_boxes` of them become the one box that holds them all.
    std::vector<PixelBox> boxes(size_t max_boxes = 48) const;

    bool operator==(const ChangedTiles&) const = default;

private:
    PixelSize m_picture;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::vector<uint8_t> m_tiles;
};

// Keeps a copy of the picture as last seen and tells which tiles differ in the next.
class PictureChanges {
public:
    // The tiles where `picture` (RGB24) differs from the last one given; the first
    // picture, or one of another size, changes every tile.
    ChangedTiles update(cairo_surface_t* picture);

private:
    PixelSize m_size = {0, 0};
    std::vector<uint32_t> m_last;
};

// One frame for a browser: boxes of the picture as PNG files, in one message.
// Little-endian: u8 1 (a frame), u8 0, u16 box count, u32 frame number, u16 picture
// width, u16 picture height; then per box u16 x, y, width, height, u32 PNG length and
// the PNG bytes.
Result<std::string> frame_message(int64_t frame, cairo_surface_t* picture, const std::vector<PixelBox>& boxes);
