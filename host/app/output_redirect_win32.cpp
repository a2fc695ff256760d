#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "batch.h"

namespace {

// Binary, so that the files hold the bytes the native build writes.
Result<int> create_file(const std::filesystem::path& path)
{
    const int file = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (file < 0)
        return Error{path.string() + ": cannot write: " + std::strerror(errno)};
    return file;
}

} // namespace

Result<OutputRedirect> OutputRedirect::to(const std::filesystem::path& out, const std::filesystem::path& err)
{
    const int out_file = TRY(create_file(out));
    auto err_file = create_file(err);
    if (!err_file) {
        _close(out_file);
        return err_file.error();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    OutputRedirect redirect;
    redirect.m_saved_out = _dup(_fileno(stdout));
    redirect.m_saved_err = _dup(_fileno(stderr));
    _dup2(out_file, _fileno(stdout));
    _dup2(*err_file, _fileno(stderr));
    _close(out_file);
    _close(*err_file);
    return redirect;
}

OutputRedirect::OutputRedirect(OutputRedirect&& other) noexcept
    : m_saved_out(std::exchange(other.m_saved_out, -1)), m_saved_err(std::exchange(other.m_saved_err, -1))
{
}

OutputRedirect::~OutputRedirect()
{
    if (m_saved_out < 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    _dup2(m_saved_out, _fileno(stdout));
    _dup2(m_saved_err, _fileno(stderr));
    _close(m_saved_out);
    _close(m_saved_err);
    // A failed write of the command's stays with the command.
    std::clearerr(stdout);
    std::clearerr(stderr);
}
