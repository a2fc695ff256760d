// Modules on Linux: shared objects loaded with dlopen, their resources read from the
// module file's .gauge_res section.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "elf_module.h"
#include "input_file.h"
#include "input_limits.h"
#include "module_file.h"
#include "resource_file.h"
#include "trial_verdicts.h"

namespace {

// Trial verdicts by hash of the bytes tried, for the whole process.
TrialVerdicts& verdicts()
{
    static TrialVerdicts remembered(TrialVerdicts::default_folder());
    return remembered;
}

bool trial_processes_allowed = true;

// How long a trial load may take: a module loads in milliseconds, and one whose
// routines run at load never return would hold the host for ever.
constexpr int trial_time_limit_ms = 5000;

// A file as it was when the host copied it: the same identity later means the same
// bytes, barring a rewrite to the same size within one clock tick.
using FileIdentity = std::tuple<dev_t, ino_t, off_t, time_t, long, time_t, long>;

FileIdentity identity_of(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
            status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

// A private, sealed in-memory copy of a module file's bytes: the system's loader
// maps the copy, and the host reads headers and resources from it, so that a file
// rebuilt, truncated or replaced while the host runs changes nothing in the host.
class PrivateCopy {
public:
    static Result<PrivateCopy> make(const std::filesystem::path& path)
    {
        const std::string what = path.string();
        const std::string cannot_open = what + ": cannot open the module file: ";
        // Non-blocking, so that a FIFO put in the file's place does not wait for a writer.
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (file < 0)
            return Error{cannot_open + std::strerror(errno)};
        struct stat status {};
        const bool regular = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
        const int stat_errno = errno;
        if (!regular) {
            ::close(file);
            return Error{cannot_open + (stat_errno != 0 ? std::strerror(stat_errno) : "it is not a regular file")};
        }
        const auto size = static_cast<uint64_t>(status.st_size);
        if (size > max_module_file_size) {
            ::close(file);
            return Error{what + ": more than " + std::to_string(max_module_file_size) +
                         " bytes, far more than a module file holds; the host reads at most that"};
        }
        PrivateCopy copy;
        copy.m_identity = identity_of(status);
        copy.m_fd = memfd_create(("module:" + path.filename().string()).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (copy.m_fd < 0) {
            const int copy_errno = errno;
            ::close(file);
            return Error{what + ": cannot make a private copy of the module in memory: " + std::strerror(copy_errno)};
        }
        Status copied = copy.fill(file, what);
        ::close(file);
        if (!copied)
            return copied.error();
        TRY(copy.take_unused_name(what));
        return copy;
    }

    PrivateCopy() = default;
    PrivateCopy(PrivateCopy&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_load_path(std::move(other.m_load_path)),
          m_bytes(std::exchange(other.m_bytes, {})), m_hash(other.m_hash), m_identity(other.m_identity),
          m_mapped(std::exchange(other.m_mapped, false)), m_held(std::move(other.m_held))
    {
    }
    PrivateCopy& operator=(PrivateCopy&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        std::swap(m_load_path, other.m_load_path);
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_hash, other.m_hash);
        std::swap(m_identity, other.m_identity);
        std::swap(m_mapped, other.m_mapped);
        std::swap(m_held, other.m_held);
        return *this;
    }
    ~PrivateCopy()
    {
        if (m_mapped)
            munmap(const_cast<uint8_t*>(m_bytes.data()), m_bytes.size());
        close_file();
    }

    std::span<const uint8_t> bytes() const { return m_bytes; }
    const ContentHash& hash() const { return m_hash; }
    const FileIdentity& identity() const { return m_identity; }
    // The name under which the system's loader opens the copy (and names it after).
    const std::string& load_path() const { return m_load_path; }
    // Once the loader has mapped the copy, the bytes stay without the descriptor.
    void close_file()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    // The system's loader hands back an object already loaded under the same name
    // without looking at the file: a module of an earlier copy whose descriptor had
    // this number, still loaded (or never unloaded), would come back instead of these
    // bytes. The copy moves to a higher number until its name is free.
    Status take_unused_name(const std::string& what)
    {
        while (true) {
            m_load_path = "/proc/self/fd/" + std::to_string(m_fd);
            void* loaded = dlopen(m_load_path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
            if (loaded == nullptr)
                return done();
            dlclose(loaded);
            const int higher = fcntl(m_fd, F_DUPFD_CLOEXEC, m_fd + 1);
            if (higher < 0)
                return Error{what + ": cannot name the private copy of the module: " + std::strerror(errno)};
            ::close(std::exchange(m_fd, higher));
        }
    }

    // Reads the file into the copy, hashing it on the way (a file cut short meanwhile
    // gives the bytes there were), seals the copy against any change and maps it
    // read-only.
    Status fill(int file, const std::string& what)
    {
        auto cannot = [&](const char* step) { return Error{what + ": cannot " + step + ": " + std::strerror(errno)}; };
        ContentHasher hasher;
        std::vector<uint8_t> buffer(256 * 1024);
        size_t got = 0;
        while (true) {
            const ssize_t step = ::read(file, buffer.data(), buffer.size());
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                return cannot("read the module file");
            if (step == 0)
                break;
            const std::span<const uint8_t> piece(buffer.data(), static_cast<size_t>(step));
            if (got + piece.size() > max_module_file_size) {
                errno = EFBIG;
                return cannot("read the module file");
            }
            for (size_t written = 0; written < piece.size();) {
                const ssize_t wrote = ::write(m_fd, piece.data() + written, piece.size() - written);
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote < 0 && errno == EFBIG)
                    return read_in_place(file, what);
                if (wrote <= 0)
                    return cannot("make a private copy of the module in memory");
                written += static_cast<size_t>(wrote);
            }
            hasher.add(piece);
            got += piece.size();
        }
        m_hash = hasher.finish();
        fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        if (got == 0)
            return done();
        // Mapped whole at once: the host reads most of it (the resources).
        void* bytes = mmap(nullptr, got, PROT_READ, MAP_PRIVATE | MAP_POPULATE, m_fd, 0);
        if (bytes == MAP_FAILED)
            return cannot("map the private copy of the module");
        m_bytes = {static_cast<const uint8_t*>(bytes), got};
        m_mapped = true;
        return done();
    }

    // A process held to smaller files (ulimit -f) cannot fill the copy: the loader then
    // maps the file itself, through a descriptor of its own, and the host keeps the
    // bytes it reads in its own memory. Only the module's code then depends on the
    // file staying as it was.
    Status read_in_place(int file, const std::string& what)
    {
        auto cannot = [&]() { return Error{what + ": cannot read the module file: " + std::strerror(errno)}; };
        ::close(std::exchange(m_fd, fcntl(file, F_DUPFD_CLOEXEC, 0)));
        if (m_fd < 0 || lseek(file, 0, SEEK_SET) != 0)
            return cannot();
        m_held.clear();
        std::vector<uint8_t> buffer(256 * 1024);
        while (true) {
            const ssize_t step = ::read(file, buffer.data(), buffer.size());
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                return cannot();
            if (step == 0)
                break;
            if (m_held.size() + static_cast<size_t>(step) > max_module_file_size) {
                errno = EFBIG;
                return cannot();
            }
            m_held.insert(m_held.end(), buffer.begin(), buffer.begin() + step);
        }
        m_hash = hash_content(m_held);
        m_bytes = m_held;
        return done();
    }

    int m_fd = -1;
    std::string m_load_path;
    std::span<const uint8_t> m_bytes;
    ContentHash m_hash{};
    FileIdentity m_identity{};
    bool m_mapped = false;        // m_bytes maps the copy
    std::vector<uint8_t> m_held;  // or holds them, when the copy could not be made
};

// Copies trial_load_together() made, for the open() of the same file that follows,
// while the file stays as it was.
std::map<std::filesystem::path, PrivateCopy>& copies_made_together()
{
    static std::map<std::filesystem::path, PrivateCopy> copies;
    return copies;
}

Result<PrivateCopy> copy_of(const std::filesystem::path& path)
{
    auto& made = copies_made_together();
    const auto found = made.find(path);
    if (found == made.end())
        return PrivateCopy::make(path);
    PrivateCopy copy = std::move(found->second);
    made.erase(found);
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && identity_of(status) == copy.identity())
        return copy;
    return PrivateCopy::make(path);
}

// The loader's reason, naming the module file where the loader names the copy.
std::string loader_reason(const PrivateCopy& copy, const std::string& what)
{
    const char* reason = dlerror();
    std::string text = reason != nullptr ? reason : "no reason given";
    const std::string& copy_name = copy.load_path();
    for (size_t at = text.find(copy_name); at != std::string::npos; at = text.find(copy_name, at + what.size()))
        text.replace(at, copy_name.size(), what);
    return text;
}

// How a trial load in a child process ended.
struct TrialEnd {
    enum class Kind { loaded, refused, crashed, timed_out, no_child } kind;
    int signal = 0; // crashed: the signal that ended the child, 0 for an unexpected exit
};

// Waits for the child to end within the trial's time limit; kills it past that.
// Gives its wait status, or nothing when it was killed or could not be waited for.
std::optional<int> wait_within_limit(pid_t child, bool& timed_out)
{
    timed_out = false;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    while (true) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR) {
            if (pidfd >= 0)
                ::close(pidfd);
            return std::nullopt;
        }
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t elapsed_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed_ms >= trial_time_limit_ms) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            timed_out = true;
            break;
        }
        // A process descriptor becomes readable when the child ends; without one
        // (an old kernel) the host looks again after a moment.
        if (pidfd >= 0) {
            pollfd wait_for{pidfd, POLLIN, 0};
            poll(&wait_for, 1, static_cast<int>(trial_time_limit_ms - elapsed_ms));
        } else {
            const timespec moment{0, 1000000};
            nanosleep(&moment, nullptr);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    if (timed_out)
        return std::nullopt;
    return status;
}

