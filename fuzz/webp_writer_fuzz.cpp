// Fuzzing the WebP animation writer: whatever frames it is given, libwebp's demuxer
// and animation decoder read the file back with the canvas, the frames and their
// times given, and every pixel that did not change between two frames shows exactly
// what it showed before.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>
#include <webp/demux.h>

#include "webp_animation.h"

namespace {

// Reads the fuzzer's bytes one at a time, then zeros.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    const int32_t width = 1 + in.next() % 48;
    const int32_t height = 1 + in.next() % 48;
    const int frame_count = 1 + in.next() % 6;
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("webp-writer-fuzz-" + std::to_string(getpid()) + ".webp");

    // Each frame: the one before with a few rectangles painted over it, shown after a
    // step of time. A frame with nothing painted lengthens the one before.
    std::vector<uint32_t> canvas(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    std::vector<std::vector<uint32_t>> shown;  // the pixels of each frame that changed something
    std::vector<int64_t> starts;               // when each of those starts
    auto animation = WebpAnimation::create(path, width, height);
    if (!animation)
        __builtin_trap();
    int64_t now = 0;
    for (int frame = 0; frame < frame_count; ++frame) {
        const int rectangles = in.next() % 4;
        for (int r = 0; r < rectangles; ++r) {
            const int32_t x = in.next() % width, y = in.next() % height;
            const int32_t w = 1 + in.next() % (width - x), h = 1 + in.next() % (height - y);
            const uint32_t colour = static_cast<uint32_t>(in.next()) << 16 | in.next() << 8 | in.next();
            for (int32_t row = y; row < y + h; ++row)
                for (int32_t column = x; column < x + w; ++column)
                    canvas[static_cast<size_t>(row) * width + column] = colour;
        }
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(canvas.data()), CAIRO_FORMAT_RGB24, width, height, width * 4);
        const Status added = animation.value()->add(surface, now);
        cairo_surface_destroy(surface);
        if (!added)
            __builtin_trap();
        if (shown.empty() || shown.back() != canvas) {
            shown.push_back(canvas);
            starts.push_back(now);
        }
        now += 1 + in.next() % 200;
    }
    if (Status finished = animation.value()->finish(now); !finished)
        __builtin_trap();

    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    const WebPData webp{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&webp);
    if (demux == nullptr || WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH) != static_cast<uint32_t>(width) ||
        WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT) != static_cast<uint32_t>(height) ||
        WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT) != shown.size())
        __builtin_trap();
    WebPDemuxDelete(demux);

    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_BGRA; // the bytes of 0xAARRGGBB words on this machine
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&webp, &options);
    if (decoder == nullptr)
        __builtin_trap();
    std::vector<uint32_t> before;
    for (size_t frame = 0; frame < shown.size(); ++frame) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp))
            __builtin_trap();
        // The decoder gives the time a frame ends: the next one's start, or the end.
        if (timestamp != (frame + 1 < shown.size() ? starts[frame + 1] : now))
            __builtin_trap();
        const auto* words = reinterpret_cast<const uint32_t*>(pixels);
        std::vector<uint32_t> decoded(words, words + canvas.size());
        for (size_t p = 0; frame > 0 && p < decoded.size(); ++p)
            if (shown[frame][p] == shown[frame - 1][p] && decoded[p] != before[p])
                __builtin_trap();
        before = std::move(decoded);
    }
    if (WebPAnimDecoderHasMoreFrames(decoder))
        __builtin_trap();
    WebPAnimDecoderDelete(decoder);
    return 0;
}
