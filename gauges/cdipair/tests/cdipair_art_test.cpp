// The painted bitmaps against the geometry the records fix: the card's numeral that
// the host turns under the course index is the selected course, the face's dots lie
// 12 pixels apart around the point where the bars cross at rest, and each bitmap is
// what its description says, with pure black where nothing is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "bmp_file.h"
#include "canvas.h"
#include "cdi_geometry.h"
#include "cdi_host.h"
#include "font.h"
#include "pixmap.h"
#include "text.h"

namespace {

bool is_white(Rgb p)
{
    return std::min({p.r, p.g, p.b}) >= 200;
}

bool is_red(Rgb p)
{
    return p.r >= 180 && p.g <= 80 && p.b <= 80;
}

bool is_yellow(Rgb p)
{
    return p.r >= 220 && p.g >= 170 && p.b <= 100;
}

std::string text(Rgb p)
{
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

class CdiArt : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int id : {256, 259, 262, 265, 268, 272, 281, 284, 287, 291, 294, 297}) {
            Result<BmpFile> file = read_bmp(std::string(ART_DIR) + "/" + std::to_string(id) + ".bmp");
            ASSERT_TRUE(file.ok()) << file.error().message;
            ASSERT_EQ(file->bits_per_pixel, 24) << id;
            art[id] = file->image;
        }
        ASSERT_TRUE(cdi.ready());
        cdi.start();
    }

    CdiHost cdi;
    std::map<int, RgbImage> art;
};

// A numeral as the card carries it, upright, in a patch of the card's ink.
constexpr int patch_width = 32;
constexpr int patch_height = 14; // clear of the graduation marks further out
constexpr double numeral_radius = 90.0;
constexpr double numeral_size = 15.0;

using Patch = std::array<double, patch_width * patch_height>;

// The green channel between pixel centres, as a turned bitmap is sampled.
double brightness_at(const RgbImage& image, Point at)
{
    const double x = at.x - 0.5;
    const double y = at.y - 0.5;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto g = [&](int px, int py) { return static_cast<double>(image.at(px, py).g); };
    return (g(x0, y0) * (1 - fx) + g(x0 + 1, y0) * fx) * (1 - fy) + (g(x0, y0 + 1) * (1 - fx) + g(x0 + 1, y0 + 1) * fx) * fy;
}

// The card around the numeral that stands `outward` (a unit vector in the card
// bitmap) from the pivot, turned so that `outward` is up, and shifted by `shift`
// pixels (right, down) as seen that way.
Patch card_patch(const RgbImage& card, Point pivot, Point outward, Point shift)
{
    const Point right = {-outward.y, outward.x};
    Patch patch{};
    for (int j = 0; j < patch_height; ++j) {
        for (int i = 0; i < patch_width; ++i) {
            const double along = i + 0.5 - patch_width / 2.0 + shift.x;
            const double down = j + 0.5 - patch_height / 2.0 + shift.y;
            patch[static_cast<size_t>(j * patch_width + i)] =
                brightness_at(card, pivot + outward * (numeral_radius - down) + right * along);
        }
    }
    return patch;
}

Patch numeral_patch(const Font& bold, const std::string& numeral)
{
    Canvas canvas(patch_width, patch_height);
    const TextStyle style = {.font = &bold, .size = numeral_size, .colour = Colour::rgb(255, 255, 255)};
    draw_text_centred(canvas.cr(), style, numeral, {patch_width / 2.0, patch_height / 2.0});
    const RgbImage image = flatten(canvas, {.matte = {0, 0, 0}, .key_below = 0.0});
    Patch patch{};
    for (int j = 0; j < patch_height; ++j)
        for (int i = 0; i < patch_width; ++i)
            patch[static_cast<size_t>(j * patch_width + i)] = image.at(i, j).g;
    return patch;
}

// Normalised cross-correlation: 1 for the same picture.
double likeness(const Patch& a, const Patch& b)
{
    double mean_a = 0.0;
    double mean_b = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        mean_a += a[i];
        mean_b += b[i];
    }
    mean_a /= static_cast<double>(a.size());
    mean_b /= static_cast<double>(b.size());
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - mean_a) * (b[i] - mean_b);
        aa += (a[i] - mean_a) * (a[i] - mean_a);
        bb += (b[i] - mean_b) * (b[i] - mean_b);
    }
    return aa == 0.0 || bb == 0.0 ? 0.0 : ab / std::sqrt(aa * bb);
}

