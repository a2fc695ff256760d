#include "image_files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <csignal>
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
            if (written < 0)
                return Error{std::string("cannot write (") + std::strerror(errno) + ")"};
            if (written == 0)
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
    auto temporary = TRY(make_temporary_beside(path));
    FileSink sink(temporary.file);
    Status filled = fill(sink);
    const bool closed = ::close(temporary.file) == 0;
    if (filled && !closed)
        filled = Error{std::string("cannot write (") + std::strerror(errno) + ")"};
    if (!filled) {
        remove_temporary(temporary.path);
        return Error{path.string() + ": " + filled.error().message};
    }
    return put_in_place(temporary.path, path);
}

// The temporary files being written, for a signal handler to remove: a slot is free
// (0), being filled (1) or holds a path (2).
struct HeldTemporary {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
std::array<HeldTemporary, 8> held_temporaries;

void hold_temporary(const std::filesystem::path& path)
{
    const std::string& name = path.native();
    if (name.size() >= PATH_MAX)
        return;
    for (HeldTemporary& held : held_temporaries) {
        int free = 0;
        if (!held.state.compare_exchange_strong(free, 1))
            continue;
        std::memcpy(held.path, name.c_str(), name.size() + 1);
        held.state.store(2);
        return;
    }
}

void let_go_of_temporary(const std::filesystem::path& path)
{
    for (HeldTemporary& held : held_temporaries)
        if (held.state.load() == 2 && path.native() == held.path)
            held.state.store(0);
}

// Signals are held back while a temporary file is made and recorded, so that none
// ends the process between the two.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &m_before);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &m_before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_before;
};

} // namespace

Result<TemporaryFile> make_temporary_beside(const std::filesystem::path& path)
{
    // The temporary name keeps at most the first 200 bytes of the file's name, so that
    // it fits wherever the name itself fits (255 bytes on common file systems). When
    // the name is taken (left by an earlier run, or planted), a random ending is tried.
    const std::string base = "." + path.filename().string().substr(0, 200) + ".part-" + std::to_string(getpid());
    std::filesystem::path temporary = path.parent_path() / base;
    int reason = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) {
            char ending[16];
            std::snprintf(ending, sizeof ending, "-%08x", arc4random());
            temporary = path.parent_path() / (base + ending);
        }
        SignalsHeld held;
        const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file >= 0) {
            hold_temporary(temporary);
            return TemporaryFile{temporary, file};
        }
        reason = errno;
        if (reason != EEXIST)
            break;
    }
    return Error{path.string() + ": cannot write (cannot create the temporary file " + temporary.filename().string() +
                 ": " + std::strerror(reason) + ")"};
}

Status put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (!error) {
        let_go_of_temporary(temporary);
        return done();
    }
    remove_temporary(temporary);
    return Error{path.string() + ": cannot write (" + error.message() + ")"};
}

void remove_temporary(const std::filesystem::path& temporary)
{
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    let_go_of_temporary(temporary);
}

void remove_temporaries_now()
{
    for (HeldTemporary& held : held_temporaries)
        if (held.state.load() == 2)
            ::unlink(held.path);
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
        TRY(encode_png(surface, sink));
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
