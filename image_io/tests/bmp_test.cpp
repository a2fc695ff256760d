// Decoding BITMAP resources: the two depths, both row orders, padding, and every
// refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "bmp.h"
#include "bytes.h"

namespace {

// The BITMAPINFOHEADER fields a test sets; a bigger header size pads with zeros as
// the V4 and V5 headers' extra fields.
struct Header {
    // The defaults give a plain 40-byte header with one plane, no compression and colours-used 0.
    // Width, height and depth have no defaults, so each call sets them.
    uint32_t size = 40;
    int32_t width;
    int32_t height;
    uint16_t bits;
    uint32_t colours_used = 0;
    uint16_t planes = 1;
    uint32_t compression = 0;
};

// A BITMAP resource: header, palette (0x00RRGGBB each), then the stored rows as given
// (bottom row first when the height is positive), each already padded.
std::vector<uint8_t> bitmap(const Header& header, const std::vector<uint32_t>& palette,
                            const std::vector<std::vector<uint8_t>>& stored_rows)
{
    std::vector<uint8_t> out;
    put32(out, header.size);                           // biSize
    put32(out, static_cast<uint32_t>(header.width));   // biWidth
    put32(out, static_cast<uint32_t>(header.height));  // biHeight: positive runs bottom-up
    put16(out, header.planes);                         // biPlanes
    put16(out, header.bits);                           // biBitCount
    put32(out, header.compression);                    // biCompression: 0 is BI_RGB
    put32(out, 0);                                     // biSizeImage: may be 0 for BI_RGB
    put32(out, 2835);                                  // biXPelsPerMeter: 72 dpi
    put32(out, 2835);                                  // biYPelsPerMeter
    put32(out, header.colours_used);                   // biClrUsed
    put32(out, 0);                                     // biClrImportant
    // For the core-header case this cuts the 40 bytes just written down to 12, so the data is only
    // as long as its size field says.
    out.resize(header.size);
    // The mask keeps the fourth byte of each entry zero whatever the caller passes.
    for (uint32_t colour : palette)
        put32(out, colour & 0x00ffffff); // RGBQUAD: blue, green, red, 0
    // Rows are copied as given, and no padding is added here.
    for (const auto& row : stored_rows)
        out.insert(out.end(), row.begin(), row.end());
    return out;
}

// 3x2 at 24 bits: each row 9 bytes of blue, green, red and 3 bytes of padding.
const std::vector<uint8_t> row_red_green_blue = {0, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0, 0xee, 0xee, 0xee};
// The 0xee padding is not zero, so a decoder that took padding for pixels would show it. {0, 0,
// 0xff} stored blue-green-red is pure red.
const std::vector<uint8_t> row_white_black_grey = {0xff, 0xff, 0xff, 0, 0, 0, 0x80, 0x80, 0x80, 0xee, 0xee, 0xee};
// The decoded result, top row first, whichever order the rows were stored in.
const std::vector<uint32_t> top_red_green_blue = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x000000, 0x808080};

// 5x2 at 8 bits, three colours: each row 5 indices and 3 bytes of padding.
const std::vector<uint32_t> three_colours = {0x000000, 0x123456, 0xabcdef};
// Index 0 is black, 1 is 0x123456 and 2 is 0xabcdef. The padding is again 0xee.
const std::vector<uint8_t> row_01210 = {0, 1, 2, 1, 0, 0xee, 0xee, 0xee};
const std::vector<uint8_t> row_22222 = {2, 2, 2, 2, 2, 0xee, 0xee, 0xee};
// The top row 0,1,2,1,0 maps through the palette, then five pixels of index 2.
const std::vector<uint32_t> top_01210 = {0x000000, 0x123456, 0xabcdef, 0x123456, 0x000000,
                                         0xabcdef, 0xabcdef, 0xabcdef, 0xabcdef, 0xabcdef};

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> data;
    int32_t width;
    int32_t height;
    int32_t bits;
    std::vector<uint32_t> pixels;
};

