// Modules on Linux: shared objects loaded with dlopen, their resources read from the
// module file's .gauge_res section.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <map>
#include <optional>
#include <span>
#include <set>
#include <tuple>
#include <utility>

#include "elf_module.h"
#include "input_file.h"
#include "input_limits.h"
#include "module_file.h"
#include "resource_file.h"

namespace {

// A file as it was when the host looked at it: the same identity later means the same
// bytes, barring a change within the same clock tick.
using FileIdentity = std::tuple<dev_t, ino_t, off_t, time_t, long>;

FileIdentity identity_of(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// Files the system's loader took in a trial load, as they were then.
std::set<FileIdentity>& tried_files()
{
    static std::set<FileIdentity> files;
    return files;
}

// A name without a folder would send dlopen searching the library path.
std::filesystem::path load_path_of(const std::filesystem::path& path)
{
    return path.has_parent_path() ? path : std::filesystem::path(".") / path;
}

// A module file's bytes, mapped read-only. The system's loader maps the same file; the
// host reads its headers and resources from the page cache without copying them.
class MappedFile {
public:
    static Result<MappedFile> open(const std::filesystem::path& path)
    {
        const std::string cannot_open = path.string() + ": cannot open the module file: ";
        // Non-blocking, so that a FIFO put in the file's place does not wait for a writer.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return Error{cannot_open + std::strerror(errno)};
        struct stat status {};
        const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        const int stat_errno = errno;
        if (!regular) {
            ::close(fd);
            return Error{cannot_open + (stat_errno != 0 ? std::strerror(stat_errno) : "it is not a regular file")};
        }
        const auto size = static_cast<uint64_t>(status.st_size);
        if (size > max_module_file_size) {
            ::close(fd);
            return Error{path.string() + ": more than " + std::to_string(max_module_file_size) +
                         " bytes, far more than a module file holds; the host reads at most that"};
        }
        MappedFile file;
        file.m_identity = identity_of(status);
        if (size > 0) {
            void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (bytes == MAP_FAILED) {
                const int map_errno = errno;
                ::close(fd);
                return Error{path.string() + ": cannot read the module file: " + std::strerror(map_errno)};
            }
            file.m_bytes = {static_cast<const uint8_t*>(bytes), static_cast<size_t>(size)};
        }
        ::close(fd);
        return file;
    }

    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept
        : m_bytes(std::exchange(other.m_bytes, {})), m_identity(other.m_identity)
    {
    }
    MappedFile& operator=(MappedFile&& other) noexcept
    {
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_identity, other.m_identity);
        return *this;
    }
    ~MappedFile()
    {
        if (!m_bytes.empty())
            munmap(const_cast<uint8_t*>(m_bytes.data()), m_bytes.size());
    }

    std::span<const uint8_t> bytes() const { return m_bytes; }
    const FileIdentity& identity() const { return m_identity; }

private:
    std::span<const uint8_t> m_bytes;
    FileIdentity m_identity{};
};

std::string loader_reason()
{
    const char* reason = dlerror();
    return reason != nullptr ? reason : "no reason given";
}

// Loads the files in a child process, one after another, and gives how the child
// ended (a wait status), or nothing when no child could be made or waited for. The
// header check cannot see every damage the loader acts on (relocations and dynamic
// entries pointing anywhere); a loader that faults on a file then kills the child, not
// the host. The child ends 0 when the loader took every file and 2 when it refused
// one; a fault ends it by its signal (or, in a sanitizer build whose handler stays, by
// the sanitizer's exit status).
constexpr int all_loaded = 0;
constexpr int one_refused = 2;

std::optional<int> load_in_child(std::span<const std::filesystem::path> paths)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
            std::signal(fault, SIG_DFL);
        int ending = all_loaded;
        for (const std::filesystem::path& path : paths)
            if (dlopen(load_path_of(path).c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
                ending = one_refused;
        _exit(ending);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    return status;
}

bool loader_survived(int status)
{
    return WIFEXITED(status) && (WEXITSTATUS(status) == all_loaded || WEXITSTATUS(status) == one_refused);
}

// Loads the file once in a child process first; without a child the load below is
// the same as without the trial.
Status probe_load(const std::filesystem::path& path, const std::string& what)
{
    const std::optional<int> status = load_in_child(std::span(&path, 1));
    if (!status || loader_survived(*status))
        return done();
    if (WIFSIGNALED(*status))
        return Error{what + ": the system loader crashed on it (" + strsignal(WTERMSIG(*status)) +
                     "): the file is damaged"};
    return Error{what + ": the system loader crashed on it: the file is damaged"};
}

class PosixModuleFile final : public ModuleFile {
public:
    PosixModuleFile(std::filesystem::path path, void* handle) : ModuleFile(std::move(path)), m_handle(handle) {}
    ~PosixModuleFile() override { dlclose(m_handle); }

    PosixModuleFile(const PosixModuleFile&) = delete;
    PosixModuleFile& operator=(const PosixModuleFile&) = delete;

    // Finds the resource section in the file's bytes, which the module keeps; a module
    // without one has no bitmaps.
    Status read_resources(MappedFile file)
    {
        m_file = std::move(file);
        const std::string what = path().string();
        auto section = find_elf_section(m_file.bytes(), gauge_resource_section, what);
        if (!section)
            return section.error();
        if (!*section)
            return done();
        auto entries = parse_res(section->value(), what + " " + std::string(gauge_resource_section));
        if (!entries)
            return entries.error();
        m_bitmaps = bitmap_resources(*entries);
        return done();
    }


    Result<std::vector<int32_t>> bitmap_ids() const override
    {
        std::vector<int32_t> ids;
        for (const auto& [id, data] : m_bitmaps)
            ids.push_back(id);
        return ids;
    }

    Result<std::span<const uint8_t>> bitmap_resource(int32_t id) const override
    {
        const auto found = m_bitmaps.find(id);
        if (found == m_bitmaps.end())
            return Error{path().string() + ": no bitmap resource " + std::to_string(id)};
        return found->second;
    }

    bool contains(const void* address, size_t size) const override
    {
        const auto first = reinterpret_cast<uintptr_t>(address);
        if (first + size < first)
            return false;
        for (const auto& [start, end] : m_segments)
            if (first >= start && first + size <= end)
                return true;
        return false;
    }

    // Notes where the loader mapped the module's segments: those of the loaded object
    // that holds `inside`, one of the module's own symbols.
    void find_segments(const void* inside)
    {
        struct Search {
            uintptr_t inside;
            std::vector<std::pair<uintptr_t, uintptr_t>>* segments;
        } search{reinterpret_cast<uintptr_t>(inside), &m_segments};
        dl_iterate_phdr(
            [](dl_phdr_info* object, size_t, void* data) {
                auto* wanted = static_cast<Search*>(data);
                std::vector<std::pair<uintptr_t, uintptr_t>> loaded;
                bool holds = false;
                for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& header = object->dlpi_phdr[i];
                    if (header.p_type != PT_LOAD)
                        continue;
                    const uintptr_t start = object->dlpi_addr + header.p_vaddr;
                    loaded.emplace_back(start, start + header.p_memsz);
                    holds = holds || (wanted->inside >= start && wanted->inside < start + header.p_memsz);
                }
                if (!holds)
                    return 0;
                *wanted->segments = std::move(loaded);
                return 1;
            },
            &search);
    }

private:
    Result<void*> symbol(const char* name) const override
    {
        dlerror();
        void* address = dlsym(m_handle, name);
        if (address == nullptr)
            return Error{path().string() + ": no exported " + name + " (" + loader_reason() + ")"};
        return address;
    }

    void* m_handle;
    std::vector<std::pair<uintptr_t, uintptr_t>> m_segments; // loaded [start, end) ranges
    MappedFile m_file;                                         // holds the .res stream
    std::map<int32_t, std::span<const uint8_t>> m_bitmaps;    // into m_file
};

} // namespace

