/*
 * Reads a file a user names, whole, and strips a UTF-8 byte-order mark from text. read_input_file
 * first asks not_a_regular_file, so a folder, FIFO, socket, device or missing path is refused with
 * a reason before anything is opened. It then reads in 64 KiB chunks and stops as soon as the
 * collected bytes pass the bound.
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

std::optional<std::string> not_a_regular_file(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    switch (status.type()) {
    case std::filesystem::file_type::regular:
        return std::nullopt;
    case std::filesystem::file_type::not_found:
        return "no such file";
    case std::filesystem::file_type::directory:
        return "it is a folder";
    case std::filesystem::file_type::fifo:
        return "it is a FIFO";
    case std::filesystem::file_type::socket:
        return "it is a socket";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
        return "it is a device";
    default:
        // Reached for the remaining file types, such as none when status itself failed; the
        // system's message is used when status reported one.
        return error ? error.message() : "it is not a regular file";
    }
}

Result<std::vector<uint8_t>> read_input_file(const std::filesystem::path& path, std::string_view kind,
                                             uint64_t max_size)
{
    const std::string cannot_open = path.string() + ": cannot open the " + std::string(kind) + ": ";
    if (auto reason = not_a_regular_file(path))
        return Error{cannot_open + *reason};
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return Error{cannot_open + std::strerror(errno)};
    // One byte past the bound tells a file at the bound from a bigger one, even one
    // that grows while it is read.
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (stream) {
        stream.read(chunk, sizeof chunk);
        // gcount also counts a short last read, so the tail of a file whose size is not a multiple
        // of 65536 is kept before the loop ends.
        bytes.insert(bytes.end(), chunk, chunk + stream.gcount());
        if (bytes.size() > max_size)
            return Error{path.string() + ": more than " + std::to_string(max_size) + " bytes, far more than a " +
                         std::string(kind) + " holds; the host reads at most that"};
    }
    // Reaching the end of the file sets failbit, which ends the loop without an error; only badbit
    // marks a failed read.
    if (stream.bad())
        return Error{path.string() + ": cannot read the " + std::string(kind) + ": " + std::strerror(errno)};
    return bytes;
}

std::string_view without_byte_order_mark(std::string_view text)
{
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    // Text shorter than three bytes is compared whole against the mark and comes back unchanged.
    return text.substr(0, mark.size()) == mark ? text.substr(mark.size()) : text;
}
