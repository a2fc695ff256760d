#include "webp_animation.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux_types.h>

#include "bytes.h"
#include "image_files.h"

// The file is a RIFF 'WEBP' holding a 'VP8X' chunk (the canvas size and the animation
// flag), an 'ANIM' chunk (background and loop count) and one 'ANMF' chunk per frame.
// Numbers are little-endian; a chunk of odd size is followed by a padding byte.
//
// A frame stores only the rectangle of pixels that changed since the frame before,
// with its corner on even coordinates as ANMF offsets require, encoded lossy on its
// own. In it the pixels that changed are opaque and the others transparent, with the
// alpha coded losslessly, and the frame blends onto the canvas and is not disposed:
// a changed pixel is replaced, any other keeps exactly what the canvas showed. What
// counts as changed is any difference at all from the frame drawn before, so no pixel
// can drift from what was drawn by small steps that each go unrecorded; each shows
// the coding of one frame's drawing. (Replacing the whole rectangle instead, without
// blending, made the default flight's file two and a half times as large.) The first
// frame is the whole canvas and replaces it. A frame that changes nothing lengthens
// the frame before it, which is why each frame is held back until the next change
// (or the end) gives its duration.

namespace {

// Lossy frames at this quality keep the flight small and the dials sharp.
constexpr float webp_quality = 85.0f;

constexpr size_t chunk_header_size = 8;
constexpr size_t riff_header_size = 12; // 'RIFF', size, 'WEBP'
constexpr size_t vp8x_flags_offset = riff_header_size + chunk_header_size;
// In the ANMF payload: x / 2, y / 2, width - 1, height - 1, duration (24 bits each),
// then the flags byte.
constexpr size_t anmf_header_size = 16;
constexpr size_t anmf_duration_offset = chunk_header_size + 12;
constexpr uint8_t anmf_do_not_blend = 0x02;
constexpr uint8_t anmf_blend = 0x00;
constexpr int64_t max_duration_ms = 0xffffff;
// The RIFF size counts the file but for its first 8 bytes, in 32 bits.
constexpr uint64_t max_file_size = 0xffffffffull + chunk_header_size;

void put_tag(std::vector<uint8_t>& bytes, const char* tag)
{
    bytes.insert(bytes.end(), tag, tag + 4);
}

// A rectangle of the canvas; width 0 when nothing changed.
struct Box {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct EncodedFrame {
    std::vector<uint8_t> chunks; // 'ALPH' and 'VP8 ', or 'VP8L'
    bool alpha = false;
};

// Lossy coding works in 16 x 16 blocks. A block of the rectangle where nothing changed
// is made one flat colour, which costs next to nothing; a block where something
// changed keeps the unchanged pixels' true colours (though they are transparent and
// leave the canvas as it is), so that the changed ones are coded among their real
// neighbours and come out as they would in a whole frame.
void flatten_unchanged_blocks(WebPPicture& picture)
{
    constexpr int32_t block = 16;
    for (int32_t top = 0; top < picture.height; top += block) {
        for (int32_t left = 0; left < picture.width; left += block) {
            const int32_t bottom = top + block < picture.height ? top + block : picture.height;
            const int32_t right = left + block < picture.width ? left + block : picture.width;
            bool changed = false;
            for (int32_t y = top; y < bottom && !changed; ++y)
                for (int32_t x = left; x < right && !changed; ++x)
                    changed = (picture.argb[y * picture.argb_stride + x] >> 24) != 0;
            if (changed)
                continue;
            const uint32_t flat = picture.argb[top * picture.argb_stride + left];
            for (int32_t y = top; y < bottom; ++y)
                for (int32_t x = left; x < right; ++x)
                    picture.argb[y * picture.argb_stride + x] = flat;
        }
    }
}

// The rectangle `box` of the frame encoded as a still WebP, its image chunks taken out
// of the RIFF that WebPEncode wraps them in. Given the previous frame (`previous`,
// 0x00RRGGBB words a canvas row apart), the pixels equal to it are left transparent.
Result<EncodedFrame> encode_box(int effort, const uint8_t* data, int stride, Box box, const uint32_t* previous,
                                int32_t canvas_width)
{
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Error{"libwebp: the encoder's version does not match"};
    config.quality = webp_quality;
    config.method = effort;
    config.alpha_quality = 100; // lossless: every pixel is kept or replaced, none mixed
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return Error{"libwebp: the picture's version does not match"};
    picture.width = box.width;
    picture.height = box.height;
    picture.use_argb = 1;
    // Cairo's pixels are 32-bit words 0xAARRGGBB, which in memory on this machine are
    // the bytes B, G, R, A; RGB24 leaves the A byte unused.
    const uint8_t* corner = data + static_cast<ptrdiff_t>(box.y) * stride + static_cast<ptrdiff_t>(box.x) * 4;
    if (previous == nullptr) {
        if (!WebPPictureImportBGRX(&picture, corner, stride)) {
            WebPPictureFree(&picture);
            return Error{"libwebp: out of memory for a frame"};
        }
    } else {
        if (!WebPPictureAlloc(&picture))
            return Error{"libwebp: out of memory for a frame"};
        for (int32_t y = 0; y < box.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(corner + static_cast<ptrdiff_t>(y) * stride);
            const uint32_t* before =
                previous + static_cast<size_t>(box.y + y) * static_cast<size_t>(canvas_width) + box.x;
            uint32_t* out = picture.argb + static_cast<ptrdiff_t>(y) * picture.argb_stride;
            for (int32_t x = 0; x < box.width; ++x) {
                const uint32_t rgb = row[x] & 0xffffff;
                out[x] = rgb == before[x] ? rgb : 0xff000000 | rgb;
            }
        }
        flatten_unchanged_blocks(picture);
        config.exact = 1;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int encoded = WebPEncode(&config, &picture);
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!encoded) {
        WebPMemoryWriterClear(&writer);
        return Error{"libwebp: cannot encode a frame (error " + std::to_string(static_cast<int>(error)) + ")"};
    }

    EncodedFrame frame;
    Status parsed = done();
    size_t at = riff_header_size;
    while (at < writer.size) {
        if (writer.size - at < chunk_header_size) {
            parsed = Error{"libwebp: an encoded frame ends inside a chunk"};
            break;
        }
        const uint8_t* chunk = writer.mem + at;
        const uint64_t padded =
            (static_cast<uint64_t>(read_le32({writer.mem, writer.size}, at + 4)) + 1) & ~uint64_t{1};
        if (padded > writer.size - at - chunk_header_size) {
            parsed = Error{"libwebp: an encoded frame ends inside a chunk"};
            break;
        }
        // VP8X describes the still picture; the animation has its own.
        if (std::memcmp(chunk, "VP8X", 4) != 0)
            frame.chunks.insert(frame.chunks.end(), chunk, chunk + chunk_header_size + padded);
        if (std::memcmp(chunk, "ALPH", 4) == 0)
            frame.alpha = true;
        at += chunk_header_size + padded;
    }
    WebPMemoryWriterClear(&writer);
    if (!parsed)
        return parsed.error();
    return frame;
}

} // namespace

Result<std::unique_ptr<WebpAnimation>> WebpAnimation::create(const std::filesystem::path& path, int32_t width,
                                                             int32_t height, int effort)
{
    if (effort < webp_fastest_effort || effort > webp_smallest_effort)
        return Error{"libwebp: no encoder effort " + std::to_string(effort) + " (0 to 6)"};
    if (width < 1 || height < 1 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        return Error{"libwebp: cannot start an animation of " + std::to_string(width) + " x " + std::to_string(height)};
    auto temporary = TRY(make_temporary_beside(path));
    std::FILE* file = fdopen(temporary.file, "wb");
    if (file == nullptr) {
        ::close(temporary.file);
        remove_temporary(temporary.path);
        return Error{path.string() + ": cannot write (out of memory)"};
    }
    std::unique_ptr<WebpAnimation> animation(new WebpAnimation(path, temporary.path, file, width, height, effort));

    std::vector<uint8_t> head;
    put_tag(head, "RIFF");
    put32(head, 0); // filled in at the end
    put_tag(head, "WEBP");
    put_tag(head, "VP8X");
    put32(head, 10);
    put32(head, ANIMATION_FLAG); // the flags byte and 24 reserved bits
    put24(head, static_cast<uint32_t>(width - 1));
    put24(head, static_cast<uint32_t>(height - 1));
    put_tag(head, "ANIM");
    put32(head, 6);
    put32(head, 0xff000000); // opaque black, as the bytes B, G, R, A
    put16(head, 0);          // loop for ever
    TRY(animation->write_bytes(head.data(), head.size()));
    return animation;
}

WebpAnimation::WebpAnimation(std::filesystem::path path, std::filesystem::path temporary, std::FILE* file,
                             int32_t width, int32_t height, int effort)
    : m_path(std::move(path)),
      m_temporary(std::move(temporary)),
      m_file(file),
      m_width(width),
      m_height(height),
      m_effort(effort),
      m_previous(static_cast<size_t>(width) * static_cast<size_t>(height))
{
}

WebpAnimation::~WebpAnimation()
{
    discard();
}

void WebpAnimation::discard()
{
    if (m_file == nullptr)
        return;
    std::fclose(m_file);
    m_file = nullptr;
    remove_temporary(m_temporary);
}

Status WebpAnimation::write_bytes(const uint8_t* bytes, size_t size)
{
    if (m_file == nullptr)
        return Error{m_path.string() + ": cannot write (an earlier write failed)"};
    if (size > max_file_size - m_written) {
        discard();
        return Error{m_path.string() + ": cannot write (the animation outgrows the 4 GiB a WebP file can hold)"};
    }
    errno = 0;
    if (std::fwrite(bytes, 1, size, m_file) != size) {
        const std::string reason = errno != 0 ? std::strerror(errno) : "disk full?";
        discard();
        return Error{m_path.string() + ": cannot write (" + reason + ")"};
    }
    m_written += size;
    return done();
}

Status WebpAnimation::write_held_frame(int64_t duration_ms)
{
    // A duration past what 24 bits hold is split over copies of the frame: the same
    // rectangle written again over itself leaves the canvas as it was.
    do {
        const int64_t part = duration_ms < max_duration_ms ? duration_ms : max_duration_ms;
        store_le(m_held.data() + anmf_duration_offset, static_cast<uint64_t>(part), 3);
        TRY(write_bytes(m_held.data(), m_held.size()));
        duration_ms -= part;
    } while (duration_ms > 0);
    return done();
}

Status WebpAnimation::add(cairo_surface_t* frame, int64_t timestamp_ms)
{
    if (m_file == nullptr)
        return Error{m_path.string() + ": cannot write (an earlier write failed)"};
    if (cairo_image_surface_get_width(frame) != m_width || cairo_image_surface_get_height(frame) != m_height)
        return Error{"an animation frame differs in size from the first"};
    if (m_any && timestamp_ms <= m_last_ms)
        return Error{"an animation frame at " + std::to_string(timestamp_ms) + " ms does not follow the one at " +
                     std::to_string(m_last_ms) + " ms"};
    cairo_surface_flush(frame);
    const uint8_t* data = cairo_image_surface_get_data(frame);
    const int stride = cairo_image_surface_get_stride(frame);

    // The box around every pixel that differs from the previous frame's; the first
    // frame is the whole canvas.
    Box changed;
    if (!m_any) {
        changed = Box{0, 0, m_width, m_height};
    } else {
        int32_t left = m_width, right = -1, top = -1, bottom = -1;
        for (int32_t y = 0; y < m_height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            const uint32_t* before = m_previous.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width);
            int32_t first = 0;
            while (first < m_width && (row[first] & 0xffffff) == before[first])
                ++first;
            if (first == m_width)
                continue;
            int32_t last = m_width - 1;
            while ((row[last] & 0xffffff) == before[last])
                --last;
            if (top < 0)
                top = y;
            bottom = y;
            left = first < left ? first : left;
            right = last > right ? last : right;
        }
        if (top < 0) {
            m_last_ms = timestamp_ms;
            return done();
        }
        changed.x = left & ~1;
        changed.y = top & ~1;
        changed.width = right - changed.x + 1;
        changed.height = bottom - changed.y + 1;
    }

    auto encoded = TRY(encode_box(m_effort, data, stride, changed, m_any ? m_previous.data() : nullptr, m_width));
    if (m_any)
        TRY(write_held_frame(timestamp_ms - m_held_from_ms));
    m_alpha = m_alpha || encoded.alpha;
    const std::vector<uint8_t>& chunks = encoded.chunks;
    m_held.assign(chunk_header_size + anmf_header_size + chunks.size(), 0);
    uint8_t* anmf = m_held.data();
    std::memcpy(anmf, "ANMF", 4);
    store_le(anmf + 4, anmf_header_size + chunks.size(), 4);
    store_le(anmf + 8, static_cast<uint64_t>(changed.x / 2), 3);
    store_le(anmf + 11, static_cast<uint64_t>(changed.y / 2), 3);
    store_le(anmf + 14, static_cast<uint64_t>(changed.width - 1), 3);
    store_le(anmf + 17, static_cast<uint64_t>(changed.height - 1), 3);
    // The duration, at 20, waits for the next change.
    anmf[23] = m_any ? anmf_blend : anmf_do_not_blend;
    std::memcpy(anmf + chunk_header_size + anmf_header_size, chunks.data(), chunks.size());
    m_held_from_ms = timestamp_ms;
    m_last_ms = timestamp_ms;
    m_any = true;

    for (int32_t y = changed.y; y < changed.y + changed.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        uint32_t* kept = m_previous.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width);
        for (int32_t x = changed.x; x < changed.x + changed.width; ++x)
            kept[x] = row[x] & 0xffffff;
    }
    return done();
}