Result<std::unique_ptr<ModuleFile>> ModuleFile::open(const std::filesystem::path& path)
{
    const std::string what = path.string();
    if (auto reason = not_a_regular_file(path))
        return Error{what + (*reason == "no such file" ? ": no such module file" : ": not a module file: " + *reason)};
    // The system's loader trusts the file's headers; they are checked first.
    auto mapped = MappedFile::open(path);
    if (!mapped)
        return mapped.error();
    const std::span<const uint8_t> bytes = mapped->bytes();
    // A Windows module opens with "MZ"; the header check would only call it no ELF file.
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
        return Error{what + ": is a Windows module; this host loads Linux modules (dist/native). "
                            "Run Windows modules with panelhost.exe under Wine: wine dist/win32/panelhost.exe trace ..."};
    if (Status checked = check_elf_module(bytes, what); !checked)
        return checked.error();

    if (!tried_files().contains(mapped->identity())) {
        if (Status probed = probe_load(path, what); !probed)
            return probed.error();
    }
    void* handle = dlopen(load_path_of(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return Error{what + ": cannot load: " + loader_reason()};

    auto file = std::make_unique<PosixModuleFile>(path, handle);
    if (auto found = file->find_symbols(); !found)
        return found.error();
    file->find_segments(file->linkage());
    if (auto read = file->read_resources(std::move(mapped.value())); !read)
        return read.error();
    return std::unique_ptr<ModuleFile>(std::move(file));
}

bool ModuleFile::trial_load_together(std::span<const std::filesystem::path> paths)
{
    std::vector<FileIdentity> identities;
    for (const std::filesystem::path& path : paths) {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        identities.push_back(identity_of(status));
    }
    const std::optional<int> status = load_in_child(paths);
    if (!status || !loader_survived(*status))
        return false;
    tried_files().insert(identities.begin(), identities.end());
    return true;
}
