#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "batch.h"

namespace {

Result<int> create_file(const std::filesystem::path& path)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
        ::close(out_file);
        return err_file.error();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    OutputRedirect redirect;
    redirect.m_saved_out = ::dup(STDOUT_FILENO);
    redirect.m_saved_err = ::dup(STDERR_FILENO);
    ::dup2(out_file, STDOUT_FILENO);
    ::dup2(*err_file, STDERR_FILENO);
    ::close(out_file);
    ::close(*err_file);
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
    ::dup2(m_saved_out, STDOUT_FILENO);
    ::dup2(m_saved_err, STDERR_FILENO);
    ::close(m_saved_out);
    ::close(m_saved_err);
    // A failed write of the command's stays with the command.
    std::clearerr(stdout);
    std::clearerr(stderr);
}
