/*
 * Keeps one access token per user in a file inside a private settings folder, and compares tokens
 * given by browsers against it. kept_access_token opens and checks the folder with
 * open_private_folder, reads an existing token with read_token unless asked to renew, and
 * otherwise makes one with make_access_token and writes it with keep_token. Every file step after
 * the folder is opened goes through that folder's descriptor (openat, renameat), so the folder
 * that was checked is the one read and written. When two serves race to keep a first token, the
 * one whose rename lands wins and the other rereads the file.
 */
#include "access_token.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr char token_file[] = "access-token";
constexpr size_t token_length = 32;

std::string reason()
{
    return std::strerror(errno);
}

bool is_token(std::string_view text)
{
    return text.size() == token_length && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The folder, made (0700) where it and its parent are missing, opened without following
// a link, and checked to be this user's and writable by no one else.
Result<int> open_private_folder(const std::filesystem::path& folder)
{
    ::mkdir(folder.parent_path().c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    // The two mkdir calls above ignore their results: an existing folder is fine, and any real
    // failure shows up here. O_NOFOLLOW makes a link in the folder's own place fail.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Error{folder.string() + ": cannot open the folder for the access token (" + reason() + ")"};
    struct stat status {};
    // Another user's folder, or one that the group or others can write, is refused.
    if (fstat(fd, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return Error{folder.string() + ": the folder for the access token must be yours and writable by no one else"};
    }
    // The caller owns the descriptor; kept_access_token wraps it in a Descriptor.
    return fd;
}

// The token in the folder's file, or an empty string where there is no file.
Result<std::string> read_token(int folder, const std::filesystem::path& path)
{
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open; the fstat check below
    // then refuses it as not regular.
    const Descriptor fd(::openat(folder, token_file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::string();
        // ELOOP is what O_NOFOLLOW gives when the file is a symbolic link.
        if (errno == ELOOP)
            return Error{path.string() + ": is a link, which panelhost does not follow; remove it"};
        return Error{path.string() + ": cannot read the access token (" + reason() + ")"};
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return Error{path.string() + ": not a regular file; remove it"};
    // Any group or other bit, reading included, is refused: stricter than the folder check.
    if (status.st_uid != geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Error{path.string() + ": others may read or change the access token; serve --new-token replaces it"};
    // Room for 32 digits, a newline and one byte more, so an overlong file reads more than 33
    // bytes and fails is_token.
    char text[token_length + 2] = {};
    ssize_t got = 0;
    do
        got = ::read(fd.get(), text, sizeof text);
    while (got < 0 && errno == EINTR);
    // A read that still fails gives an empty view, which is reported as holding no token.
    std::string_view token(text, got > 0 ? static_cast<size_t>(got) : 0);
    // Only the one newline that keep_token writes is dropped.
    if (token.ends_with('\n'))
        token.remove_suffix(1);
    if (!is_token(token))
        return Error{path.string() + ": holds no panelhost access token; serve --new-token replaces it"};
    return std::string(token);
}

// Writes the token to a fresh file beside the folder's file and renames it into place:
// over the file there when `replace`, else only where there is none (then the token
// another serve kept meanwhile is the one to use, and the answer is false).
Result<bool> keep_token(int folder, const std::filesystem::path& path, const std::string& token, bool replace)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Dot-prefixed name made from the process id and monotonic nanoseconds; O_EXCL below makes a
    // clash fail rather than reuse a file.
    const std::string temporary =
        "." + std::string(token_file) + ".part-" + std::to_string(getpid()) + "-" + std::to_string(now.tv_nsec);
    const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error{path.string() + ": cannot keep the access token (" + reason() + ")"};
    const std::string text = token + "\n";
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t step = ::write(fd, text.data() + written, text.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        written += static_cast<size_t>(step);
    }
    // fsync before the rename, so the renamed file already holds the whole token; errno is saved
    // at once because close may change it.
    const bool whole = written == text.size() && ::fsync(fd) == 0;
    const int write_error = errno;
    if (::close(fd) != 0 || !whole) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return Error{path.string() + ": cannot keep the access token (" + std::strerror(write_error) + ")"};
    }
    // Both renames are atomic; renameat2 with RENAME_NOREPLACE fails with EEXIST when a file
    // appeared meanwhile.
    const int renamed = replace ? ::renameat(folder, temporary.c_str(), folder, token_file)
                                : ::renameat2(folder, temporary.c_str(), folder, token_file, RENAME_NOREPLACE);
    if (renamed != 0) {
        const int rename_error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        if (!replace && rename_error == EEXIST)
            return false;
        return Error{path.string() + ": cannot keep the access token (" + std::strerror(rename_error) + ")"};
    }
    return true;
}

} // namespace

Result<std::string> make_access_token()
{
    uint8_t bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may return fewer bytes than asked or be interrupted, hence the loop until all
        // 16 are filled.
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error{std::string("no random bytes for the access token: ") + std::strerror(errno)};
        }
        filled += static_cast<size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (uint8_t byte : bytes) {
        // High nibble first: a byte 0xA7 becomes "a7", 16 bytes giving token_length digits.
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

bool token_matches(std::string_view given, std::string_view token)
{
    // Every byte of the token is looked at whatever the given text holds; only the
    // token's length (which is public) shapes the loop.
    uint8_t difference = given.size() == token.size() ? 0 : 1;
    for (size_t i = 0; i < token.size(); ++i) {
        const uint8_t other = i < given.size() ? static_cast<uint8_t>(given[i]) : 0;
        difference |= static_cast<uint8_t>(other ^ static_cast<uint8_t>(token[i]));
    }
    return difference == 0;
}

std::optional<std::filesystem::path> settings_folder()
{
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // Only absolute values count; an empty or relative XDG_CONFIG_HOME falls through to HOME.
    if (config_home != nullptr && config_home[0] == '/')
        return std::filesystem::path(config_home) / "panelhost";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".config" / "panelhost";
    return std::nullopt;
}

Result<std::string> kept_access_token(const std::filesystem::path& folder, bool renew)
{
    const std::filesystem::path path = folder / token_file;
    // The folder's descriptor lives for the whole call, so every read and write below is relative
    // to the one folder checked.
    const Descriptor fd(TRY(open_private_folder(folder)));
    if (!renew) {
        // An empty string means there is no file yet.
        std::string kept = TRY(read_token(fd.get(), path));
        if (!kept.empty())
            return kept;
    }
    std::string token = TRY(make_access_token());
    // With `renew`, keep_token replaces and never answers false, so only a non-renewing call
    // reaches the reread.
    if (TRY(keep_token(fd.get(), path, token, renew)))
        return token;
    // Another serve kept one first: that is the one every serve uses.
    std::string kept = TRY(read_token(fd.get(), path));
    // The file was there when the rename was refused but gone when reread.
    if (kept.empty())
        return Error{path.string() + ": cannot keep the access token (it went as it was kept)"};
    return kept;
}