// Loads the copies in a child process, one after another. The header check cannot
// see every damage the loader acts on (relocations and dynamic entries pointing
// anywhere); a loader that faults on a file then kills the child, not the host. The
// child ends 0 when the loader took every file and 2 when it refused one; a fault ends
// it by its signal (or, in a sanitizer build whose handler stays, by the sanitizer's
// exit status).
constexpr int all_loaded = 0;
constexpr int one_refused = 2;

TrialEnd load_in_child(std::span<const PrivateCopy* const> copies)
{
    std::vector<std::string> load_paths;
    for (const PrivateCopy* copy : copies)
        load_paths.push_back(copy->load_path());
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return {TrialEnd::Kind::no_child};
    if (child == 0) {
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
            std::signal(fault, SIG_DFL);
        int ending = all_loaded;
        for (const std::string& load_path : load_paths)
            if (dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
                ending = one_refused;
        _exit(ending);
    }
    bool timed_out = false;
    const std::optional<int> status = wait_within_limit(child, timed_out);
    if (timed_out)
        return {TrialEnd::Kind::timed_out};
    if (!status)
        return {TrialEnd::Kind::no_child};
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == all_loaded)
        return {TrialEnd::Kind::loaded};
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == one_refused)
        return {TrialEnd::Kind::refused};
    return {TrialEnd::Kind::crashed, WIFSIGNALED(*status) ? WTERMSIG(*status) : 0};
}