TEST(DecodeBitmap, DecodesBothDepthsInBothRowOrders)
{
    // Bottom-up cases store the white-black-grey row first because it is the bottom row, and
    // top-down cases reverse that. The V5 case pads the header to 124 bytes. In the hint case a
    // 24-bit bitmap declares two colours, and their eight bytes sit between header and pixels, so
    // the decoder must step over them to find the rows.
    const DecodeCase cases[] = {
        {"24-bit bottom-up", bitmap({.width = 3, .height = 2, .bits = 24}, {}, {row_white_black_grey, row_red_green_blue}),
         3, 2, 24, top_red_green_blue},
        {"24-bit top-down", bitmap({.width = 3, .height = -2, .bits = 24}, {}, {row_red_green_blue, row_white_black_grey}),
         3, 2, 24, top_red_green_blue},
        {"24-bit V5 header", bitmap({.size = 124, .width = 3, .height = 2, .bits = 24}, {}, {row_white_black_grey, row_red_green_blue}),
         3, 2, 24, top_red_green_blue},
        {"24-bit with a palette hint", bitmap({.width = 3, .height = 2, .bits = 24, .colours_used = 2}, {0x111111, 0x222222},
                                              {row_white_black_grey, row_red_green_blue}),
         3, 2, 24, top_red_green_blue},
        {"8-bit bottom-up", bitmap({.width = 5, .height = 2, .bits = 8, .colours_used = 3}, three_colours, {row_22222, row_01210}),
         5, 2, 8, top_01210},
        {"8-bit top-down", bitmap({.width = 5, .height = -2, .bits = 8, .colours_used = 3}, three_colours, {row_01210, row_22222}),
         5, 2, 8, top_01210},
    };
    for (const DecodeCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The name given here only prefixes error messages.
        auto image = decode_bitmap_resource(test.data, "test.gau bitmap 1");
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(image->width, test.width);
        EXPECT_EQ(image->height, test.height);
        EXPECT_EQ(image->bits_per_pixel, test.bits);
        EXPECT_EQ(image->pixels, test.pixels);
    }
}

TEST(DecodeBitmap, An8BitPaletteOfZeroColoursHasAll256)
{
    std::vector<uint32_t> palette(256, 0x000000);
    palette[255] = 0x00ff80;
    // Colours-used 0 at 8 bits means 256 entries, so index 255 has to reach the last one. The
    // single row is one index plus three bytes of padding.
    const auto data = bitmap({.width = 1, .height = 1, .bits = 8}, palette, {{255, 0, 0, 0}});
    auto image = decode_bitmap_resource(data, "test.gau bitmap 1");
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->pixels, std::vector<uint32_t>{0x00ff80});
}

struct RefusalCase {
    const char* name;
    std::vector<uint8_t> data;
    std::string message;
};

// The argument is taken by value, so the caller's vector is left as it was.
std::vector<uint8_t> without_last_byte(std::vector<uint8_t> data)
{
    data.pop_back();
    return data;
}