TEST_F(CdiArt, TheCardShowsTheSelectedCourseUnderTheIndex)
{
    Result<Font> bold = load_font(dejavu_sans_bold);
    ASSERT_TRUE(bold.ok()) << bold.error().message;
    std::map<int, Patch> numerals;
    for (int tens = 0; tens < 36; tens += 3)
        numerals[tens] = numeral_patch(bold.value(), std::to_string(tens));

    const RgbImage& card = art[268];
    const auto* card_needle = reinterpret_cast<const ElementNeedle*>(cdi.gauges[0]->chain[10]);
    const Point pivot = pixel_centre(card_needle->common.offset.x, card_needle->common.offset.y);
    for (int course : {0, 30, 90, 120, 180, 240, 270, 300, 330}) {
        SCOPED_TRACE("course " + std::to_string(course));
        cdi.host.vars().set(cdiva.course_token, course);
        cdi.run_frame();
        // The card bitmap's direction that the host turns to point straight up.
        const double up_in_bitmap = radians(-90.0 - cdi.gauges[0]->states[10].angle);
        const Point up = {std::cos(up_in_bitmap), std::sin(up_in_bitmap)};
        // The best match within a few pixels: where the host extends the table past
        // 270 the card stands a degree or so off.
        int best = -1;
        double best_likeness = -1.0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                const Patch under_index = card_patch(card, pivot, up, {static_cast<double>(dx), static_cast<double>(dy)});
                for (const auto& [tens, numeral] : numerals) {
                    const double alike = likeness(under_index, numeral);
                    if (alike > best_likeness) {
                        best_likeness = alike;
                        best = tens;
                    }
                }
            }
        }
        EXPECT_EQ(best, course / 10);
        EXPECT_GT(best_likeness, 0.8);
    }
}

TEST_F(CdiArt, FaceDotsLie12PixelsApartAroundWhereTheBarsCrossAtRest)
{
    struct Face {
        int id;
        size_t gauge;
        bool glideslope;
    };
    for (const Face& face : {Face{291, 0, false}, Face{281, 1, true}}) {
        SCOPED_TRACE("bitmap " + std::to_string(face.id));
        const RgbImage& image = art[face.id];
        const std::vector<Element*>& chain = cdi.gauges[face.gauge]->chain;
        const PixelPoint at = chain[3]->position;
        // The middle pixel column of the deviation bar at rest; the middle row of the
        // glideslope bar, or the card's pivot where there is none.
        const int middle = cdi_bar_thickness / 2;
        const int centre_x = chain[8]->position.x + middle - at.x;
        const int centre_y = (face.glideslope ? chain[9]->position.y + middle : chain[2]->position.y) - at.y;
        EXPECT_FALSE(is_white(image.at(centre_x, centre_y)));
        for (auto [dx, dy] : {std::pair{8, 0}, {-8, 0}, {0, 8}, {0, -8}})
            EXPECT_TRUE(is_white(image.at(centre_x + dx, centre_y + dy))) << "centre ring " << dx << "," << dy;
        for (int k = 1; k <= cdi_dots_each_side; ++k) {
            for (int side : {-1, 1}) {
                SCOPED_TRACE("dot " + std::to_string(side * k));
                const int d = side * cdi_dot_spacing * k;
                const int between = side * (cdi_dot_spacing * k - cdi_dot_spacing / 2);
                EXPECT_TRUE(is_white(image.at(centre_x + d, centre_y))) << text(image.at(centre_x + d, centre_y));
                EXPECT_FALSE(is_white(image.at(centre_x + between, centre_y)));
                EXPECT_EQ(is_white(image.at(centre_x, centre_y + d)), face.glideslope);
                EXPECT_FALSE(is_white(image.at(centre_x, centre_y + between)));
            }
        }
    }
}

