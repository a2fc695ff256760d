// Writing a command's results to standard output, which may be a full disk, a closed
// pipe or a file grown past its limit as much as a terminal.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

// Writes `text` to standard output and flushes it. A failed write, this one or any
// earlier one, gives "standard output: cannot write (REASON)". With no text it only
// checks what was written before: a command's last call.
[[nodiscard]] Status write_standard_output(std::string_view text);

// The text printf would write, for a command that gathers its results before writing
// them in one piece.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
