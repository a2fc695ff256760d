// The served panel's parts that stand alone: which tiles changed and the boxes sent
// for them, the frame message, the access token and the listening address.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>

#include "access_token.h"
#include "bytes.h"
#include "picture_changes.h"

namespace {

SurfacePtr grey_picture(int width, int height)
{
    SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_t* cr = cairo_create(picture.get());
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    return picture;
}

void set_pixel(cairo_surface_t* picture, int x, int y, uint32_t colour)
{
    cairo_surface_flush(picture);
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(picture) +
                                            y * cairo_image_surface_get_stride(picture));
    row[x] = colour;
    cairo_surface_mark_dirty(picture);
}

std::string text_of(const std::vector<PixelBox>& boxes)
{
    std::string text;
    for (const PixelBox& box : boxes)
        text += std::to_string(box.x) + "," + std::to_string(box.y) + " " + std::to_string(box.width) + "x" +
                std::to_string(box.height) + ";";
    return text;
}

TEST(PictureChanges, TheFirstPictureChangesAllThenOnlyTheTilesThatDiffer)
{
    SurfacePtr picture = grey_picture(40, 20); // tiles of 16: 3 columns (the last 8 wide), 2 rows (the last 4 high)
    PictureChanges changes;
    EXPECT_EQ(text_of(changes.update(picture.get()).boxes()), "0,0 40x20;");
    EXPECT_TRUE(changes.update(picture.get()).empty());

    set_pixel(picture.get(), 39, 19, 0x00ff0000);
    EXPECT_EQ(text_of(changes.update(picture.get()).boxes()), "32,16 8x4;");
    // The undefined top byte of an RGB24 pixel is no change.
    set_pixel(picture.get(), 39, 19, 0xffff0000);
    EXPECT_TRUE(changes.update(picture.get()).empty());

    // A picture of another size is new throughout.
    SurfacePtr larger = grey_picture(41, 20);
    EXPECT_EQ(text_of(changes.update(larger.get()).boxes()), "0,0 41x20;");
}

TEST(ChangedTiles, MarkedTilesBecomeRowRunsJoinedDownward)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> tiles; // column, row
        size_t max_boxes;
        const char* boxes;
    };
    const Case cases[] = {
        {"nothing", {}, 48, ""},
        {"one tile", {{1, 1}}, 48, "16,16 16x16;"},
        {"a run along a row", {{0, 0}, {1, 0}, {2, 0}}, 48, "0,0 48x16;"},
        {"a block", {{1, 0}, {2, 0}, {1, 1}, {2, 1}}, 48, "16,0 32x32;"},
        // Runs of different extent stay apart: the first row's, then the second's.
        {"a step", {{0, 0}, {0, 1}, {1, 1}}, 48, "0,0 16x16;0,16 32x16;"},
        {"two apart in a row", {{0, 2}, {3, 2}}, 48, "0,32 16x16;48,32 16x16;"},
        {"too many boxes become one", {{0, 0}, {2, 1}, {4, 3}}, 2, "0,0 80x50;"},
        {"cut to the picture", {{6, 3}}, 48, "96,48 4x2;"},
    };
    for (const Case& c : cases) {
        ChangedTiles tiles({100, 50}); // 7 x 4 tiles
        for (auto [column, row] : c.tiles)
            tiles.mark(column, row);
        EXPECT_EQ(text_of(tiles.boxes(c.max_boxes)), c.boxes) << c.name;
    }
}

TEST(ChangedTiles, AddingCollectsChangesUntilSentAndANewSizeMarksAll)
{
    ChangedTiles pending({64, 64});
    ChangedTiles first({64, 64});
    first.mark(0, 0);
    ChangedTiles second({64, 64});
    second.mark(3, 3);
    pending.add(first);
    pending.add(second);
    EXPECT_EQ(text_of(pending.boxes()), "0,0 16x16;48,48 16x16;");
    pending.clear();
    EXPECT_TRUE(pending.empty());

    ChangedTiles resized({32, 16});
    pending.add(resized);
    EXPECT_EQ(text_of(pending.boxes()), "0,0 32x16;");
}

std::span<const uint8_t> byte_view(const std::string& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// The PNG of a box reads back as that part of the picture.
TEST(FrameMessage, HoldsEachBoxAsAPngOfThoseMessagePixels)
{
    SurfacePtr picture = grey_picture(40, 30);
    set_pixel(picture.get(), 20, 17, 0x00123456);
    auto message = frame_message(70000, picture.get(), {{0, 0, 40, 30}, {16, 16, 8, 4}});
    ASSERT_TRUE(message.ok()) << message.error().message;
    const std::string& bytes = message.value();
    const std::span<const uint8_t> fields = byte_view(bytes);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(read_le16(fields, 2), 2u);
    EXPECT_EQ(read_le32(fields, 4), 70000u);
    EXPECT_EQ(read_le16(fields, 8), 40u);
    EXPECT_EQ(read_le16(fields, 10), 30u);
    size_t at = 12;
    const size_t first_length = read_le32(fields, at + 8);
    at += 12 + first_length;
    EXPECT_EQ(read_le16(fields, at), 16u);
    EXPECT_EQ(read_le16(fields, at + 2), 16u);
    EXPECT_EQ(read_le16(fields, at + 4), 8u);
    EXPECT_EQ(read_le16(fields, at + 6), 4u);
    const size_t length = read_le32(fields, at + 8);
    ASSERT_EQ(at + 12 + length, bytes.size());

    struct Reading {
        const std::string* bytes;
        size_t at;
        size_t end;
    } reading{&bytes, at + 12, at + 12 + length};
    cairo_surface_t* box = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int size) {
            auto* r = static_cast<Reading*>(closure);
            if (r->at + size > r->end)
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes->data() + r->at, size);
            r->at += size;
            return CAIRO_STATUS_SUCCESS;
        },
        &reading);
    ASSERT_EQ(cairo_surface_status(box), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(box), 8);
    ASSERT_EQ(cairo_image_surface_get_height(box), 4);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(box) +
                                                        1 * cairo_image_surface_get_stride(box));
    EXPECT_EQ(row[4] & 0xffffff, 0x123456u);
    EXPECT_EQ(row[3] & 0xffffff, 0x808080u);
    cairo_surface_destroy(box);

    EXPECT_FALSE(frame_message(1, picture.get(), {{36, 0, 8, 8}}).ok()) << "a box past the edge";
}

TEST(AccessToken, IsRandomHexAndMatchesOnlyItself)
{
    auto first = make_access_token();
    auto second = make_access_token();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.value().size(), 32u);
    EXPECT_EQ(first.value().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first.value(), second.value());

    const std::string& token = first.value();
    EXPECT_TRUE(token_matches(token, token));
    for (const std::string& other : {std::string(), token.substr(0, 31), token + "0", second.value(),
                                     token.substr(0, 31) + (token.back() == 'a' ? "b" : "a")})
        EXPECT_FALSE(token_matches(other, token)) << other;
}

} // namespace