TEST_F(CdiArt, EachBitmapIsWhatItsDescriptionSays)
{
    enum class Look { Key, NearlyBlack, White, Red, Yellow, Drawn, DarkGrey };
    struct Probe {
        int id;
        int x;
        int y;
        Look look;
    };
    const Probe probes[] = {
        // Bezel: pure black outside the grey ring, each component 3 inside it.
        {256, 0, 0, Look::Key}, {256, 255, 255, Look::Key}, {256, 128, 2, Look::Key},
        {256, 128, 128, Look::NearlyBlack}, {256, 128, 40, Look::NearlyBlack},
        {256, 128, 10, Look::Drawn}, {256, 246, 128, Look::Drawn},
        // Knob: round, on pure black.
        {262, 0, 0, Look::Key}, {262, 40, 40, Look::Key}, {262, 20, 2, Look::Drawn}, {262, 20, 20, Look::Drawn},
        // Card: round, on pure black.
        {268, 0, 0, Look::Key}, {268, 224, 225, Look::Key}, {268, 112, 112, Look::Drawn}, {268, 112, 3, Look::White},
        // Faces: round, the TO/FROM window dark at the upper right.
        {291, 0, 0, Look::Key}, {291, 155, 155, Look::Key}, {291, 119, 45, Look::NearlyBlack},
        {281, 0, 0, Look::Key}, {281, 155, 0, Look::Key}, {281, 119, 45, Look::NearlyBlack},
        // Course index: a yellow triangle at each end, nothing between.
        {272, 9, 8, Look::Yellow}, {272, 9, 158, Look::Yellow}, {272, 9, 83, Look::Key}, {272, 0, 0, Look::Key},
        // Bars: solid white; the glideslope bar's last column pure black.
        {265, 0, 0, Look::White}, {265, 4, 136, Look::White}, {287, 0, 0, Look::White}, {287, 136, 4, Look::White},
        {287, 137, 0, Look::Key}, {287, 137, 4, Look::Key},
        // TO/FROM: white triangles on dark grey, FROM pointing down, TO up.
        {294, 1, 1, Look::DarkGrey}, {294, 13, 5, Look::White}, {294, 13, 16, Look::DarkGrey},
        {297, 1, 1, Look::DarkGrey}, {297, 13, 13, Look::White}, {297, 13, 1, Look::DarkGrey},
        // NAV flag: a red frame open at the bottom.
        {259, 14, 1, Look::Red}, {259, 1, 8, Look::Red}, {259, 27, 8, Look::Red}, {259, 14, 5, Look::Key},
        {259, 14, 9, Look::Key},
        // Glideslope flag: a closed red frame around black.
        {284, 5, 1, Look::Red}, {284, 5, 27, Look::Red}, {284, 1, 14, Look::Red}, {284, 8, 14, Look::Red},
        {284, 5, 14, Look::Key},
    };
    for (const Probe& probe : probes) {
        const Rgb p = art[probe.id].at(probe.x, probe.y);
        SCOPED_TRACE("bitmap " + std::to_string(probe.id) + " at " + std::to_string(probe.x) + "," +
                     std::to_string(probe.y) + ": " + text(p));
        switch (probe.look) {
        case Look::Key:
            EXPECT_EQ(p, key_black);
            break;
        case Look::NearlyBlack:
            EXPECT_NE(p, key_black);
            EXPECT_LE(std::max({p.r, p.g, p.b}), 12);
            break;
        case Look::White:
            EXPECT_TRUE(is_white(p));
            break;
        case Look::Red:
            EXPECT_TRUE(is_red(p));
            break;
        case Look::Yellow:
            EXPECT_TRUE(is_yellow(p));
            break;
        case Look::Drawn:
            EXPECT_NE(p, key_black);
            EXPECT_GT(std::max({p.r, p.g, p.b}), 12);
            break;
        case Look::DarkGrey:
            EXPECT_TRUE(p.r >= 40 && p.r <= 100 && p.r == p.g) << "dark grey";
            break;
        }
    }
    // The bezel's interior is exactly 3, 3, 3.
    EXPECT_EQ(art[256].at(128, 128), (Rgb{3, 3, 3}));
}

} // namespace
