// The guarantees painters rely on: pure black only where nothing is drawn, in 24-bit
// and in palettised form.
#include <gtest/gtest.h>

#include "canvas.h"
#include "pixmap.h"

namespace {

// Left half: a grey ramp with pure black drawn in it; right half: nothing drawn.
RgbImage ramp_with_undrawn_half()
{
    RgbImage image{40, 20, {}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto level = static_cast<uint8_t>(x * 12 + y);
            image.pixels.push_back(x < 20 ? Rgb{level, static_cast<uint8_t>(255 - level), static_cast<uint8_t>(y * 9)}
                                          : key_black);
        }
    image.at(0, 0) = darkest_drawn;
    return image;
}

TEST(Flatten, KeysOnlyWhatIsNotCoveredEnough)
{
    Canvas canvas(4, 1);
    cairo_t* cr = canvas.cr();
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, 1, 1); // pure black, drawn
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_rectangle(cr, 1, 0, 1, 1); // faint white
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
    cairo_rectangle(cr, 2, 0, 1, 1); // mostly white
    cairo_fill(cr);

    const RgbImage soft = flatten(canvas, {.matte = {20, 20, 20}, .key_below = 0.0});
    EXPECT_EQ(soft.at(0, 0), darkest_drawn);
    EXPECT_EQ(soft.at(1, 0), (Rgb{79, 79, 79})); // a quarter of white over the matte
    EXPECT_EQ(soft.at(3, 0), key_black);

    const RgbImage hard = flatten(canvas, {.matte = {20, 20, 20}, .key_below = 0.5});
    EXPECT_EQ(hard.at(1, 0), key_black);
    EXPECT_EQ(hard.at(2, 0), (Rgb{196, 196, 196}));
}

TEST(Quantize, KeepsTheKeyInEntryZeroAndNowhereElse)
{
    const RgbImage image = ramp_with_undrawn_half();
    const Result<IndexedImage> indexed = quantize(image);
    ASSERT_TRUE(indexed.ok()) << indexed.error().message;
    EXPECT_EQ(indexed->palette[key_index], key_black);
    for (size_t i = 1; i < indexed->palette.size(); ++i)
        EXPECT_NE(indexed->palette[i], key_black) << "entry " << i;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            ASSERT_EQ(indexed->at(x, y) == key_black, image.at(x, y) == key_black) << x << "," << y;
}

TEST(Quantize, CroppingKeepsThePalette)
{
    const Result<IndexedImage> indexed = quantize(ramp_with_undrawn_half());
    ASSERT_TRUE(indexed.ok());
    const IndexedImage part = crop(indexed.value(), {3, 2, 5, 4});
    ASSERT_EQ(part.width, 5);
    ASSERT_EQ(part.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(part.at(x, y), indexed->at(3 + x, 2 + y));
}

} // namespace
