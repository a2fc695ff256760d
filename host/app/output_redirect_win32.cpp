// The batch command's file descriptors on Windows (the C runtime's).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch.h"

Result<int> descriptors::create(const std::filesystem::path& path)
{
    // Binary, so that the files hold the bytes the native build writes.
    const int file = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (file < 0)
        return Error{path.string() + ": cannot write: " + std::strerror(errno)};
    return file;
}

int descriptors::duplicate(int descriptor)
{
    return _dup(descriptor);
}

void descriptors::replace(int target, int descriptor)
{
    _dup2(descriptor, target);
}

void descriptors::close(int descriptor)
{
    _close(descriptor);
}

int descriptors::standard_output()
{
    return _fileno(stdout);
}

int descriptors::standard_error()
{
    return _fileno(stderr);
}
