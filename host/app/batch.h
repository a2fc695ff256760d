// panelhost batch: many panelhost commands run in one process, one after another, each
// writing its output to files of its own. A process start costs much where panelhost
// runs emulated (the Windows build under Wine here), the commands themselves little.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "result.h"

// One line of a batch file: where the command's output goes, and its words.
struct BatchLine {
    size_t number;      // in the file, from 1
    std::string output; // standard output goes there, standard error to output + ".err"
    std::vector<std::string> words; // the command's name, then its arguments
};

// The lines of a batch file: `OUTPUT COMMAND [ARGUMENT]...` each, words separated by
// spaces or tabs, a word in double quotes where it holds them (\" and \\ inside),
// blank lines and lines starting with # skipped. An error names the file and line;
// a batch names no batch.
Result<std::vector<BatchLine>> read_batch_file(const std::filesystem::path& path);

// Sends standard output and standard error to two files while it lives, and back to
// where they went before when it ends.
class OutputRedirect {
public:
    // Creates (or empties) both files; an error names the file and the reason.
    static Result<OutputRedirect> to(const std::filesystem::path& out, const std::filesystem::path& err);
    OutputRedirect(OutputRedirect&& other) noexcept;
    OutputRedirect& operator=(OutputRedirect&&) = delete;
    ~OutputRedirect();

private:
    OutputRedirect() = default;
    int m_saved_out = -1;
    int m_saved_err = -1;
};

// The C library's file descriptors, by platform (output_redirect_*.cpp).
namespace descriptors {
// Creates or empties a file for writing, as the native build writes (binary).
Result<int> create(const std::filesystem::path& path);
int duplicate(int descriptor);
// Makes `target` a copy of `descriptor`.
void replace(int target, int descriptor);
void close(int descriptor);
int standard_output();
int standard_error();
} // namespace descriptors
