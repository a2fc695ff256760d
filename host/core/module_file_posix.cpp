// Modules on Linux: shared objects loaded with dlopen, their resources read from the
// module file's .gauge_res section.
#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "module_file.h"
#include "resource_file.h"

namespace {

// A module file bigger than this is not a gauge module; the host reads it whole.
constexpr uintmax_t max_module_file_size = 256 * 1024 * 1024;

std::string loader_reason()
{
    const char* reason = dlerror();
    return reason != nullptr ? reason : "no reason given";
}

Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path, const std::string& what)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return Error{what + ": cannot read: " + error.message()};
    if (size > max_module_file_size)
        return Error{what + ": " + std::to_string(size) + " bytes is too big for a gauge module"};
    std::ifstream stream(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return Error{what + ": cannot read: " + std::strerror(errno)};
    return bytes;
}

class PosixModuleFile final : public ModuleFile {
public:
    PosixModuleFile(std::filesystem::path path, void* handle) : ModuleFile(std::move(path)), m_handle(handle) {}
    ~PosixModuleFile() override { dlclose(m_handle); }

    PosixModuleFile(const PosixModuleFile&) = delete;
    PosixModuleFile& operator=(const PosixModuleFile&) = delete;

    // Reads the resource section; a module without one has no bitmaps.
    Status read_resources()
    {
        const std::string what = path().string();
        auto bytes = read_whole_file(path(), what);
        if (!bytes)
            return bytes.error();
        auto section = find_elf_section(*bytes, gauge_resource_section, what);
        if (!section)
            return section.error();
        if (!*section)
            return done();
        m_resources.assign(section->value().begin(), section->value().end());
        auto entries = parse_res(m_resources, what + " " + std::string(gauge_resource_section));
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

    Result<std::vector<uint8_t>> bitmap_resource(int32_t id) const override
    {
        const auto found = m_bitmaps.find(id);
        if (found == m_bitmaps.end())
            return Error{path().string() + ": no bitmap resource " + std::to_string(id)};
        return std::vector<uint8_t>(found->second.begin(), found->second.end());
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
    std::vector<uint8_t> m_resources;                          // the .res stream
    std::map<int32_t, std::span<const uint8_t>> m_bitmaps;    // into m_resources
};

} // namespace

Result<std::unique_ptr<ModuleFile>> ModuleFile::open(const std::filesystem::path& path)
{
    const std::string what = path.string();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return Error{what + ": no such module file"};

    // A Windows module opens with "MZ"; the system loader would only call it an
    // invalid ELF header.
    char magic[2] = {};
    std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
    if (magic[0] == 'M' && magic[1] == 'Z')
        return Error{what + ": is a Windows module; this host loads Linux modules (dist/native). "
                            "Run Windows modules with panelhost.exe under Wine: wine dist/win32/panelhost.exe trace ..."};

    // A name without a folder would send dlopen searching the library path.
    const std::filesystem::path load_path = path.has_parent_path() ? path : std::filesystem::path(".") / path;
    void* handle = dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return Error{what + ": cannot load: " + loader_reason()};

    auto file = std::make_unique<PosixModuleFile>(path, handle);
    if (auto found = file->find_symbols(); !found)
        return found.error();
    file->find_segments(file->linkage());
    if (auto read = file->read_resources(); !read)
        return read.error();
    return std::unique_ptr<ModuleFile>(std::move(file));
}