// Loads the copy once in a child process first, unless its bytes loaded before.
// Without a child the load below is the same as without the trial.
Status trial_load(const PrivateCopy& copy, const ContentHash& hash, const std::string& what)
{
    if (verdicts().loaded_before(hash))
        return done();
    if (!trial_processes_allowed)
        return Error{what + ": its bytes are new to this process (the file changed since the host started?): a "
                            "new module is first loaded in a separate process, which a running window does not "
                            "start. Run 'panelhost inspect " + what + "' once to try it, then load it again"};
    const PrivateCopy* const one[] = {&copy};
    const TrialEnd end = load_in_child(one);
    switch (end.kind) {
    case TrialEnd::Kind::loaded:
        verdicts().remember_loaded(hash);
        return done();
    case TrialEnd::Kind::refused:
    case TrialEnd::Kind::no_child:
        return done();
    case TrialEnd::Kind::timed_out:
        return Error{what + ": loading it did not end within " + std::to_string(trial_time_limit_ms / 1000) +
                     " seconds (a routine the module runs at load never returns): refused"};
    case TrialEnd::Kind::crashed:
        break;
    }
    if (end.signal != 0)
        return Error{what + ": the system loader crashed on it (" + strsignal(end.signal) + "): the file is damaged"};
    return Error{what + ": the system loader crashed on it: the file is damaged"};
}

// The loaded segments of a module, as the loader mapped them.
struct Segment {
    uintptr_t start;
    uintptr_t end; // past the last byte
    ElfW(Word) flags;
};

class PosixModuleFile final : public ModuleFile {
public:
    PosixModuleFile(std::filesystem::path path, void* handle, PrivateCopy copy)
        : ModuleFile(std::move(path)), m_handle(handle), m_copy(std::move(copy))
    {
    }
    ~PosixModuleFile() override { dlclose(m_handle); }

    PosixModuleFile(const PosixModuleFile&) = delete;
    PosixModuleFile& operator=(const PosixModuleFile&) = delete;

