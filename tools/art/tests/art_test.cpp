// The guarantees painters rely on: pure black only where nothing is drawn, in 24-bit
// and in palettised form; a cast part lit from the upper left with its shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <string>

#include "canvas.h"
#include "cast_part.h"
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

// A disc 26 pixels across about (20, 20) lying on a plain grey case that ends at
// x = 35; beyond it nothing is drawn.
constexpr Rgb case_grey = {120, 120, 124};

RgbImage cast_disc()
{
    RgbImage under{48, 48, {}};
    for (int y = 0; y < under.height; ++y)
        for (int x = 0; x < under.width; ++x)
            under.pixels.push_back(x < 35 ? case_grey : key_black);
    const CastPart disc = {
        .outline = [](cairo_t* cr) { cairo_arc(cr, 20.0, 20.0, 13.0, 0.0, 2.0 * std::numbers::pi); },
        .face = Colour::rgb(140, 140, 140),
        .seed = 3,
    };
    Result<RgbImage> painted = paint_cast_part(disc, under, {40, 40, 40});
    EXPECT_TRUE(painted.ok()) << painted.error().message;
    return painted.ok() ? painted.value() : RgbImage{};
}

int brightness(Rgb p)
{
    return (p.r + p.g + p.b) / 3;
}

std::string rgb_text(Rgb p)
{
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

TEST(CastPart, IsLitFromTheUpperLeft)
{
    const RgbImage disc = cast_disc();
    ASSERT_EQ(disc.width, 48);
    // The shoulders of its rounded edge towards the light and away from it, and its top.
    const int towards = brightness(disc.at(12, 12));
    const int top = brightness(disc.at(20, 20));
    const int away = brightness(disc.at(27, 27));
    EXPECT_GE(towards - away, 50) << towards << " " << away;
    EXPECT_GT(towards, top);
    EXPECT_LT(away, top);
    EXPECT_NEAR(top, 140, 14);
}

TEST(CastPart, ThrowsASoftShadowDownAndRightOntoTheCaseOnly)
{
    const RgbImage disc = cast_disc();
    ASSERT_EQ(disc.width, 48);
    // Beyond its lower right edge the case darkens, less so further out, and is left
    // as it is where the shadow fades out.
    const Rgb near = disc.at(30, 30);
    const Rgb further = disc.at(31, 31);
    ASSERT_NE(near, key_black);
    ASSERT_NE(further, key_black);
    EXPECT_LE(brightness(near), brightness(case_grey) - 40) << rgb_text(near);
    EXPECT_LT(brightness(near), brightness(further));
    EXPECT_LE(brightness(further), brightness(case_grey) - 15) << rgb_text(further);
    EXPECT_NEAR(further.b * case_grey.r / static_cast<double>(case_grey.b), further.r, 1.0) << "the case's colour, darkened";
    EXPECT_EQ(disc.at(34, 34), key_black);
    // Towards the light it throws none.
    for (auto [x, y] : {std::pair{8, 8}, {5, 20}, {20, 5}})
        EXPECT_EQ(disc.at(x, y), key_black) << x << "," << y;
    // Nor beyond the case, where it would fall but the panel shows.
    for (auto [x, y] : {std::pair{35, 22}, {36, 20}})
        EXPECT_EQ(disc.at(x, y), key_black) << x << "," << y;
}

TEST(CastPart, MottlesItsTopFinelyRatherThanWithNoise)
{
    const RgbImage disc = cast_disc();
    ASSERT_EQ(disc.width, 48);
    int lightest = 0;
    int darkest = 255;
    int steps = 0;
    int neighbours = 0;
    // The flat top, well inside the rounded edge.
    const auto on_top = [](int x, int y) { return (x - 20) * (x - 20) + (y - 20) * (y - 20) <= 36; };
    for (int y = 14; y <= 26; ++y)
        for (int x = 14; x <= 26; ++x) {
            if (!on_top(x, y))
                continue;
            const Rgb p = disc.at(x, y);
            EXPECT_LE(std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}), 2) << "grey at " << x << "," << y;
            lightest = std::max(lightest, brightness(p));
            darkest = std::min(darkest, brightness(p));
            if (on_top(x + 1, y)) {
                steps += std::abs(brightness(p) - brightness(disc.at(x + 1, y)));
                ++neighbours;
            }
        }
    const int spread = lightest - darkest;
    EXPECT_GE(spread, 8) << "mottled";
    // Blotches a few pixels across: neighbours differ by less than a fifth of the
    // spread (as much as a third of it in noise).
    EXPECT_LE(steps * 5, spread * neighbours) << "mean step " << static_cast<double>(steps) / neighbours << ", spread " << spread;
}

} // namespace
