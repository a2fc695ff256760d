#include "image_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "png_encoder.h"

namespace {

cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

bool encoded_by_us(cairo_surface_t* surface)
{
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    return format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32;
}

class BytesSink final : public ByteSink {
public:
    explicit BytesSink(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    Status write(std::span<const uint8_t> bytes) override
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return done();
    }

private:
    std::vector<uint8_t>& m_bytes;
};

// The bytes go straight to an open file, with no buffer of its own between.
class FileSink final : public ByteSink {
public:
    explicit FileSink(int file) : m_file(file) {}
    Status write(std::span<const uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_file, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return Error{"cannot write (disk full?)"};
            bytes = bytes.subspan(static_cast<size_t>(written));
        }
        return done();
    }

private:
    int m_file;
};

// Writes `path` whole or not at all: `fill` writes the file's bytes to a temporary
// file beside it, which is then renamed over it, or removed when anything failed.
// The errors of `fill` come back with the path before them.
template <class Fill>
Status write_through_temporary(const std::filesystem::path& path, Fill&& fill)
{
    const std::filesystem::path temporary = temporary_beside(path);
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
        return temporary_not_made(path, temporary);
    FileSink sink(file);
    Status filled = fill(sink);
    const bool closed = ::close(file) == 0;
    if (filled && !closed)
        filled = Error{"cannot write (disk full?)"};
    if (!filled) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Error{path.string() + ": " + filled.error().message};
    }
    return put_in_place(temporary, path);
}

} // namespace

std::filesystem::path temporary_beside(const std::filesystem::path& path)
{
    // The temporary name keeps at most the first 200 bytes of the file's name, so that
    // it fits wherever the name itself fits (255 bytes on common file systems).
    return path.parent_path() / ("." + path.filename().string().substr(0, 200) + ".part-" + std::to_string(getpid()));
}

Error temporary_not_made(const std::filesystem::path& path, const std::filesystem::path& temporary)
{
    return Error{path.string() + ": cannot write (cannot create the temporary file " + temporary.filename().string() +
                 ": " + std::strerror(errno) + ")"};
}

Status put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (!error)
        return done();
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Error{path.string() + ": cannot write (" + error.message() + ")"};
}

Status write_file_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    return write_through_temporary(path, [&](ByteSink& sink) { return sink.write(bytes); });
}

Result<std::vector<uint8_t>> png_bytes(cairo_surface_t* surface)
{
    std::vector<uint8_t> bytes;
    if (encoded_by_us(surface)) {
        BytesSink sink(bytes);
        if (Status encoded = encode_png(surface, sink); !encoded)
            return encoded.error();
        return bytes;
    }
    if (cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png_bytes, &bytes);
        status != CAIRO_STATUS_SUCCESS)
        return Error{std::string("cannot encode PNG: ") + cairo_status_to_string(status)};
    return bytes;
}

Status write_png(cairo_surface_t* surface, const std::filesystem::path& path)
{
    // The file is written as it is compressed, with no copy of it whole in memory.
    if (encoded_by_us(surface))
        return write_through_temporary(path, [&](ByteSink& sink) { return encode_png(surface, sink); });
    auto bytes = png_bytes(surface);
    if (!bytes)
        return Error{path.string() + ": " + bytes.error().message};
    return write_file_whole(path, bytes.value());
}
