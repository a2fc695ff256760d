// Decoding BITMAP resources: a BITMAPINFOHEADER, its palette and uncompressed pixels.
#include "bmp.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "bytes.h"

namespace {

using std::to_string;

// Bounds on what the host decodes before it calls a bitmap broken.
constexpr int64_t max_bitmap_dimension = 16384;
constexpr int64_t max_bitmap_pixels = 16 * 1024 * 1024;
constexpr uint32_t max_palette_colours = 256;

// BITMAPINFOHEADER, 40 bytes; the V4 (108) and V5 (124) headers open with the same
// fields, and their extra fields matter only to compressions the host refuses.
constexpr uint32_t info_header_size = 40;
constexpr uint32_t v4_header_size = 108;
constexpr uint32_t v5_header_size = 124;
constexpr size_t header_width = 4;         // biWidth, signed
constexpr size_t header_height = 8;        // biHeight, signed: positive rows run bottom-up
constexpr size_t header_planes = 12;       // biPlanes: 1
constexpr size_t header_bit_count = 14;    // biBitCount
constexpr size_t header_compression = 16; // biCompression: 0 is BI_RGB, uncompressed
constexpr size_t header_colours_used = 32; // biClrUsed: palette entries, 0 meaning all 2^bits
// The size of the picture (biSizeImage) and the resolution are not needed to decode it.

// Palette entries are RGBQUADs: blue, green, red, reserved.
constexpr size_t palette_entry_size = 4;

uint32_t rgb(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

} // namespace

Result<BitmapLayout> read_bitmap_layout(std::span<const uint8_t> data, const std::string& what)
{
    const ByteReader bytes(data);
    ByteReader size_field = bytes.sub(0, 4);
    if (!size_field.ok())
        return Error{what + ": header truncated: " + to_string(data.size()) + " of " + to_string(info_header_size) +
                     " bytes"};
    const uint32_t header_size = size_field.u32le(0);
    if (header_size != info_header_size && header_size != v4_header_size && header_size != v5_header_size)
        return Error{what + ": header size " + to_string(header_size) + " is not that of a BITMAPINFOHEADER (40, 108 or 124)"};
    ByteReader header = bytes.sub(0, header_size);
    if (!header.ok())
        return Error{what + ": header truncated: " + to_string(data.size()) + " of " + to_string(header_size) +
                     " bytes"};

    const int64_t width = static_cast<int32_t>(header.u32le(header_width));
    const int64_t signed_height = static_cast<int32_t>(header.u32le(header_height));
    const uint16_t planes = header.u16le(header_planes);
    const uint16_t bits = header.u16le(header_bit_count);
    const uint32_t compression = header.u32le(header_compression);
    const uint32_t colours_used = header.u32le(header_colours_used);
    const bool bottom_up = signed_height > 0;
    const int64_t height = std::llabs(signed_height);

    if (width < 1 || width > max_bitmap_dimension || height < 1 || height > max_bitmap_dimension)
        return Error{what + ": size " + to_string(width) + "x" + to_string(signed_height) + " is outside 1.." +
                     to_string(max_bitmap_dimension) + " pixels each way"};
    if (width * height > max_bitmap_pixels)
        return Error{what + ": size " + to_string(width) + "x" + to_string(height) + " is over the limit of " +
                     to_string(max_bitmap_pixels) + " pixels"};
    if (planes != 1)
        return Error{what + ": " + to_string(planes) + " colour planes (expected 1)"};
    if (bits != 8 && bits != 24)
        return Error{what + ": unsupported bit depth " + to_string(bits) + " (expected 8 or 24)"};
    if (compression != 0)
        return Error{what + ": unsupported compression " + to_string(compression) + " (only uncompressed BI_RGB)"};

    // An 8-bit bitmap's palette is what its pixels index; a 24-bit bitmap may carry
    // one too (as a hint for palette displays), which only moves its pixels along.
    const uint32_t palette_colours = bits == 8 && colours_used == 0 ? max_palette_colours : colours_used;
    if (palette_colours > max_palette_colours)
        return Error{what + ": palette of " + to_string(palette_colours) + " colours (at most " +
                     to_string(max_palette_colours) + ")"};
    const size_t palette_at = header_size;
    const size_t palette_size = palette_colours * palette_entry_size;
    const ByteReader palette = bytes.sub(palette_at, palette_size);
    if (!palette.ok())
        return Error{what + ": palette truncated: " + to_string(data.size() - palette_at) + " of " +
                     to_string(palette_size) + " bytes"};

    // Every row is padded to a multiple of four bytes.
    const size_t row_size = static_cast<size_t>((width * bits + 31) / 32 * 4);
    const size_t pixels_at = palette_at + palette_size;
    const size_t pixels_size = row_size * static_cast<size_t>(height);
    const ByteReader pixels = bytes.sub(pixels_at, pixels_size);
    if (!pixels.ok())
        return Error{what + ": pixel data truncated: " + to_string(data.size() - pixels_at) + " of " +
                     to_string(pixels_size) + " bytes"};

    const BitmapLayout layout{
        .width = static_cast<int32_t>(width),
        .height = static_cast<int32_t>(height),
        .bits_per_pixel = bits,
        .bottom_up = bottom_up,
        .palette = palette.span(),
        .pixels = pixels.span(),
        .row_size = row_size,
    };
    // Every index is checked here, so that decoding the rows later cannot fail.
    if (bits == 8 && palette_colours < max_palette_colours) {
        for (int32_t row = 0; row < layout.height; ++row) {
            const auto stored = layout.pixels.subspan(static_cast<size_t>(row) * row_size, static_cast<size_t>(width));
            const auto beyond = std::find_if(stored.begin(), stored.end(),
                                             [&](uint8_t index) { return index >= palette_colours; });
            if (beyond != stored.end())
                return Error{what + ": 8-bit palette index " + to_string(*beyond) + " beyond the " +
                             to_string(palette_colours) + "-colour palette"};
        }
    }
    return layout;
}

void decode_bitmap_row(const BitmapLayout& layout, int32_t y, uint32_t* out)
{
    const int32_t stored_row = layout.bottom_up ? layout.height - 1 - y : y;
    const uint8_t* row = layout.pixels.data() + static_cast<size_t>(stored_row) * layout.row_size;
    if (layout.bits_per_pixel == 24) {
        // On a little-endian machine a pixel's blue, green and red bytes and the next
        // byte, read as one word, are 0x..RRGGBB. The row's last pixel is read byte by
        // byte, since its next byte may lie past the data.
        int32_t x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; x < layout.width - 1; ++x, row += 3) {
                uint32_t word;
                std::memcpy(&word, row, sizeof word);
                out[x] = word & 0x00ffffff;
            }
        }
        for (; x < layout.width; ++x, row += 3)
            out[x] = rgb(row[2], row[1], row[0]);
        return;
    }
    const uint8_t* palette = layout.palette.data();
    for (int32_t x = 0; x < layout.width; ++x) {
        const uint8_t* entry = palette + size_t{row[x]} * palette_entry_size;
        out[x] = rgb(entry[2], entry[1], entry[0]);
    }
}

Image decode_bitmap(const BitmapLayout& layout)
{
    Image image{
        .width = layout.width,
        .height = layout.height,
        .bits_per_pixel = layout.bits_per_pixel,
    };
    image.pixels.resize(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height));
    for (int32_t y = 0; y < layout.height; ++y)
        decode_bitmap_row(layout, y, &image.pixels[static_cast<size_t>(y) * static_cast<size_t>(layout.width)]);
    return image;
}

Result<Image> decode_bitmap_resource(std::span<const uint8_t> data, const std::string& what)
{
    return decode_bitmap(TRY(read_bitmap_layout(data, what)));
}
