// PNG output reads back to the pixels drawn, and a file is written whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <unistd.h>

#include "image_files.h"
#include "png_encoder.h"
#include "render_support.h"
#include "webp_animation.h"

namespace {

// Cursor over a byte vector for cairo's PNG stream reader; `at` counts the bytes already handed
// out.
struct ReadState {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

// Hands cairo exactly `length` bytes per call and fails the read rather than returning fewer, so a
// truncated PNG shows up as a read error instead of a short image.
cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length)
{
    auto* state = static_cast<ReadState*>(closure);
    if (state->at + length > state->bytes->size())
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, state->bytes->data() + state->at, length);
    state->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// A gradient in every channel, so that every byte value and row difference appears.
SurfacePtr gradient(cairo_format_t format, uint32_t alpha_of_row_mod)
{
    // Both sizes are odd, so rows do not line up with any power-of-two chunking.
    SurfacePtr surface(cairo_image_surface_create(format, 67, 41));
    // The surface is flushed before its memory is written directly, and marked dirty afterwards,
    // so cairo sees the new pixels.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int32_t y = 0; y < 41; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < 67; ++x) {
            // With `alpha_of_row_mod` 3, rows 0, 3, 6, … are fully transparent and the rest
            // opaque; 0 means no transparent rows.
            const uint32_t a = alpha_of_row_mod == 0 ? 0xff : (y % alpha_of_row_mod == 0 ? 0 : 0xff);
            // Channels wrap at 256: for example x = 66 gives red 264 & 0xff = 8.
            const uint32_t r = (x * 4) & 0xff, g = (y * 6) & 0xff, b = (x * y) & 0xff;
            // A transparent pixel is stored as all zero, the premultiplied form of any colour at
            // alpha 0.
            row[x] = a == 0 ? 0 : (a << 24 | r << 16 | g << 8 | b);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

TEST(PngOutput, ReadsBackToThePixelsDrawn)
{
    // RGB24 is drawn fully opaque; ARGB32 gets every third row transparent, so both PNG colour
    // types are exercised.
    for (auto [format, transparent_rows] : {std::pair{CAIRO_FORMAT_RGB24, 0u}, {CAIRO_FORMAT_ARGB32, 3u}}) {
        SurfacePtr drawn = gradient(format, transparent_rows);
        auto bytes = png_bytes(drawn.get());
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        ReadState state{&bytes.value()};
        SurfacePtr read(cairo_image_surface_create_from_png_stream(read_bytes, &state));
        ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_format(read.get()), format);
        auto expected = all_pixels(drawn.get());
        auto got = all_pixels(read.get());
        // RGB24's top byte is ignored by cairo, so both sides are forced to 0xff before comparing.
        if (format == CAIRO_FORMAT_RGB24) {
            for (uint32_t& pixel : expected)
                pixel |= 0xff000000; // the unused byte reads back as opaque
            for (uint32_t& pixel : got)
                pixel |= 0xff000000;
        }
        EXPECT_EQ(got, expected) << "format " << format;
    }
}

class VectorSink final : public ByteSink {
public:
    // Appends every byte given and always reports success, so the encoder's output can be
    // inspected whole.
    Status write(std::span<const uint8_t> bytes) override
    {
        written.insert(written.end(), bytes.begin(), bytes.end());
        return done();
    }
    std::vector<uint8_t> written;
};

// The PNG bytes must outlive the call only while cairo reads; the returned surface holds its own
// pixels.
SurfacePtr decoded(const std::vector<uint8_t>& bytes)
{
    ReadState state{&bytes};
    return SurfacePtr(cairo_image_surface_create_from_png_stream(read_bytes, &state));
}

// A small, fixed stream of numbers.
struct Noise {
    uint32_t state;
    // Xorshift with shifts 13, 17 and 5; a zero state would stay zero forever, so every seed used
    // here is nonzero.
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

struct Picture {
    const char* name;
    cairo_format_t format;
    int32_t width;
    int32_t height;
    int32_t padding = 0; // pixels past the width in each row, which are not the picture's
    // Called in row-major order with one shared Noise per picture, so the values a picture gets
    // depend on that order.
    std::function<uint32_t(int32_t x, int32_t y, Noise& noise)> pixel;
};

// A premultiplied pixel of the colour at `alpha`.
uint32_t premultiplied(uint32_t alpha, uint32_t rgb)
{
    // Rounds to nearest: at alpha 128, channel 255 gives (32640 + 127) / 255 = 128, and channel
    // 128 gives (16384 + 127) / 255 = 64.
    auto times = [alpha](uint32_t channel) { return (channel * alpha + 127) / 255; };
    return alpha << 24 | times((rgb >> 16) & 0xff) << 16 | times((rgb >> 8) & 0xff) << 8 | times(rgb & 0xff);
}

// Byte values drawn with counts in the proportions of the Fibonacci numbers, so that
// the rarest would need Huffman codes longer than deflate allows.
std::vector<uint8_t> skewed_bytes(size_t count)
{
    std::vector<uint8_t> bytes;
    // Counts follow the Fibonacci run 1, 1, 2, 3, 5, …: `b += a; a = b - a` moves a to the old b.
    uint32_t a = 1, b = 1;
    for (uint8_t value = 0; bytes.size() < count; ++value) {
        // The last value's run is cut to what is left of `count`; multiplying by the odd 37 keeps
        // the values distinct and spread over the byte range.
        bytes.insert(bytes.end(), std::min<size_t>(a, count - bytes.size()), static_cast<uint8_t>(value * 37));
        b += a;
        a = b - a;
    }
    Noise noise{99};
    // Fisher–Yates shuffle with a fixed seed, so the skew stays but runs are broken up and the
    // bytes are the same on every run.
    for (size_t n = bytes.size(); n > 1; --n)
        std::swap(bytes[n - 1], bytes[noise.next() % n]);
    return bytes;
}

std::vector<Picture> pictures()
{
    // Built once and shared by every call; the "skewed bytes" picture reads three consecutive
    // bytes per pixel from it.
    static const std::vector<uint8_t> skewed = skewed_bytes(300 * 200 * 3);
    return {
        {"one pixel", CAIRO_FORMAT_RGB24, 1, 1, 0, [](int32_t, int32_t, Noise&) { return 0x123456u; }},
        // A panel's kind of picture: a flat background longer than one match reaches,
        // rows like the one above, a patch of noise repeated further along the row and
        // further down, and enough of it for several blocks of codes.
        {"panel-like", CAIRO_FORMAT_RGB24, 700, 240, 0,
         [](int32_t x, int32_t y, Noise& noise) {
             if (x % 300 < 40 && y % 60 < 30) {
                 // The seed depends only on the position within a 300 × 60 tile and is at least 1,
                 // so each noise patch repeats exactly across the row and down the picture.
                 Noise patch{static_cast<uint32_t>(1 + (x % 300) * 64 + y % 60)};
                 return patch.next() & 0xffffff;
             }
             // Faint noise on every seventh row right of column 350 comes from the picture's
             // shared stream, so it never repeats.
             if (y % 7 == 3 && x > 350)
                 return noise.next() & 0x0f0f0f;
             // The background changes by one blue level at column 500, which splits a long run.
             return x < 500 ? 0x26282cu : 0x26282du;
         }},
        {"noise", CAIRO_FORMAT_RGB24, 320, 300, 0, [](int32_t, int32_t, Noise& noise) { return noise.next(); }},
        {"skewed bytes", CAIRO_FORMAT_RGB24, 300, 200, 0,
         [](int32_t x, int32_t y, Noise&) {
             const size_t at = (static_cast<size_t>(y) * 300 + x) * 3;
             return uint32_t{skewed[at]} << 16 | uint32_t{skewed[at + 1]} << 8 | skewed[at + 2];
         }},
        // Rows alike but longer than deflate reaches back: the row above is out of reach.
        {"wider than the window", CAIRO_FORMAT_RGB24, 11000, 3, 0,
         [](int32_t x, int32_t, Noise&) {
             // Only the first 100 columns vary, the same in every row. As opaque RGB, a row is
             // 11000 × 3 + 1 = 33001 bytes, past deflate's 32 KiB window.
             Noise column{static_cast<uint32_t>(x + 1)};
             return x < 100 ? column.next() : 0x808080u;
         }},
        {"padded rows", CAIRO_FORMAT_RGB24, 45, 30, 3,
         [](int32_t x, int32_t y, Noise&) { return static_cast<uint32_t>((x / 4) * 0x10101 + y); }},
        {"opaque ARGB32", CAIRO_FORMAT_ARGB32, 80, 50, 0,
         [](int32_t x, int32_t y, Noise& noise) { return 0xff000000 | (x < 40 ? 0x334455 : noise.next() >> 8) | y; }},
        {"every alpha", CAIRO_FORMAT_ARGB32, 256, 64, 0,
         [](int32_t x, int32_t y, Noise& noise) {
             return premultiplied(static_cast<uint32_t>(x), y < 32 ? 0xff8040 : noise.next() & 0xffffff);
         }},
        {"transparent with opaque runs", CAIRO_FORMAT_ARGB32, 200, 90, 0,
         [](int32_t x, int32_t y, Noise& noise) {
             if (y % 3 == 0)
                 return 0u;
             return x < 120 ? 0xff102030u : premultiplied(noise.next() & 0xff, 0x8090a0);
         }},
    };
}

TEST(PngOutput, EveryKindOfPictureReadsBackPixelForPixel)
{
    for (const Picture& picture : pictures()) {
        SCOPED_TRACE(picture.name);
        // Three padding pixels make the "padded rows" stride (45 + 3) × 4 = 192 bytes.
        const int32_t stride = (picture.width + picture.padding) * 4;
        // The fill marks every word the picture never sets; if padding leaked into the output, it
        // would show in the compared pixels.
        std::vector<uint32_t> data(static_cast<size_t>(stride / 4) * picture.height, 0xdeadbeef);
        Noise noise{7};
        std::vector<uint32_t> expected;
        bool opaque = true;
        for (int32_t y = 0; y < picture.height; ++y) {
            for (int32_t x = 0; x < picture.width; ++x) {
                uint32_t value = picture.pixel(x, y, noise);
                // Cairo leaves RGB24's top byte unused: it may hold anything.
                if (picture.format == CAIRO_FORMAT_RGB24)
                    value = (value & 0xffffff) | (x * 53 + y) << 24;
                // Only the first `width` words of each row are written; the padding keeps the fill
                // value.
                data[static_cast<size_t>(y) * (stride / 4) + x] = value;
                const uint32_t shown = picture.format == CAIRO_FORMAT_RGB24 ? value | 0xff000000 : value;
                // True only if every pixel is fully opaque; RGB24 pixels always count as opaque.
                opaque = opaque && shown >> 24 == 0xff;
                expected.push_back(shown);
            }
        }
        // The surface borrows `data`, which is declared first and so outlives it.
        SurfacePtr drawn(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(data.data()),
                                                             picture.format, picture.width, picture.height, stride));
        // Compressed whole, and row by row as a picture too large to hold is.
        for (size_t most_held : {png_most_held_bytes, size_t{0}}) {
            SCOPED_TRACE(most_held == 0 ? "row by row" : "whole");
            VectorSink sink;
            Status encoded = encode_png(drawn.get(), sink, most_held);
            ASSERT_TRUE(encoded.ok()) << encoded.error().message;
            const std::vector<uint8_t>* bytes = &sink.written;
            // The IHDR colour type sits at offset 8 + 4 + 4 + 4 + 4 + 1 = 25: signature, chunk
            // length, chunk type, width, height, bit depth.
            ASSERT_GT(bytes->size(), 26u);
            EXPECT_EQ((*bytes)[25], opaque ? 2 : 6) << "the colour type: RGB when every pixel is opaque, else RGBA";
            SurfacePtr read = decoded(*bytes);
            ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
            // Cairo reads an RGB PNG into RGB24 and an RGBA one into ARGB32, so the format read
            // back also tells which colour type was chosen.
            EXPECT_EQ(cairo_image_surface_get_format(read.get()), opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32);
            auto got = all_pixels(read.get());
            // RGB24's top byte read back is not defined, so it is set to 0xff to match `expected`.
            if (opaque)
                for (uint32_t& pixel : got)
                    pixel |= 0xff000000;
            ASSERT_EQ(got.size(), expected.size());
            size_t wrong = 0;
            // Every mismatch is counted, but only the first five are reported, each with its x, y
            // coordinates.
            for (size_t n = 0; n < got.size(); ++n)
                if (got[n] != expected[n] && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << n % picture.width << "," << n / picture.width << ": " << std::hex << got[n]
                                  << " read, " << expected[n] << " drawn";
            EXPECT_EQ(wrong, 0u);
        }
    }
}

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted, so comparisons do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PngOutput, TheFileHoldsTheEncodedBytesAndAFailedWriteLeavesNothing)
{
    const std::filesystem::path folder = std::filesystem::path(TEST_WORK_DIR) / "png_output";
    // The folder is cleared first, so names left by an earlier run cannot satisfy the final
    // listing check.
    std::filesystem::remove_all(folder);
    // A directory at the target name makes the final step of that write fail.
    std::filesystem::create_directories(folder / "taken.png");
    SurfacePtr drawn = gradient(CAIRO_FORMAT_RGB24, 0);

    // Written new, then over the file that is there.
    ASSERT_TRUE(write_png(gradient(CAIRO_FORMAT_ARGB32, 3).get(), folder / "picture.png").ok());
    ASSERT_TRUE(write_png(drawn.get(), folder / "picture.png").ok());
    std::ifstream file(folder / "picture.png", std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(written, png_bytes(drawn.get()).value());

    // A folder where the file would go: the temporary file is made, and removed.
    Status over_folder = write_png(drawn.get(), folder / "taken.png");
    ASSERT_FALSE(over_folder.ok());
    // `rfind(prefix, 0) == 0` tests that the message starts with the path.
    EXPECT_EQ(over_folder.error().message.rfind((folder / "taken.png").string() + ": cannot write (", 0), 0u)
        << over_folder.error().message;
    Status no_folder = write_png(drawn.get(), folder / "missing" / "picture.png");
    ASSERT_FALSE(no_folder.ok());
    // Searched anywhere in the message, since the path part of this message is not fixed.
    EXPECT_NE(no_folder.error().message.find("picture.png: cannot write (cannot create the temporary file "),
              std::string::npos)
        << no_folder.error().message;
    // Exactly these two names: neither failure leaves a temporary file behind.
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"picture.png", "taken.png"}));
    // The blocking directory is left empty; nothing was written into it.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "taken.png"));
}

