// Animations written frame by frame read back through libwebp's demuxer: the frames,
// their times, the rectangles stored and the pixels drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <webp/demux.h>

#include "render_support.h"
#include "webp_animation.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t canvas_width = 67; // odd, so that a change can touch the last column alone
constexpr int32_t canvas_height = 41;

// A frame stored in the file, as the demuxer reports it.
struct StoredFrame {
    int x, y, width, height, duration;
    WebPMuxAnimBlend blend;
    WebPMuxAnimDispose dispose;
    bool operator==(const StoredFrame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StoredFrame& f)
{
    return out << "{" << f.x << ", " << f.y << ", " << f.width << " x " << f.height << ", " << f.duration
               << " ms, blend " << f.blend << ", dispose " << f.dispose << "}";
}

// The first frame replaces the canvas; the later ones blend onto it.
StoredFrame replaced(int x, int y, int width, int height, int duration)
{
    return StoredFrame{x, y, width, height, duration, WEBP_MUX_NO_BLEND, WEBP_MUX_DISPOSE_NONE};
}

StoredFrame blended(int x, int y, int width, int height, int duration)
{
    return StoredFrame{x, y, width, height, duration, WEBP_MUX_BLEND, WEBP_MUX_DISPOSE_NONE};
}

struct ReadBack {
    std::vector<StoredFrame> stored;
    std::vector<std::vector<uint32_t>> canvases; // 0xAARRGGBB, one per frame shown
};

ReadBack read_back(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const WebPData data{bytes.data(), bytes.size()};
    ReadBack result;

    WebPDemuxer* demux = WebPDemux(&data);
    EXPECT_NE(demux, nullptr) << path;
    if (demux == nullptr)
        return result;
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), static_cast<uint32_t>(canvas_width));
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT), static_cast<uint32_t>(canvas_height));
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT), 0u);
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
        do {
            result.stored.push_back(StoredFrame{frame.x_offset, frame.y_offset, frame.width, frame.height,
                                                frame.duration, frame.blend_method, frame.dispose_method});
        }
        while (WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demux);

    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_BGRA; // the bytes of 0xAARRGGBB words on this machine
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    EXPECT_NE(decoder, nullptr);
    while (decoder != nullptr && WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
            ADD_FAILURE() << "frame " << result.canvases.size() << " does not decode";
            break;
        }
        const auto* words = reinterpret_cast<const uint32_t*>(pixels);
        result.canvases.emplace_back(words, words + canvas_width * canvas_height);
    }
    WebPAnimDecoderDelete(decoder);
    return result;
}

// Soft shading with detail, as a panel's faces have, and a bright square with sharp
// edges at (x, y) when `size` is above 0.
SurfacePtr scene(int32_t x, int32_t y, int32_t size)
{
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, canvas_width, canvas_height));
    cairo_t* cr = cairo_create(surface.get());
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, canvas_width, canvas_height);
    cairo_pattern_add_color_stop_rgb(shade, 0, 0.15, 0.2, 0.3);
    cairo_pattern_add_color_stop_rgb(shade, 1, 0.6, 0.5, 0.4);
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.85);
    cairo_arc(cr, 20, 20, 12, 0, 2 * M_PI);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    if (size > 0) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, x, y, size, size);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return surface;
}

// A single pixel of the plain scene changed.
SurfacePtr scene_with_pixel(int32_t x, int32_t y)
{
    SurfacePtr surface = scene(0, 0, 0);
    cairo_surface_flush(surface.get());
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface.get()) +
                                            static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface.get()));
    row[x] ^= 0x00ffffff;
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Lossy coding at the host's quality keeps the average channel within this many
// levels of what was drawn, and every channel within the second bound (chroma is
// stored at half resolution, which costs most at a small saturated mark). These
// scenes come out at about 1.7 on average and, with a 3-pixel red square in the
// whole first frame, 49 at worst.
constexpr double max_mean_error = 3.0;
constexpr int max_pixel_error = 64;

void expect_close(const std::vector<uint32_t>& decoded, cairo_surface_t* drawn, const std::string& what)
{
    const std::vector<uint32_t> expected = all_pixels(drawn);
    ASSERT_EQ(decoded.size(), expected.size()) << what;
    long total = 0;
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(decoded[i] >> 24, 0xffu) << what << ": pixel " << i << " is not opaque";
        for (int shift : {0, 8, 16}) {
            const int error = std::abs(static_cast<int>((decoded[i] >> shift) & 0xff) -
                                       static_cast<int>((expected[i] >> shift) & 0xff));
            total += error;
            worst = error > worst ? error : worst;
        }
    }
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(expected.size() * 3), max_mean_error) << what;
    EXPECT_LE(worst, max_pixel_error) << what;
}

class WebpAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::path(TEST_WORK_DIR) / ("webp-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }

    std::unique_ptr<WebpAnimation> start(const fs::path& path, int effort = webp_fastest_effort)
    {
        auto animation = WebpAnimation::create(path, canvas_width, canvas_height, effort);
        EXPECT_TRUE(animation.ok()) << animation.error().message;
        return animation ? std::move(animation.value()) : nullptr;
    }

    std::vector<std::string> files_left() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path m_dir;
};

// At the encoder's fastest effort and at its most thorough.
TEST_F(WebpAnimationTest, StoresTheChangedRectanglesAndReadsBackToTheFramesDrawn)
{
    for (int effort : {webp_fastest_effort, webp_smallest_effort}) {
        SCOPED_TRACE("effort " + std::to_string(effort));
        // The square starts at odd coordinates, stays still for one frame, then moves.
        std::vector<SurfacePtr> drawn;
        drawn.push_back(scene(0, 0, 0));
        drawn.push_back(scene(31, 17, 6));
        drawn.push_back(scene(31, 17, 6));
        drawn.push_back(scene(44, 28, 6));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        const fs::path path = m_dir / "flight.webp";
        auto animation = start(path, effort);
        ASSERT_TRUE(animation);
        const int64_t times[] = {0, 100, 200, 300};
        for (size_t i = 0; i < drawn.size(); ++i)
            ASSERT_TRUE(animation->add(drawn[i].get(), times[i]).ok());
        ASSERT_FALSE(fs::exists(path)) << "the file appears only when the animation ends";
        Status finished = animation->finish(450);
        ASSERT_TRUE(finished.ok()) << finished.error().message;

        const ReadBack back = read_back(path);
        // The whole canvas first; then the square's box from (30, 16) to (36, 22); the
        // still frame lengthens it; then the box around where it was and where it went.
        const std::vector<StoredFrame> expected = {
            replaced(0, 0, canvas_width, canvas_height, 100),
            blended(30, 16, 7, 7, 200),
            blended(30, 16, 20, 18, 150),
        };
        EXPECT_EQ(back.stored, expected);
        ASSERT_EQ(back.canvases.size(), 3u);
        expect_close(back.canvases[0], drawn[0].get(), "frame 0");
        expect_close(back.canvases[1], drawn[2].get(), "frame 1");
        expect_close(back.canvases[2], drawn[3].get(), "frame 2");
        EXPECT_EQ(files_left(), std::vector<std::string>{"flight.webp"});
    }
}

TEST_F(WebpAnimationTest, ManyFramesOfSmallChangesDoNotDrift)
{
    // A square moving over the shading for 60 frames, part of the time with a second
    // one far from it, so that the rectangles hold many pixels that did not change.
    const fs::path path = m_dir / "long.webp";
    auto animation = start(path);
    ASSERT_TRUE(animation);
    std::vector<SurfacePtr> drawn;
    for (int32_t i = 0; i < 60; ++i) {
        drawn.push_back(scene(5 + i % 50, 3 + (i * 7) % 30, 5));
        if (i % 3 == 0) {
            cairo_t* cr = cairo_create(drawn.back().get());
            cairo_set_source_rgb(cr, 0.8, 0.2, 0.1);
            cairo_rectangle(cr, 60, 35 - i % 4, 3, 3);
            cairo_fill(cr);
            cairo_destroy(cr);
        }
        ASSERT_TRUE(animation->add(drawn.back().get(), i * 55).ok());
    }
    ASSERT_TRUE(animation->finish(60 * 55).ok());
    const ReadBack back = read_back(path);
    ASSERT_EQ(back.canvases.size(), 60u);
    for (size_t i = 0; i < drawn.size(); ++i)
        expect_close(back.canvases[i], drawn[i].get(), "frame " + std::to_string(i));

    // A pixel drawn the same as in the frame before shows exactly what it showed.
    for (size_t i = 1; i < drawn.size(); ++i) {
        const std::vector<uint32_t> before = all_pixels(drawn[i - 1].get());
        const std::vector<uint32_t> now = all_pixels(drawn[i].get());
        size_t moved = 0;
        for (size_t p = 0; p < now.size(); ++p)
            moved += (now[p] & 0xffffff) == (before[p] & 0xffffff) && back.canvases[i][p] != back.canvases[i - 1][p];
        EXPECT_EQ(moved, 0u) << "unchanged pixels that changed on the canvas in frame " << i;
    }

}

TEST_F(WebpAnimationTest, AChangedPixelIsStoredFromTheEvenCornerAtOrBeforeIt)
{
    const struct {
        int32_t x, y;
        StoredFrame stored;
    } cases[] = {
        {0, 0, blended(0, 0, 1, 1, 40)},
        {7, 3, blended(6, 2, 2, 2, 40)},
        {8, 5, blended(8, 4, 1, 2, 40)},
        {9, 10, blended(8, 10, 2, 1, 40)},
        {canvas_width - 1, canvas_height - 1, blended(66, 40, 1, 1, 40)},
        {canvas_width - 2, canvas_height - 2, blended(64, 38, 2, 2, 40)},
    };
    for (const auto& c : cases) {
        const fs::path path = m_dir / ("pixel-" + std::to_string(c.x) + "-" + std::to_string(c.y) + ".webp");
        auto animation = start(path);
        ASSERT_TRUE(animation);
        SurfacePtr first = scene(0, 0, 0);
        SurfacePtr second = scene_with_pixel(c.x, c.y);
        ASSERT_TRUE(animation->add(first.get(), 0).ok());
        ASSERT_TRUE(animation->add(second.get(), 40).ok());
        ASSERT_TRUE(animation->finish(80).ok());
        const ReadBack back = read_back(path);
        ASSERT_EQ(back.stored.size(), 2u) << c.x << ", " << c.y;
        EXPECT_EQ(back.stored[1], c.stored) << c.x << ", " << c.y;
    }
}

