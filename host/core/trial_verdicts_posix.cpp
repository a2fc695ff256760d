/*
 * Keeps each trial verdict as one file named after the hex of its hash, holding that hex again
 * followed by " loaded\n". Every file access opens the folder with O_NOFOLLOW, checks the owner
 * and mode of the open descriptor, and then opens the file relative to that descriptor, so a link
 * in place of the folder or the file is refused. loaded_before checks memory first and remembers a
 * file found on disk. remember_loaded records the verdict in memory first, then writes a uniquely
 * named temporary file and renames it into place, removing it on any failure. Each failure ends as
 * no verdict, or as a verdict kept in memory only, never as an error.
 */
#include "trial_verdicts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

// What a verdict file holds: its hash again, so that a torn or foreign file reads as
// no verdict.
std::string verdict_text(const ContentHash& hash)
{
    return hex_text(hash) + " loaded\n";
}

std::string verdict_name(const ContentHash& hash)
{
    // Example: "trial-" followed by the 64 hex characters of the hash.
    return "trial-" + hex_text(hash);
}

bool write_all(int fd, const std::string& text)
{
    size_t written = 0;
    // Partial writes are continued and EINTR is retried. A zero-byte write counts as failure so
    // the loop cannot spin.
    while (written < text.size()) {
        const ssize_t step = ::write(fd, text.data() + written, text.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += static_cast<size_t>(step);
    }
    return true;
}

// A file or folder the host may trust: this user's, and writable by no one else.
bool owned_privately(const struct stat& status)
{
    // The effective uid is the one that owns the files and folders this process creates.
    return status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

ContentHash hash_content(std::span<const uint8_t> bytes)
{
    ContentHasher hasher;
    hasher.add(bytes);
    return hasher.finish();
}

std::string hex_text(const ContentHash& hash)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : hash) {
        // The high nibble comes first: byte 0x0f becomes "0f".
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

std::optional<std::filesystem::path> TrialVerdicts::default_folder()
{
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    if (cache_home != nullptr && cache_home[0] == '/')
        return std::filesystem::path(cache_home) / "panelhost";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".cache" / "panelhost";
    return std::nullopt;
}

int TrialVerdicts::open_folder(bool make) const
{
    if (!m_folder)
        return -1;
    if (make) {
        // The cache home itself may be missing on a fresh account; failures show below.
        ::mkdir(m_folder->parent_path().c_str(), 0700);
        ::mkdir(m_folder->c_str(), 0700);
    }
    // O_DIRECTORY refuses a plain file, and O_NOFOLLOW refuses a link as the last part of the
    // path.
    const int folder = ::open(m_folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return -1;
    struct stat status {};
    // The descriptor itself is checked, so the folder that was checked is the folder that was
    // opened.
    if (fstat(folder, &status) != 0 || !owned_privately(status)) {
        ::close(folder);
        return -1;
    }
    return folder;
}

bool TrialVerdicts::loaded_before(const ContentHash& hash)
{
    if (m_loaded.contains(hash))
        return true;
    const int folder = open_folder(false);
    if (folder < 0)
        return false;
    const std::string expected = verdict_text(hash);
    // O_NONBLOCK keeps a FIFO at this name from blocking the open; S_ISREG below then rejects it.
    const int fd = ::openat(folder, verdict_name(hash).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(folder);
    if (fd < 0)
        return false;
    struct stat status {};
    // The buffer is one byte longer than the expected text so that a longer file reads too many
    // bytes. The expected text is 72 bytes, so a 72-byte match passes, a longer file reads 73
    // bytes and a torn 20-byte file reads 20; both fail.
    std::string text(expected.size() + 1, '\0');
    ssize_t got = -1;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && owned_privately(status))
        got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got != static_cast<ssize_t>(expected.size()) || text.compare(0, expected.size(), expected) != 0)
        return false;
    m_loaded.insert(hash);
    return true;
}

void TrialVerdicts::remember_loaded(const ContentHash& hash)
{
    // Memory is updated first, so the verdict holds in this process even when the folder cannot be
    // used.
    m_loaded.insert(hash);
    const int folder = open_folder(true);
    if (folder < 0)
        return;
    const std::string name = verdict_name(hash);
    // A name no one else can know before it exists; O_EXCL refuses one that does.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The process id and the monotonic nanoseconds make the name unique; the leading dot keeps it
    // out of plain listings.
    const std::string temporary = "." + name + ".part-" + std::to_string(getpid()) + "-" + std::to_string(now.tv_nsec);
    const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool written = write_all(fd, verdict_text(hash));
        const bool closed = ::close(fd) == 0;
        // renameat replaces any existing verdict in one step. On any failure the temporary file is
        // removed so that none is left behind.
        if (!written || !closed || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
            ::unlinkat(folder, temporary.c_str(), 0);
    }
    ::close(folder);
}