std::string contents_of(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A link planted where the temporary file would go is never written through: the
// file it points at stays as it was, the picture is a file of its own, and the link
// is left alone.
TEST(PictureFiles, ALinkPlantedAtTheTemporaryNameIsNotFollowed)
{
    const std::filesystem::path folder = std::filesystem::path(TEST_WORK_DIR) / "planted_link";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SurfacePtr drawn = gradient(CAIRO_FORMAT_RGB24, 0);
    const std::function<Status(const std::filesystem::path&)> writers[] = {
        [&](const std::filesystem::path& path) { return write_png(drawn.get(), path); },
        [&](const std::filesystem::path& path) -> Status {
            auto animation = TRY(WebpAnimation::create(path, 67, 41));
            TRY(animation->add(drawn.get(), 0));
            return animation->finish(100);
        },
    };
    const char* names[] = {"picture.png", "flight.webp"};
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(names[n]);
        const std::filesystem::path victim = folder / ("victim-" + std::to_string(n));
        // Each writer gets its own victim, so one writer's damage cannot be hidden by the other's.
        std::ofstream(victim) << "precious";
        const std::filesystem::path out = folder / names[n];
        // The name the writers' temporary file is expected to take, which includes the process id,
        // so the link sits exactly where the temporary would be created.
        const std::filesystem::path planted = folder / ("." + std::string(names[n]) + ".part-" + std::to_string(getpid()));
        std::filesystem::create_symlink(victim, planted);

        Status written = writers[n](out);
        ASSERT_TRUE(written.ok()) << written.error().message;
        EXPECT_EQ(contents_of(victim), "precious");
        // `symlink_status` inspects the output path itself, so a link left at the output would
        // fail this check.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(out)));
        EXPECT_GT(std::filesystem::file_size(out), 26u);
        EXPECT_TRUE(std::filesystem::is_symlink(planted));
    }
    // Only the planted links and the files written: no temporary left.
    EXPECT_EQ(names_in(folder).size(), 6u);
}

} // namespace
