// Module bytes that a trial load in a child process took without harm, remembered by
// a hash of the bytes: in the process, and as one small file per hash in a cache
// folder of the user's, so that later commands skip the trial for the same bytes.
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>

// SHA-256 of a module file's bytes.
using ContentHash = std::array<uint8_t, 32>;

ContentHash hash_content(std::span<const uint8_t> bytes);

// The same hash taken piece by piece, as the bytes pass.
class ContentHasher {
public:
    ContentHasher() { sha256_init(&m_context); }
    void add(std::span<const uint8_t> bytes) { sha256_update(&m_context, bytes.size(), bytes.data()); }
    ContentHash finish()
    {
        ContentHash hash;
        sha256_digest(&m_context, hash.size(), hash.data());
        return hash;
    }

private:
    sha256_ctx m_context;
};
std::string hex_text(const ContentHash& hash);

class TrialVerdicts {
public:
    // The user's cache folder for them: $XDG_CACHE_HOME/panelhost when that is an
    // absolute path, else ~/.cache/panelhost; nothing without either.
    static std::optional<std::filesystem::path> default_folder();

    // Verdicts kept in `folder` as well as in memory; without one, in memory only.
    explicit TrialVerdicts(std::optional<std::filesystem::path> folder) : m_folder(std::move(folder)) {}

    // Whether bytes of this hash loaded without harm before.
    bool loaded_before(const ContentHash& hash);
    // Remembers that they did. The folder is made when missing (its own part only, mode
    // 0700) and the verdict written to a new temporary file that is renamed into
    // place; links are never followed. A folder that cannot be used is no error:
    // the verdict stays in memory.
    void remember_loaded(const ContentHash& hash);

private:
    // The folder, opened without following a link and checked to be the user's own
    // and writable by no one else; -1 when it cannot be used (made first if `make`).
    int open_folder(bool make) const;

    std::optional<std::filesystem::path> m_folder;
    std::set<ContentHash> m_loaded;
};
