// What the renderer leaves out, lets through and repeats: hidden elements, the colour
// key, filtered edges, text boxes and identical output for identical input.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <filesystem>
#include <memory>

#include "fonts.h"
#include "image_files.h"
#include "panel.h"
#include "panel_renderer.h"
#include "render_support.h"
#include "runner.h"

namespace {

constexpr uint32_t opaque_magenta = 0xffff00ff;

// A hand-made one-element gauge around `element`, drawing `image`.
struct HandPlacement {
    explicit HandPlacement(Element* element, Image image = {})
    {
        loaded.image = std::move(image);
        loaded.record.size = {loaded.image.width, loaded.image.height};
        placement.chain = {element};
        placement.element_images = {&loaded};
        placement.states.resize(1);
        placement.installed = true;
    }
    LoadedImage loaded;
    Placement placement;
};

// A white 20 x 5 bar on pure black.
Image white_bar()
{
    Image image;
    image.width = 24;
    image.height = 9;
    image.bits_per_pixel = 24;
    image.pixels.assign(static_cast<size_t>(image.width * image.height), transparent_key);
    for (int32_t y = 2; y < 7; ++y)
        for (int32_t x = 2; x < 22; ++x)
            image.pixels[static_cast<size_t>(y * image.width + x)] = 0xffffff;
    return image;
}

TEST(KeyedEdges, TurnedKeyedBitmapBlendsIntoTheBackgroundNotIntoBlack)
{
    ElementNeedle needle = {.common = {.kind = ElementKind::Needle, .position = {30, 30}, .offset = {2, 4},
                                       .image_flags = image_flag_transparent}};
    HandPlacement hand(&needle.common, white_bar());
    needle.image = &hand.loaded.record;
    GaugeRenderer renderer;
    for (double angle : {0.0, 17.0, 33.5, 90.0, 211.0}) {
        hand.placement.states[0].angle = angle;
        SurfacePtr surface = blank_surface(60, 60);
        ContextPtr context = make_context(surface.get());
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        cairo_paint(context.get());
        ASSERT_TRUE(renderer.draw_element(context.get(), hand.placement, 0).ok());
        // White over white: any pixel darker than white is a fringe of the key.
        for (uint32_t argb : all_pixels(surface.get()))
            ASSERT_EQ(argb, 0xffffffffu) << "angle " << angle;
    }
}

TEST(KeyedEdges, WithoutTheTransparentFlagBlackIsDrawn)
{
    ElementStaticImage face = {.common = {.kind = ElementKind::StaticImage, .image_flags = 0x2}};
    HandPlacement hand(&face.common, white_bar());
    face.image = &hand.loaded.record;
    GaugeRenderer renderer;
    SurfacePtr surface = blank_surface(24, 9);
    ContextPtr context = make_context(surface.get());
    ASSERT_TRUE(renderer.draw_element(context.get(), hand.placement, 0).ok());
    EXPECT_EQ(pixel(surface.get(), 0, 0), 0xff000000u);
    EXPECT_EQ(pixel(surface.get(), 5, 4), 0xffffffffu);
}

// Hidden by the image flag or by a failure that hides: nothing is drawn. Failures
// that freeze or zero still draw.
TEST(Visibility, HiddenFlagAndHidingFailuresLeaveNoPixel)
{
    ElementIcon icon = {.common = {.kind = ElementKind::Icon, .position = {3, 3}, .image_flags = 0x3}};
    HandPlacement hand(&icon.common, white_bar());
    icon.image = &hand.loaded.record;
    GaugeRenderer renderer;
    struct Case {
        uint32_t flags;
        uint32_t failure_action;
        bool drawn;
    };
    for (const Case& c : {Case{0x3, 0, true}, Case{0x3 | image_flag_hidden, 0, false}, Case{0x3, failure_action_freeze, true},
                          Case{0x3, failure_action_zero, true}, Case{0x3, 3, false}, Case{0x3, 7, false},
                          Case{0x3 | image_flag_hidden, failure_action_zero, false}}) {
        icon.common.image_flags = c.flags;
        hand.placement.states[0].failure_action = c.failure_action;
        SurfacePtr surface = blank_surface(40, 20);
        ContextPtr context = make_context(surface.get());
        ASSERT_TRUE(renderer.draw_gauge(context.get(), hand.placement).ok());
        EXPECT_EQ(ink_box(surface.get()).width() > 0, c.drawn) << std::hex << c.flags << " action " << c.failure_action;
    }
}

class TestAlpha : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto module = host.load_module(std::filesystem::path(TEST_MODULE_DIR) / "testpair.gau");
        ASSERT_TRUE(module.ok()) << module.error().message;
        auto placed = host.place(*module.value(), "test_alpha");
        ASSERT_TRUE(placed.ok());
    }

    // One frame of test_alpha drawn over magenta: the whole chain, or only `only`.
    SurfacePtr draw(std::vector<size_t> only = {})
    {
        SurfacePtr surface = blank_surface(8, 6);
        Status ran = run_frames(host, nullptr, 1, [&](int64_t, Placement& placement) -> Status {
            ContextPtr context = make_context(surface.get());
            cairo_set_source_rgb(context.get(), 1, 0, 1);
            cairo_paint(context.get());
            if (only.empty())
                return renderer.draw_gauge(context.get(), placement);
            for (size_t index : only)
                TRY(renderer.draw_element(context.get(), placement, index));
            return done();
        });
        EXPECT_TRUE(ran.ok()) << ran.error().message;
        return surface;
    }

    PanelHost host;
    GaugeRenderer renderer;
};

