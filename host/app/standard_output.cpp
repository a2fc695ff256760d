/*
 * Writes a command's results to standard output and reports any failure of the stream as an Error.
 * It also builds printf-style text into a std::string, sized by a first pass that only measures.
 */
#include "standard_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

Status write_standard_output(std::string_view text)
{
    // Cleared first so that a reason left by some earlier call is not reported; a failure that
    // sets none reads "disk full?".
    errno = 0;
    // Empty text skips fwrite but is still flushed.
    const bool written = (text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) &&
                         std::fflush(stdout) == 0;
    if (!written)
        return Error{std::string("standard output: cannot write (") +
                     (errno != 0 ? std::strerror(errno) : "disk full?") + ")"};
    // The stream forgets the lines a failed write held, but keeps the failure.
    if (std::ferror(stdout))
        return Error{"standard output: cannot write (an earlier write failed)"};
    return done();
}

std::string formatted(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // A va_list used up by the measuring call cannot be read again, so the second call gets this
    // copy.
    va_copy(again, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}
