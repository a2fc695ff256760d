/*
 * Writes and reads uncompressed Windows BMP files. `write_bmp24` and `write_bmp8` start from the
 * 54 header bytes that `headers` builds. `write_bmp8` then adds its palette. Both append the rows
 * bottom row first, padding each to the stride `row_size` gives. They pass the finished buffer to
 * `write_file_whole`, which writes it under a ".part" name and renames it over the target.
 * `read_bmp` loads a whole file and checks the signature, depth, compression, size, pixel range
 * and palette placement. It then turns the stored rows into top-row-first pixels, filling the
 * indices and palette as well for 8-bit files.
 */
#include "bmp_file.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "bytes.h"

namespace {

constexpr uint32_t file_header_size = 14;
constexpr uint32_t info_header_size = 40;
constexpr uint32_t palette_entries = 256;
constexpr int32_t pixels_per_metre = 2835; // 72 dots per inch

// Bytes in one stored row: the row's bits rounded up to whole 32-bit words. Width 3 at 24 bits
// gives (72 + 31) / 32 = 3 words, so 12 bytes. Width 5 at 8 bits gives (40 + 31) / 32 = 2 words,
// so 8 bytes.
uint32_t row_size(int width, int bits_per_pixel)
{
    return (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits_per_pixel) + 31) / 32 * 4;
}

// BITMAPFILEHEADER and BITMAPINFOHEADER of an uncompressed bottom-up bitmap.
std::vector<uint8_t> headers(int width, int height, int bits_per_pixel, uint32_t colours)
{
    // Pixels follow both headers and `colours` four-byte palette entries. That is offset 54 for a
    // 24-bit file and 54 + 1024 = 1078 for an 8-bit one.
    const uint32_t pixels_offset = file_header_size + info_header_size + colours * 4;
    const uint32_t image_size = row_size(width, bits_per_pixel) * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, pixels_offset + image_size); // file size
    put32(out, 0);                          // two reserved words
    put32(out, pixels_offset);
    put32(out, info_header_size);
    put32(out, static_cast<uint32_t>(width));
    put32(out, static_cast<uint32_t>(height)); // positive: rows run bottom-up
    put16(out, 1);                             // planes
    put16(out, static_cast<uint16_t>(bits_per_pixel));
    put32(out, 0); // BI_RGB, uncompressed
    put32(out, image_size);
    put32(out, pixels_per_metre);
    put32(out, pixels_per_metre);
    put32(out, colours); // palette entries used
    put32(out, 0);       // all of them important
    return out;
}

} // namespace

Status write_file_whole(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    // A failed write returns before the rename, so the target file is not touched.
    std::filesystem::path temporary = file;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the stream, so testing it afterwards also catches a failure in that last
        // flush.
        out.close();
        if (!out)
            return Error{temporary.string() + ": cannot write"};
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error)
        return Error{file.string() + ": cannot rename into place: " + error.message()};
    return done();
}

Status write_bmp24(const std::filesystem::path& file, const RgbImage& image)
{
    std::vector<uint8_t> bytes = headers(image.width, image.height, 24, 0);
    // Zero bytes that bring the row's 3 * width bytes up to the stride. For width 3 that is 12 - 9
    // = 3.
    const uint32_t padding = row_size(image.width, 24) - static_cast<uint32_t>(image.width) * 3;
    // The image is kept top row first, but the positive height in the header means rows are stored
    // bottom-up, so the last row goes out first.
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgb p = image.at(x, y);
            bytes.insert(bytes.end(), {p.b, p.g, p.r});
        }
        bytes.insert(bytes.end(), padding, 0);
    }
    return write_file_whole(file, bytes);
}

Status write_bmp8(const std::filesystem::path& file, const IndexedImage& image)
{
    std::vector<uint8_t> bytes = headers(image.width, image.height, 8, palette_entries);
    // `palette` always has 256 entries, matching the 256 the header declares, so the pixels start
    // at 1078 as the header says.
    for (const Rgb& colour : image.palette)
        bytes.insert(bytes.end(), {colour.b, colour.g, colour.r, 0});
    const uint32_t padding = row_size(image.width, 8) - static_cast<uint32_t>(image.width);
    for (int y = image.height - 1; y >= 0; --y) {
        // `indices` runs top row first, so this points at the first index of row `y`.
        const auto row = image.indices.begin() + static_cast<ptrdiff_t>(y) * image.width;
        bytes.insert(bytes.end(), row, row + image.width);
        bytes.insert(bytes.end(), padding, 0);
    }
    return write_file_whole(file, bytes);
}