TEST(DecodeBitmap, RefusesMalformedBitmapsWithTheirFault)
{
    // `good_24` is 40 header bytes and two 12-byte rows, 64 bytes in all. Dropping its last byte
    // leaves 23 of the 24 pixel bytes.
    const auto good_24 = bitmap({.width = 3, .height = 2, .bits = 24}, {}, {row_white_black_grey, row_red_green_blue});
    const std::vector<uint8_t> first_20_bytes(good_24.begin(), good_24.begin() + 20);
    // The core-header case holds only 12 bytes, yet it is refused for its size field rather than
    // as truncated. In the palette case, colours-used 0 asks for 256 entries (1024 bytes) but only
    // two (8 bytes) are given. INT32_MIN keeps its sign in the message. Each side of 16384 is in
    // range, but 16384 x 16384 = 268435456 pixels is over the area limit, and that refusal needs
    // no pixel rows.
    const RefusalCase cases[] = {
        {"no bytes", {}, "header truncated: 0 of 40 bytes"},
        {"header truncated", first_20_bytes, "header truncated: 20 of 40 bytes"},
        {"core header", bitmap({.size = 12, .width = 3, .height = 2, .bits = 24}, {}, {}),
         "header size 12 is not that of a BITMAPINFOHEADER (40, 108 or 124)"},
        {"pixels truncated", without_last_byte(good_24), "pixel data truncated: 23 of 24 bytes"},
        {"pixels missing", bitmap({.width = 3, .height = 2, .bits = 24}, {}, {}), "pixel data truncated: 0 of 24 bytes"},
        {"16-bit", bitmap({.width = 2, .height = 1, .bits = 16}, {}, {{0, 0, 0, 0}}),
         "unsupported bit depth 16 (expected 8 or 24)"},
        {"32-bit", bitmap({.width = 1, .height = 1, .bits = 32}, {}, {{0, 0, 0, 0}}),
         "unsupported bit depth 32 (expected 8 or 24)"},
        {"1-bit", bitmap({.width = 1, .height = 1, .bits = 1}, {0, 0xffffff}, {{0, 0, 0, 0}}),
         "unsupported bit depth 1 (expected 8 or 24)"},
        {"RLE8", bitmap({.width = 1, .height = 1, .bits = 8, .colours_used = 1, .compression = 1}, {0}, {{0, 0, 0, 0}}),
         "unsupported compression 1 (only uncompressed BI_RGB)"},
        {"bit fields", bitmap({.width = 1, .height = 1, .bits = 24, .compression = 3}, {}, {{0, 0, 0, 0}}),
         "unsupported compression 3 (only uncompressed BI_RGB)"},
        {"two planes", bitmap({.width = 1, .height = 1, .bits = 24, .planes = 2}, {}, {{0, 0, 0, 0}}),
         "2 colour planes (expected 1)"},
        {"index beyond palette", bitmap({.width = 5, .height = 1, .bits = 8, .colours_used = 3}, three_colours, {{0, 1, 2, 200, 0, 0, 0, 0}}),
         "8-bit palette index 200 beyond the 3-colour palette"},
        {"palette truncated", bitmap({.width = 1, .height = 1, .bits = 8}, {0, 0}, {}), "palette truncated: 8 of 1024 bytes"},
        {"palette over 256", bitmap({.width = 1, .height = 1, .bits = 8, .colours_used = 257}, {}, {}),
         "palette of 257 colours (at most 256)"},
        {"zero width", bitmap({.width = 0, .height = 1, .bits = 24}, {}, {}), "size 0x1 is outside 1..16384 pixels each way"},
        {"zero height", bitmap({.width = 1, .height = 0, .bits = 24}, {}, {}), "size 1x0 is outside 1..16384 pixels each way"},
        {"negative width", bitmap({.width = -4, .height = 1, .bits = 24}, {}, {}), "size -4x1 is outside 1..16384 pixels each way"},
        {"absurd width", bitmap({.width = 100000, .height = 1, .bits = 24}, {}, {}),
         "size 100000x1 is outside 1..16384 pixels each way"},
        {"most negative height", bitmap({.width = 1, .height = INT32_MIN, .bits = 24}, {}, {}),
         "size 1x-2147483648 is outside 1..16384 pixels each way"},
        {"absurd area", bitmap({.width = 16384, .height = -16384, .bits = 8}, three_colours, {}),
         "size 16384x16384 is over the limit of 16777216 pixels"},
    };
    // Every refusal message is the resource's name, then ": ", then the fault.
    for (const RefusalCase& test : cases) {
        SCOPED_TRACE(test.name);
        auto image = decode_bitmap_resource(test.data, "vsind.gau bitmap 4096");
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().message, "vsind.gau bitmap 4096: " + test.message);
    }
}

} // namespace
