#include "image_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace {

// Lossy frames at this quality keep the flight small and the dials sharp.
constexpr float webp_quality = 85.0f;

cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

WebPAnimEncoder* encoder_of(void* encoder)
{
    return static_cast<WebPAnimEncoder*>(encoder);
}

} // namespace

Status write_file_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    // The temporary name keeps at most the first 200 bytes of the file's name, so that
    // it fits wherever the name itself fits (255 bytes on common file systems).
    const std::filesystem::path temporary =
        path.parent_path() / ("." + path.filename().string().substr(0, 200) + ".part-" + std::to_string(getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return Error{path.string() + ": cannot write (cannot create the temporary file " +
                         temporary.filename().string() + ": " + std::strerror(errno) + ")"};
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return Error{path.string() + ": cannot write (disk full?)"};
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Error{path.string() + ": cannot write (" + error.message() + ")"};
    }
    return done();
}

Result<std::vector<uint8_t>> png_bytes(cairo_surface_t* surface)
{
    std::vector<uint8_t> bytes;
    if (cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png_bytes, &bytes);
        status != CAIRO_STATUS_SUCCESS)
        return Error{std::string("cannot encode PNG: ") + cairo_status_to_string(status)};
    return bytes;
}

Status write_png(cairo_surface_t* surface, const std::filesystem::path& path)
{
    auto bytes = png_bytes(surface);
    if (!bytes)
        return Error{path.string() + ": " + bytes.error().message};
    return write_file_whole(path, bytes.value());
}

Result<std::unique_ptr<WebpAnimation>> WebpAnimation::create(int32_t width, int32_t height)
{
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        return Error{"libwebp: the animation encoder's version does not match"};
    options.anim_params.loop_count = 0;
    options.anim_params.bgcolor = 0xff000000;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    if (encoder == nullptr)
        return Error{"libwebp: cannot start an animation of " + std::to_string(width) + " x " + std::to_string(height)};
    return std::unique_ptr<WebpAnimation>(new WebpAnimation(encoder, width, height));
}

WebpAnimation::~WebpAnimation()
{
    WebPAnimEncoderDelete(encoder_of(m_encoder));
}

Status WebpAnimation::add(cairo_surface_t* frame, int64_t timestamp_ms)
{
    if (cairo_image_surface_get_width(frame) != m_width || cairo_image_surface_get_height(frame) != m_height)
        return Error{"an animation frame differs in size from the first"};
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Error{"libwebp: the encoder's version does not match"};
    config.quality = webp_quality;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return Error{"libwebp: the picture's version does not match"};
    picture.width = m_width;
    picture.height = m_height;
    picture.use_argb = 1;
    cairo_surface_flush(frame);
    // Cairo's pixels are 32-bit words 0xAARRGGBB, which in memory on this machine are
    // the bytes B, G, R, A; RGB24 leaves the A byte unused.
    const int imported = WebPPictureImportBGRX(&picture, cairo_image_surface_get_data(frame),
                                               cairo_image_surface_get_stride(frame));
    if (!imported) {
        WebPPictureFree(&picture);
        return Error{"libwebp: out of memory for a frame"};
    }
    const int added = WebPAnimEncoderAdd(encoder_of(m_encoder), &picture, static_cast<int>(timestamp_ms), &config);
    WebPPictureFree(&picture);
    if (!added)
        return Error{std::string("libwebp: cannot add a frame: ") + WebPAnimEncoderGetError(encoder_of(m_encoder))};
    return done();
}

Status WebpAnimation::write(const std::filesystem::path& path, int64_t end_ms)
{
    WebPAnimEncoder* encoder = encoder_of(m_encoder);
    if (!WebPAnimEncoderAdd(encoder, nullptr, static_cast<int>(end_ms), nullptr))
        return Error{path.string() + ": libwebp: " + WebPAnimEncoderGetError(encoder)};
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder, &data))
        return Error{path.string() + ": libwebp: " + WebPAnimEncoderGetError(encoder)};
    Status written = write_file_whole(path, std::span<const uint8_t>(data.bytes, data.size));
    WebPDataClear(&data);
    return written;
}