Result<BmpFile> read_bmp(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Error{file.string() + ": cannot open"};
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string name = file.string();
    const ByteReader reader(bytes);
    // Both headers, 54 bytes, are read through one sub-reader, and every field offset below lies
    // inside them. A shorter file fails `ok()` and is refused as not a BMP.
    ByteReader header = reader.sub(0, file_header_size + info_header_size);
    if (!header.ok() || header.u8(0) != 'B' || header.u8(1) != 'M')
        return Error{name + ": not a BMP file"};
    const uint32_t pixels_offset = header.u32le(10);
    const uint32_t header_size = header.u32le(14);
    const auto width = static_cast<int32_t>(header.u32le(18));
    const auto signed_height = static_cast<int32_t>(header.u32le(22));
    const int bits = static_cast<int>(header.u16le(28));
    const uint32_t compression = header.u32le(30);
    uint32_t colours = header.u32le(46);
    if (header_size < info_header_size || compression != 0 || (bits != 8 && bits != 24))
        return Error{name + ": only uncompressed 8- and 24-bit bitmaps are read"};
    // Sizes are bounded before any use. Refusing heights below -65536 also rules out INT32_MIN, so
    // negating the height below cannot overflow.
    if (width <= 0 || signed_height == 0 || width > 65536 || signed_height > 65536 || signed_height < -65536)
        return Error{name + ": bad size " + std::to_string(width) + "x" + std::to_string(signed_height)};
    const bool bottom_up = signed_height > 0;
    const int height = bottom_up ? signed_height : -signed_height;
    const uint32_t stride = row_size(width, bits);
    // Stride times height is taken in 64 bits: 65536 rows of 196608 bytes would overflow 32 bits.
    const ByteReader pixels = reader.sub(pixels_offset, static_cast<uint64_t>(stride) * static_cast<uint64_t>(height));
    if (!pixels.ok())
        return Error{name + ": pixel data runs past the end of the file"};

    BmpFile out{bits, {width, height, {}}, {}};
    if (bits == 8) {
        // A colours-used field of 0 means the full 256-entry palette, and larger values are
        // clamped to 256.
        if (colours == 0 || colours > palette_entries)
            colours = palette_entries;
        // The sum is taken in 64 bits, so a huge header size cannot wrap below the pixel offset.
        // The palette has to end at or before the pixels.
        const uint64_t palette_at = uint64_t{file_header_size} + header_size;
        if (palette_at + colours * 4 > pixels_offset)
            return Error{name + ": palette overlaps the pixels"};
        ByteReader palette = reader.sub(palette_at, colours * 4);
        out.indexed.width = width;
        out.indexed.height = height;
        // Entries past `colours` stay black from the zero-initialised array, so an index past a
        // short palette reads as black.
        for (uint32_t i = 0; i < colours; ++i)
            out.indexed.palette[i] = {palette.u8(i * 4 + 2), palette.u8(i * 4 + 1), palette.u8(i * 4)};
    }
    const std::span<const uint8_t> rows = pixels.span();
    for (int y = 0; y < height; ++y) {
        // Output rows run from the top. In a bottom-up file of height 2, output row 0 comes from
        // stored row 1.
        const size_t row = static_cast<size_t>(bottom_up ? height - 1 - y : y) * stride;
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                const uint8_t index = rows[row + static_cast<size_t>(x)];
                out.indexed.indices.push_back(index);
                out.image.pixels.push_back(out.indexed.palette[index]);
            } else {
                const size_t at = row + static_cast<size_t>(x) * 3;
                out.image.pixels.push_back({rows[at + 2], rows[at + 1], rows[at]});
            }
        }
    }
    return out;
}
