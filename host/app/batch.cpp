/*
 * Reads a batch file into command lines and points the standard output and error at files while
 * one command runs. read_batch_file cuts the text into lines and split_words cuts each line into
 * words; each kept line becomes its output file and the command words after it. OutputRedirect::to
 * opens the two files and swaps them into the standard descriptors, and the destructor swaps the
 * saved ones back, so a redirect must outlive the command it captures.
 */
#include "batch.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "input_file.h"

namespace {

// A batch file is a list of command lines: a megabyte is thousands of them.
constexpr uint64_t max_batch_file_size = 1 << 20;

// The words of one line; an error says what is wrong with it.
Result<std::vector<std::string>> split_words(std::string_view line)
{
    std::vector<std::string> words;
    size_t at = 0;
    // Words are separated by spaces and tabs; a quoted word may hold them, and "" gives an empty
    // word.
    while (true) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at == line.size())
            return words;
        std::string word;
        if (line[at] == '"') {
            for (++at;; ++at) {
                if (at == line.size())
                    return Error{"a quoted word has no closing quote"};
                if (line[at] == '"')
                    break;
                // A backslash escapes only a quote or a backslash; any other backslash is kept as
                // it is, so "a\"b" gives a"b and "a\nb" keeps its backslash.
                if (line[at] == '\\' && at + 1 < line.size() && (line[at + 1] == '"' || line[at + 1] == '\\'))
                    ++at;
                word += line[at];
            }
            ++at;
            // A closing quote must end the word; "ab"c is refused.
            if (at < line.size() && line[at] != ' ' && line[at] != '\t')
                return Error{"a quoted word runs on after its closing quote"};
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
                // Quotes are allowed only around a whole word.
                if (line[at] == '"')
                    return Error{"a quote inside a word (quote the whole word)"};
                word += line[at++];
            }
        }
        words.push_back(std::move(word));
    }
}

} // namespace

Result<std::vector<BatchLine>> read_batch_file(const std::filesystem::path& path)
{
    const auto bytes = TRY(read_input_file(path, "batch file", max_batch_file_size));
    const std::string_view text =
        without_byte_order_mark(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::vector<BatchLine> lines;
    size_t number = 0;
    // A last line without a newline is still read, and a final newline adds no empty line because
    // start then reaches the end.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // Drops the carriage return of CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string where = path.string() + ":" + std::to_string(number) + ": ";
        auto words = split_words(line);
        if (!words)
            return Error{where + words.error().message};
        // Blank lines and lines whose first word begins with # are skipped; an empty quoted first
        // word is no comment and fails below.
        if (words->empty() || (!(*words)[0].empty() && (*words)[0].front() == '#'))
            continue;
        if (words->size() < 2)
            return Error{where + "no command after the output file (OUTPUT COMMAND [ARGUMENT]...)"};
        if ((*words)[0].empty())
            return Error{where + "the output file's name is empty"};
        // Batches do not nest.
        if ((*words)[1] == "batch")
            return Error{where + "a batch runs no batch"};
        // The line number is kept so a later failure can name its line.
        BatchLine entry{number, (*words)[0], {words->begin() + 1, words->end()}};
        lines.push_back(std::move(entry));
    }
    return lines;
}

Result<OutputRedirect> OutputRedirect::to(const std::filesystem::path& out, const std::filesystem::path& err)
{
    const int out_file = TRY(descriptors::create(out));
    auto err_file = descriptors::create(err);
    if (!err_file) {
        // The output file is closed when the error file fails, so no descriptor is left open.
        descriptors::close(out_file);
        return err_file.error();
    }
    // Buffered text is flushed before the swap so it goes where it was meant to go.
    std::fflush(stdout);
    std::fflush(stderr);
    OutputRedirect redirect;
    redirect.m_saved_out = descriptors::duplicate(descriptors::standard_output());
    redirect.m_saved_err = descriptors::duplicate(descriptors::standard_error());
    descriptors::replace(descriptors::standard_output(), out_file);
    descriptors::replace(descriptors::standard_error(), *err_file);
    // The standard descriptors now refer to the files, so the descriptors from create are no
    // longer needed.
    descriptors::close(out_file);
    descriptors::close(*err_file);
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
    // Flushing before the swap back keeps the command's output in its files.
    std::fflush(stdout);
    std::fflush(stderr);
    descriptors::replace(descriptors::standard_output(), m_saved_out);
    descriptors::replace(descriptors::standard_error(), m_saved_err);
    descriptors::close(m_saved_out);
    descriptors::close(m_saved_err);
    // A failed write of the command's stays with the command.
    std::clearerr(stdout);
    std::clearerr(stderr);
}
