// The batch command's file descriptors on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch.h"

// Gives the batch command its file descriptors through the POSIX calls; create opens a file for
// writing, emptied or made with mode 0644, and turns a failure into an error carrying errno's
// text.
Result<int> descriptors::create(const std::filesystem::path& path)
{
    // Close-on-exec, so that programs this process starts do not inherit the file.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return Error{path.string() + ": cannot write: " + std::strerror(errno)};
    return file;
}

int descriptors::duplicate(int descriptor)
{
    return ::dup(descriptor);
}

void descriptors::replace(int target, int descriptor)
{
    ::dup2(descriptor, target);
}

void descriptors::close(int descriptor)
{
    ::close(descriptor);
}

int descriptors::standard_output()
{
    return STDOUT_FILENO;
}

int descriptors::standard_error()
{
    return STDERR_FILENO;
}