TEST_F(WebpAnimationTest, AStillLongerThanAFrameDurationHoldsIsSplitIntoRepeats)
{
    // A frame's duration has 24 bits, some 4.6 hours; a still panel can outlast it.
    const fs::path path = m_dir / "still.webp";
    auto animation = start(path);
    ASSERT_TRUE(animation);
    SurfacePtr drawn = scene(10, 10, 4);
    ASSERT_TRUE(animation->add(drawn.get(), 0).ok());
    ASSERT_TRUE(animation->add(drawn.get(), 16'000'000).ok());
    ASSERT_TRUE(animation->finish(40'000'000).ok());
    const ReadBack back = read_back(path);
    const std::vector<StoredFrame> expected = {
        replaced(0, 0, canvas_width, canvas_height, 0xffffff),
        replaced(0, 0, canvas_width, canvas_height, 0xffffff),
        replaced(0, 0, canvas_width, canvas_height, 40'000'000 - 2 * 0xffffff),
    };
    EXPECT_EQ(back.stored, expected);
    ASSERT_EQ(back.canvases.size(), 3u);
    EXPECT_EQ(back.canvases[2], back.canvases[0]);
}

TEST_F(WebpAnimationTest, AFailedOrAbandonedAnimationLeavesNoFile)
{
    SurfacePtr drawn = scene(0, 0, 0);

    auto nowhere = WebpAnimation::create(m_dir / "missing" / "x.webp", canvas_width, canvas_height);
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().message.rfind((m_dir / "missing" / "x.webp").string() +
                                                ": cannot write (cannot create the temporary file .x.webp.part-",
                                            0),
              0u)
        << nowhere.error().message;

    {
        auto abandoned = start(m_dir / "abandoned.webp");
        ASSERT_TRUE(abandoned);
        ASSERT_TRUE(abandoned->add(drawn.get(), 0).ok());
        EXPECT_EQ(files_left().size(), 1u) << "the temporary while the frames come";
    }
    EXPECT_EQ(files_left(), std::vector<std::string>{});

    auto backwards = start(m_dir / "backwards.webp");
    ASSERT_TRUE(backwards);
    ASSERT_TRUE(backwards->add(drawn.get(), 100).ok());
    Status repeated = backwards->add(drawn.get(), 100);
    ASSERT_FALSE(repeated.ok());
    EXPECT_EQ(repeated.error().message, "an animation frame at 100 ms does not follow the one at 100 ms");
    Status early_end = backwards->finish(100);
    ASSERT_FALSE(early_end.ok());
    EXPECT_EQ(early_end.error().message,
              (m_dir / "backwards.webp").string() + ": the animation ends at 100 ms, not after its last frame at 100 ms");
    EXPECT_EQ(files_left(), std::vector<std::string>{});

    auto empty = start(m_dir / "empty.webp");
    ASSERT_TRUE(empty);
    Status no_frames = empty->finish(100);
    ASSERT_FALSE(no_frames.ok());
    EXPECT_EQ(no_frames.error().message, (m_dir / "empty.webp").string() + ": cannot write an animation without frames");
    EXPECT_EQ(files_left(), std::vector<std::string>{});

    // A folder where the file should go: the rename at the end fails.
    fs::create_directories(m_dir / "taken.webp");
    auto taken = start(m_dir / "taken.webp");
    ASSERT_TRUE(taken);
    ASSERT_TRUE(taken->add(drawn.get(), 0).ok());
    Status blocked = taken->finish(100);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().message.rfind((m_dir / "taken.webp").string() + ": cannot write (", 0), 0u)
        << blocked.error().message;
    EXPECT_EQ(files_left(), std::vector<std::string>{"taken.webp"});
    EXPECT_TRUE(fs::is_directory(m_dir / "taken.webp"));

    SurfacePtr other_size(cairo_image_surface_create(CAIRO_FORMAT_RGB24, canvas_width + 1, canvas_height));
    auto sized = start(m_dir / "sized.webp");
    ASSERT_TRUE(sized);
    Status wrong_size = sized->add(other_size.get(), 0);
    ASSERT_FALSE(wrong_size.ok());
    EXPECT_EQ(wrong_size.error().message, "an animation frame differs in size from the first");
}

} // namespace
