// BMP files as the painters write them read back as written, and decode in the host
// as the painters meant them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bmp.h"
#include "bmp_file.h"

namespace {

class BmpFiles : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "image_io_test";
    void SetUp() override { std::filesystem::create_directories(dir); }
};

TEST_F(BmpFiles, TwentyFourBitReadsBackWithRowPadding)
{
    RgbImage image{3, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}}};
    ASSERT_TRUE(write_bmp24(dir / "odd.bmp", image).ok());
    EXPECT_EQ(std::filesystem::file_size(dir / "odd.bmp"), 14u + 40u + 2u * 12u);
    EXPECT_FALSE(std::filesystem::exists(dir / "odd.bmp.part"));
    const Result<BmpFile> read = read_bmp(dir / "odd.bmp");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->bits_per_pixel, 24);
    EXPECT_EQ(read->image.pixels, image.pixels);
}

TEST_F(BmpFiles, EightBitReadsBackWithItsPaletteAndRowPadding)
{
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
    EXPECT_EQ(read->indexed.palette, indexed.palette);
    EXPECT_EQ(read->image.at(4, 0), (Rgb{255, 254, 253}));
}

TEST_F(BmpFiles, ReadingSomethingElseNamesTheFile)
{
    std::ofstream(dir / "text.bmp") << "not a bitmap at all, but long enough to have a header of sorts....";
    const Result<BmpFile> read = read_bmp(dir / "text.bmp");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().message.find("text.bmp: not a BMP file"), std::string::npos) << read.error().message;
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