Status WebpAnimation::finish(int64_t end_ms)
{
    if (m_file == nullptr)
        return Error{m_path.string() + ": cannot write (an earlier write failed)"};
    if (!m_any) {
        discard();
        return Error{m_path.string() + ": cannot write an animation without frames"};
    }
    if (end_ms <= m_last_ms) {
        discard();
        return Error{m_path.string() + ": the animation ends at " + std::to_string(end_ms) +
                     " ms, not after its last frame at " + std::to_string(m_last_ms) + " ms"};
    }
    TRY(write_held_frame(end_ms - m_held_from_ms));

    uint8_t riff_size[4];
    store_le(riff_size, m_written - chunk_header_size, 4);
    const uint8_t flags = static_cast<uint8_t>(ANIMATION_FLAG | (m_alpha ? ALPHA_FLAG : 0));
    const bool patched = std::fseek(m_file, 4, SEEK_SET) == 0 && std::fwrite(riff_size, 1, 4, m_file) == 4 &&
                         std::fseek(m_file, vp8x_flags_offset, SEEK_SET) == 0 &&
                         std::fwrite(&flags, 1, 1, m_file) == 1;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!patched || !closed) {
        remove_temporary(m_temporary);
        return Error{m_path.string() + ": cannot write (disk full?)"};
    }
    return put_in_place(m_temporary, m_path);
}