    // Finds the resource section in the copy's bytes, which the module keeps; a module
    // without one has no bitmaps.
    Status read_resources()
    {
        const std::string what = path().string();
        auto section = TRY(find_elf_section(m_copy.bytes(), gauge_resource_section, what));
        if (!section)
            return done();
        auto entries = TRY(parse_res(section.value(), what + " " + std::string(gauge_resource_section)));
        m_bitmaps = bitmap_resources(entries);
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

    bool contains(const void* address, size_t size, Access access) const override
    {
        const auto first = reinterpret_cast<uintptr_t>(address);
        if (first + size < first)
            return false;
        const uintptr_t last = first + size;
        const ElfW(Word) needed = access == Access::call ? PF_X : access == Access::write ? PF_W : PF_R;
        for (const Segment& segment : m_segments) {
            if (first < segment.start || last > segment.end || (segment.flags & needed) == 0)
                continue;
            if (access != Access::write)
                return true;
            // Relocated data the loader made read-only afterwards.
            for (const Segment& locked : m_read_only_after_relocation)
                if (first < locked.end && last > locked.start)
                    return false;
            return true;
        }
        return false;
    }

    // Notes where the loader mapped the module's segments.
    void find_segments()
    {
        link_map* map = nullptr;
        if (dlinfo(m_handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
            return;
        struct Search {
            const link_map* map;
            PosixModuleFile* file;
        } search{map, this};
        dl_iterate_phdr(
            [](dl_phdr_info* object, size_t, void* data) {
                auto* wanted = static_cast<Search*>(data);
                if (object->dlpi_addr != wanted->map->l_addr || object->dlpi_name == nullptr ||
                    std::strcmp(object->dlpi_name, wanted->map->l_name) != 0)
                    return 0;
                for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& header = object->dlpi_phdr[i];
                    const uintptr_t start = object->dlpi_addr + header.p_vaddr;
                    const Segment segment{start, start + header.p_memsz, header.p_flags};
                    if (header.p_type == PT_LOAD)
                        wanted->file->m_segments.push_back(segment);
                    else if (header.p_type == PT_GNU_RELRO)
                        wanted->file->m_read_only_after_relocation.push_back(segment);
                }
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
            return Error{path().string() + ": no exported " + name + " (" + loader_reason(m_copy, path().string()) + ")"};
        return address;
    }

    void* m_handle;
    std::vector<Segment> m_segments;
    std::vector<Segment> m_read_only_after_relocation;
    PrivateCopy m_copy;                                     // holds the .res stream
    std::map<int32_t, std::span<const uint8_t>> m_bitmaps; // into m_copy
};

} // namespace

Result<std::unique_ptr<ModuleFile>> ModuleFile::open(const std::filesystem::path& path)
{
    const std::string what = path.string();
    if (auto reason = not_a_regular_file(path))
        return Error{what + (*reason == "no such file" ? ": no such module file" : ": not a module file: " + *reason)};
    auto copy = TRY(copy_of(path));
    // The system's loader trusts the file's headers; they are checked first.
    const std::span<const uint8_t> bytes = copy.bytes();
    // A Windows module opens with "MZ"; the header check would only call it no ELF file.
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
        return Error{what + ": is a Windows module; this host loads Linux modules (dist/native). "
                            "Run Windows modules with panelhost.exe under Wine: wine dist/win32/panelhost.exe trace ..."};
    TRY(check_elf_module(bytes, what));
    TRY(trial_load(copy, copy.hash(), what));

    void* handle = dlopen(copy.load_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return Error{what + ": cannot load: " + loader_reason(copy, what)};
    copy.close_file();
    auto file = std::make_unique<PosixModuleFile>(path, handle, std::move(copy));
    TRY(file->find_symbols());
    file->find_segments();
    TRY(file->read_resources());
    return std::unique_ptr<ModuleFile>(std::move(file));
}

bool ModuleFile::trial_load_together(std::span<const std::filesystem::path> paths)
{
    // The copies wait for the open() of each file. Files that cannot be copied or whose
    // headers are damaged get their own trial there, which names the fault; so do all
    // when the child crashes.
    auto& made = copies_made_together();
    made.clear();
    std::vector<const PrivateCopy*> untried;
    bool usable = true;
    for (const std::filesystem::path& path : paths) {
        auto copy = PrivateCopy::make(path);
        if (!copy || !check_elf_module(copy->bytes(), path.string()).ok()) {
            usable = false;
            continue;
        }
        const PrivateCopy& kept = made.insert_or_assign(path, std::move(copy.value())).first->second;
        if (!verdicts().loaded_before(kept.hash()))
            untried.push_back(&kept);
    }
    if (!usable)
        return false;
    if (untried.empty())
        return true;
    if (!trial_processes_allowed || load_in_child(untried).kind != TrialEnd::Kind::loaded)
        return false;
    for (const PrivateCopy* copy : untried)
        verdicts().remember_loaded(copy->hash());
    return true;
}

void ModuleFile::allow_trial_processes(bool allowed)
{
    trial_processes_allowed = allowed;
}