// test_alpha's gauge callback hides its needle (chain index 1) while token 10 is 0.
TEST_F(TestAlpha, HiddenNeedleLeavesExactlyTheOtherElements)
{
    host.vars().set(69, 1);
    host.vars().set(10, 0);
    const auto without = all_pixels(draw().get());
    EXPECT_EQ(without, all_pixels(draw({0, 2}).get()));
    host.vars().set(10, 1);
    EXPECT_NE(without, all_pixels(draw().get()));
}

// The face's corners are pure black: keyed, so the background shows; the rest of the
// face is drawn exactly.
TEST_F(TestAlpha, ColourKeyLetsTheBackgroundThrough)
{
    SurfacePtr face = draw({0});
    for (auto [x, y] : {std::pair{0, 0}, {7, 0}, {0, 5}, {7, 5}})
        EXPECT_EQ(pixel(face.get(), x, y), opaque_magenta) << x << "," << y;
    EXPECT_EQ(pixel(face.get(), 1, 1), 0xffff0000u);
    EXPECT_EQ(pixel(face.get(), 3, 3), 0xff808080u);
}

TEST(Text, CentredInItsBoxOnItsBackground)
{
    ElementTextString text = {.common = {.kind = ElementKind::TextString, .bitmap_id = -1, .position = {10, 20}},
                              .box = {50, 30},
                              .chars = 3,
                              .foreground = 0x00ffffff,
                              .background = 0x00800000, // dark blue, as 0x00BBGGRR
                              .font = "ARIAL",
                              .weight = 400,
                              .layout = 0x25};
    HandPlacement hand(&text.common);
    hand.placement.states[0].text = "359";
    GaugeRenderer renderer;
    SurfacePtr surface = blank_surface(80, 70);
    ContextPtr context = make_context(surface.get());
    ASSERT_TRUE(renderer.draw_gauge(context.get(), hand.placement).ok());

    // The box is filled and nothing falls outside it.
    EXPECT_EQ(pixel(surface.get(), 10, 20), 0xff000080u);
    EXPECT_EQ(pixel(surface.get(), 59, 49), 0xff000080u);
    EXPECT_EQ(alpha(pixel(surface.get(), 9, 20)), 0u);
    EXPECT_EQ(alpha(pixel(surface.get(), 60, 50)), 0u);
    // The glyphs: white ink centred both ways within a pixel or two.
    int32_t left = 80, right = -1, top = 70, bottom = -1;
    for (int32_t y = 0; y < 70; ++y) {
        for (int32_t x = 0; x < 80; ++x) {
            if ((pixel(surface.get(), x, y) & 0xff00) < 0x8000) // green channel: ink only
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right + 1) / 2.0, 10 + 25, 2.0);
    EXPECT_NEAR((top + bottom + 1) / 2.0, 20 + 15, 2.5);
    EXPECT_GT(bottom - top, 12); // a readable size for a 30-pixel box
}

