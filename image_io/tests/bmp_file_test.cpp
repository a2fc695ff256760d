// BMP files as the painters write them read back as written, and decode in the host
// as the painters meant them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bmp.h"
#include "bmp_file.h"
#include "bytes.h"

namespace {

// Every test writes into an "image_io_test" directory under gtest's temporary directory, which is
// created before each test.
class BmpFiles : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "image_io_test";
    void SetUp() override { std::filesystem::create_directories(dir); }
};

TEST_F(BmpFiles, TwentyFourBitReadsBackWithRowPadding)
{
    // Width 3 at 24 bits is 9 bytes a row, padded to 12, so the file is 54 header bytes plus two
    // 12-byte rows.
    RgbImage image{3, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}}};
    ASSERT_TRUE(write_bmp24(dir / "odd.bmp", image).ok());
    EXPECT_EQ(std::filesystem::file_size(dir / "odd.bmp"), 14u + 40u + 2u * 12u);
    // The rename leaves only the final file, with no ".part" file beside it.
    EXPECT_FALSE(std::filesystem::exists(dir / "odd.bmp.part"));
    const Result<BmpFile> read = read_bmp(dir / "odd.bmp");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->bits_per_pixel, 24);
    EXPECT_EQ(read->image.pixels, image.pixels);
}

TEST_F(BmpFiles, EightBitReadsBackWithItsPaletteAndRowPadding)
{
    // Width 5 at 8 bits pads each row from 5 to 8 bytes. The full 1024-byte palette is written
    // however few entries are set.
    IndexedImage indexed{5, 3, {}, {0, 1, 2, 3, 255, 255, 3, 2, 1, 0, 1, 1, 0, 2, 2}};
    indexed.palette[1] = {10, 20, 30};
    indexed.palette[2] = {200, 100, 50};
    indexed.palette[3] = {1, 1, 1};
    indexed.palette[255] = {255, 254, 253};
    ASSERT_TRUE(write_bmp8(dir / "indexed.bmp", indexed).ok());
    EXPECT_EQ(std::filesystem::file_size(dir / "indexed.bmp"), 14u + 40u + 1024u + 3u * 8u);
    const Result<BmpFile> read = read_bmp(dir / "indexed.bmp");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->bits_per_pixel, 8);
    EXPECT_EQ(read->indexed.indices, indexed.indices);
    // Entries left unset are black both when written and when read back, so all 256 entries
    // compare equal.
    EXPECT_EQ(read->indexed.palette, indexed.palette);
    // Row 0, column 4 holds index 255, so the RGB image has to carry palette entry 255.
    EXPECT_EQ(read->image.at(4, 0), (Rgb{255, 254, 253}));
}

TEST_F(BmpFiles, ReadingSomethingElseNamesTheFile)
{
    // The text is 66 bytes, more than the 54 header bytes, so the refusal comes from the missing
    // "BM" signature rather than from a short file.
    std::ofstream(dir / "text.bmp") << "not a bitmap at all, but long enough to have a header of sorts....";
    const Result<BmpFile> read = read_bmp(dir / "text.bmp");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().message.find("text.bmp: not a BMP file"), std::string::npos) << read.error().message;
}

// Damaged copies of a written 8-bit file (5x3: 1078 bytes of headers and palette, then
// 24 of pixels) are refused with what is wrong, never read outside the file.
TEST_F(BmpFiles, DamagedFilesSayWhatIsWrong)
{
    IndexedImage indexed{5, 3, {}, std::vector<uint8_t>(15, 1)};
    ASSERT_TRUE(write_bmp8(dir / "good.bmp", indexed).ok());
    std::ifstream in(dir / "good.bmp", std::ios::binary);
    const std::vector<uint8_t> good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(good.size(), 1102u);
    // Each call copies the good file and puts `value` into the four bytes at `at`. Offset 10 holds
    // the pixel offset and offset 14 the info header size.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        store_le(bytes.data() + at, value, 4);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // 53 bytes is one short of the 54 header bytes. A pixel offset of 1079 puts the 24 pixel bytes
    // one past the 1102-byte end. An offset of 54 leaves pixels in range but puts them where the
    // 1024-byte palette belongs.
    const Case cases[] = {
        {"headers cut short", std::vector<uint8_t>(good.begin(), good.begin() + 53), "not a BMP file"},
        {"last pixel byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1),
         "pixel data runs past the end of the file"},
        {"pixels past the end", patched(10, 1079), "pixel data runs past the end of the file"},
        {"pixel offset at the 32-bit end", patched(10, 0xffffffff), "pixel data runs past the end of the file"},
        {"pixels over the palette", patched(10, 54), "palette overlaps the pixels"},
        // The palette would start where 14 + the header size wraps 32 bits: at byte 2.
        {"header size that wraps", patched(14, 0xfffffff4), "palette overlaps the pixels"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case truncates and rewrites the same file, so a shorter case keeps nothing from the
        // one before.
        std::ofstream(dir / "damaged.bmp", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(test.bytes.data()), static_cast<std::streamsize>(test.bytes.size()));
        const Result<BmpFile> read = read_bmp(dir / "damaged.bmp");
        ASSERT_FALSE(read.ok());
        // The whole message must match: the file's path, then the fault.
        EXPECT_EQ(read.error().message, (dir / "damaged.bmp").string() + ": " + test.message);
    }
}

// A written file without its 14-byte BITMAPFILEHEADER is what a module's BITMAP
// resource holds.
TEST_F(BmpFiles, TheHostDecodesWhatThePaintersWrite)
{
    RgbImage rgb{3, 2, {{1, 2, 3}, {4, 5, 6}, {0, 0, 0}, {10, 11, 12}, {13, 14, 15}, {255, 255, 255}}};
    IndexedImage indexed{5, 1, {}, {0, 1, 2, 1, 0}};
    indexed.palette[1] = {10, 20, 30};
    indexed.palette[2] = {200, 100, 50};
    ASSERT_TRUE(write_bmp24(dir / "rgb.bmp", rgb).ok());
    ASSERT_TRUE(write_bmp8(dir / "indexed.bmp", indexed).ok());

    struct Case {
        const char* file;
        int32_t bits;
        std::vector<uint32_t> pixels;
    };
    const Case cases[] = {
        {"rgb.bmp", 24, {0x010203, 0x040506, 0x000000, 0x0a0b0c, 0x0d0e0f, 0xffffff}},
        {"indexed.bmp", 8, {0x000000, 0x0a141e, 0xc86432, 0x0a141e, 0x000000}},
    };
    for (const Case& test : cases) {
        std::ifstream in(dir / test.file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GT(bytes.size(), 14u);
        const auto image = decode_bitmap_resource(std::span(bytes).subspan(14), test.file);
        ASSERT_TRUE(image.ok()) << image.error().message;
        EXPECT_EQ(image->bits_per_pixel, test.bits) << test.file;
        EXPECT_EQ(image->pixels, test.pixels) << test.file;
    }
}

} // namespace