// A text box far larger than the gauge is drawn within the gauge's face; an element
// that cannot be drawn at all (here text that is no UTF-8, which no gauge's text
// becomes) is left out, named once on standard error, and the rest is drawn.
TEST(Text, AHugeBoxKeepsToTheFaceAndAnUndrawableElementIsLeftOutOnce)
{
    Image blue;
    blue.width = 40;
    blue.height = 30;
    blue.bits_per_pixel = 24;
    blue.pixels.assign(40 * 30, 0x0000ff);
    LoadedImage face_image;
    face_image.image = blue;
    face_image.record.size = {40, 30};
    ElementStaticImage face = {.common = {.kind = ElementKind::StaticImage, .position = {0, 0}}, .image = &face_image.record};
    ElementTextString huge = {.common = {.kind = ElementKind::TextString, .bitmap_id = -1, .position = {-1'000'000'000, 5}},
                              .box = {2'000'000'000, 2'000'000'000},
                              .chars = 3,
                              .foreground = 0x00ffffff,
                              .background = 0x00000000,
                              .font = "ARIAL",
                              .weight = 400,
                              .layout = 0x25};
    ElementTextString broken = huge;
    broken.common.position = {0, 0};
    broken.box = {10, 5};
    Placement placement;
    GaugeHeader header = {};
    header.name = "texts";
    placement.header = &header;
    placement.chain = {&face.common, &huge.common, &broken.common};
    placement.element_images = {&face_image, nullptr, nullptr};
    placement.states.resize(3);
    placement.states[1].text = "88";
    placement.states[2].text = "\xb0";
    placement.installed = true;

    GaugeRenderer renderer;
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 2; ++frame) {
        SurfacePtr surface = blank_surface(60, 50);
        ContextPtr context = make_context(surface.get());
        ASSERT_TRUE(renderer.draw_gauge(context.get(), placement).ok());
        ASSERT_EQ(cairo_status(context.get()), CAIRO_STATUS_SUCCESS);
        cairo_surface_flush(surface.get());
        // The box's black background from row 5 down to the face's edge, none below it
        // or right of it, and the face above the box.
        EXPECT_EQ(pixel(surface.get(), 0, 5), 0xff000000u);
        EXPECT_EQ(pixel(surface.get(), 39, 29), 0xff000000u);
        EXPECT_EQ(alpha(pixel(surface.get(), 40, 29)), 0u);
        EXPECT_EQ(alpha(pixel(surface.get(), 39, 30)), 0u);
        EXPECT_EQ(pixel(surface.get(), 20, 2), 0xff0000ffu);
        // The digits' white ink, inside the face.
        bool ink = false;
        for (int32_t y = 5; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ink = ink || (pixel(surface.get(), x, y) & 0xff00) >= 0x8000;
        EXPECT_TRUE(ink);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "panelhost: texts: element 2 cannot be drawn and is left out (cannot lay out its text: "
              "input string not valid UTF-8)\n");
}

TEST(Fonts, WindowsFacesMapToMetricCompatibleFiles)
{
    struct Case {
        const char* face;
        int32_t weight;
        const char* file;
    };
    for (const Case& c : {Case{"ARIAL", 400, "LiberationSans-Regular.ttf"}, Case{"Arial", 700, "LiberationSans-Bold.ttf"},
                          Case{"arial", 599, "LiberationSans-Regular.ttf"}, Case{"ARIAL", 600, "LiberationSans-Bold.ttf"},
                          Case{"Times New Roman", 400, "LiberationSerif-Regular.ttf"},
                          Case{"Courier New", 800, "LiberationMono-Bold.ttf"},
                          Case{"Wingdings", 400, "LiberationSans-Regular.ttf"}}) {
        const auto file = font_file_for(c.face, c.weight);
        ASSERT_TRUE(file.ok()) << file.error().message;
        EXPECT_EQ(file->filename(), c.file) << c.face << " " << c.weight;
        // The newer release of the family where two are installed side by side.
        EXPECT_NE(file->string().find("/liberation2/"), std::string::npos) << file->string();
    }
}

TEST(Fonts, FontconfigFindsFacesByFamilyAndStyleAndNeverALookAlike)
{
    struct Case {
        FontRequest request;
        const char* file; // nullptr: not found
    };
    const Case cases[] = {
        {{.family = "DejaVu Sans"}, "DejaVuSans.ttf"},
        {{.family = "DejaVu Sans", .bold = true}, "DejaVuSans-Bold.ttf"},
        {{.family = "DejaVu Sans", .bold = true, .condensed = true}, "DejaVuSansCondensed-Bold.ttf"},
        {{.family = "Liberation Serif", .bold = true}, "LiberationSerif-Bold.ttf"},
        {{.family = "No Such Family", .package = "fonts-none"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.family);
        const auto file = find_font_file(c.request);
        if (c.file == nullptr) {
            ASSERT_FALSE(file.ok());
            EXPECT_EQ(file.error().message, "no font 'No Such Family' (regular) found through fontconfig; install the "
                                            "Debian package fonts-none (tools/install-deps.sh installs it)");
            continue;
        }
        ASSERT_TRUE(file.ok()) << file.error().message;
        EXPECT_EQ(file->filename(), c.file);
    }
}

// The whole panel, from its file, twice: the same PNG bytes.
TEST(Determinism, SamePanelAndValuesGiveTheSameBytes)
{
    const std::string text = std::string("[Host]\nmodules=") + NATIVE_DIST_DIR + "\n" +
                             "[Window00]\nsize=400,200\nbackground=10,20,30\n"
                             "gauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 5, 5, 190\n"
                             "gauge01=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 205, 5, 190, 150\n";
    auto render = [&](double rpm) {
        auto config = parse_panel_config(text, "same.ini", ".");
        EXPECT_TRUE(config.ok()) << config.error().message;
        auto panel = Panel::load(std::move(config.value()));
        EXPECT_TRUE(panel.ok()) << panel.error().message;
        panel.value()->host().vars().set(154, 16384);
        panel.value()->host().vars().set(135, 4 * rpm);
        PanelRenderer renderer(*panel.value(), PanelDrawOptions{.scale = 1.3, .hotspots = true});
        std::vector<uint8_t> bytes;
        // Long enough for the needles to swing up from rest.
        Status ran = panel.value()->run(nullptr, 18, [&](int64_t frame) -> Status {
            if (frame != 17)
                return done();
            auto drawn = TRY(renderer.draw());
            bytes = TRY(png_bytes(drawn));
            return done();
        });
        EXPECT_TRUE(ran.ok()) << ran.error().message;
        return bytes;
    };
    const auto first = render(2400);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, render(2400));
    EXPECT_NE(first, render(2500));
}

// The directional gyro's cards turn inside a dark disc the module ships one bitmap id
// above each card, at the face's size: drawn under the card, it closes the ring
// between card and case, so no panel colour shows there, lit or unlit, at any heading.
TEST(SpriteUnderlay, NoPanelColourShowsBetweenTheCardAndTheCase)
{
    const std::string text = std::string("[Host]\nmodules=") + NATIVE_DIST_DIR + "\n" +
                             "[Window00]\nsize=327,317\nbackground=255,0,255\n"
                             "gauge00=dgind!dirgyro, 0, 0, 327\n";
    auto config = parse_panel_config(text, "ring.ini", ".");
    ASSERT_TRUE(config.ok()) << config.error().message;
    auto panel = Panel::load(std::move(config.value()));
    ASSERT_TRUE(panel.ok()) << panel.error().message;
    PanelHost& host = panel.value()->host();
    PanelRenderer renderer(*panel.value(), PanelDrawOptions{});
    const struct {
        double lights;
        double heading;
    } moments[] = {{0, 0}, {0, 33}, {1, 33}, {1, 280.5}};
    size_t moment = 0;
    Status ran = panel.value()->run(nullptr, std::size(moments), [&](int64_t frame) -> Status {
        auto drawn = TRY(renderer.draw());
        // Within the disc, 265 pixels across about (168, 158): no magenta.
        int magenta = 0;
        for (int32_t y = 20; y < 300; ++y)
            for (int32_t x = 30; x < 310; ++x) {
                const double dx = x + 0.5 - 168.5, dy = y + 0.5 - 158.5;
                magenta += dx * dx + dy * dy < 132.0 * 132.0 && (pixel(drawn, x, y) & 0xffffff) == 0xff00ff;
            }
        EXPECT_EQ(magenta, 0) << "frame " << frame;
        if (++moment < std::size(moments)) {
            host.vars().set(10, moments[moment].lights);
            host.vars().set(84, moments[moment].heading);
        }
        return done();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
}

// A sprite or slider value with no sane placement leaves the element where it
// was last drawn, and the panel still draws.
TEST(Determinism, AValueWithNoPlacementLeavesTheElementWhereItWas)
{
    const std::string text = std::string("[Host]\nmodules=") + TEST_MODULE_DIR + "\n" +
                             "[Window00]\nsize=40,30\nbackground=10,20,30\n"
                             "gauge00=testpair!test_alpha, 0, 0, 16\n"
                             "gauge01=testpair!test_beta, 20, 0, 16\n";
    auto config = parse_panel_config(text, "odd.ini", ".");
    ASSERT_TRUE(config.ok()) << config.error().message;
    auto panel = Panel::load(std::move(config.value()));
    ASSERT_TRUE(panel.ok()) << panel.error().message;
    PanelHost& host = panel.value()->host();
    PanelRenderer renderer(*panel.value(), PanelDrawOptions{.scale = 2.0});
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Token 84 turns test_beta's sprite, 69 moves test_alpha's slider (2 px a unit). The last two frames' angles are huge but finite: they are
    // drawn reduced to a turn, so only the slider must stay.
    struct Frame {
        double turn;
        double slide;
    };
    const Frame frames[] = {{30.0, 2.0}, {inf, inf}, {-inf, -inf}, {nan, nan}, {1e308, 1e308}, {-1e308, 1e7}};
    // Each frame's values are set before it: frame 0's now, the next one's after each draw.
    auto set_values = [&](const Frame& values) {
        host.vars().set(84, values.turn);
        host.vars().set(69, values.slide);
    };
    set_values(frames[0]);
    std::vector<uint32_t> first;
    Status ran = panel.value()->run(nullptr, static_cast<int64_t>(std::size(frames)), [&](int64_t frame) -> Status {
        auto drawn = TRY(renderer.draw());
        std::vector<uint32_t> pixels = all_pixels(drawn);
        if (frame == 0)
            first = pixels;
        if (frame < 4) {
            EXPECT_EQ(pixels, first) << "frame " << frame;
        }
        if (frame + 1 < static_cast<int64_t>(std::size(frames)))
            set_values(frames[frame + 1]);
        return done();
    });
    EXPECT_TRUE(ran.ok()) << ran.error().message;
}

} // namespace

namespace {

// A window drawn alone is the same pixels as that window's part of the whole panel.
TEST(PanelWindows, AWindowAloneMatchesItsPartOfTheWholePanel)
{
    const std::string text = std::string("[Host]\nmodules=") + NATIVE_DIST_DIR + "\n" +
                             "[Window00]\nsize=200,160\nbackground=10,20,30\n"
                             "gauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 5, 5, 150\n"
                             "[Window01]\nsize=170,170\nposition=230,20\nbackground=90,20,30\n"
                             "gauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 10, 10, 150\n";
    auto config = parse_panel_config(text, "two.ini", ".");
    ASSERT_TRUE(config.ok()) << config.error().message;
    auto panel = Panel::load(std::move(config.value()));
    ASSERT_TRUE(panel.ok()) << panel.error().message;
    panel.value()->host().vars().set(135, 4 * 2000);
    PanelRenderer whole(*panel.value(), PanelDrawOptions{.scale = 2.0});
    PanelRenderer second(*panel.value(), PanelDrawOptions{.scale = 2.0, .window = 1});
    Status ran = panel.value()->run(nullptr, 20, [&](int64_t frame) -> Status {
        auto all = whole.draw();
        auto alone = second.draw();
        if (!all || !alone)
            return Error{"a draw failed"};
        if (frame % 6 != 5)
            return done();
        EXPECT_EQ(cairo_image_surface_get_width(alone.value()), 340);
        EXPECT_EQ(cairo_image_surface_get_height(alone.value()), 340);
        // A turned needle may land a step of shade apart where its place differs in
        // the last bits of a coordinate; nothing else differs.
        size_t differing = 0;
        int worst = 0;
        for (int32_t y = 0; y < 340; ++y)
            for (int32_t x = 0; x < 340; ++x) {
                const uint32_t a = pixel(alone.value(), x, y);
                const uint32_t b = pixel(all.value(), 460 + x, 40 + y);
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
                differing += a != b;
            }
        EXPECT_LE(worst, 3) << "frame " << frame;
        EXPECT_LT(differing, 340u * 340u / 200) << "frame " << frame;
        EXPECT_EQ(pixel(alone.value(), 2, 2) & 0xffffff, 0x5a141eu); // the window's own colour
        return done();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
}

} // namespace
