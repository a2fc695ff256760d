// Modules on Windows: DLLs loaded with LoadLibraryW, their bitmaps read through the
// resource functions.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "input_file.h"
#include "module_file.h"

namespace {

// The system's text for an error code, with the code.
std::string system_reason(DWORD code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length != 0 ? std::string(text, length) : std::string("unknown error");
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason + " (error " + std::to_string(code) + ")";
}

BOOL CALLBACK collect_bitmap_id(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR ids)
{
    // Bitmaps named by a string have no id to place by; they are skipped.
    if (IS_INTRESOURCE(name))
        reinterpret_cast<std::vector<int32_t>*>(ids)->push_back(static_cast<int32_t>(reinterpret_cast<uintptr_t>(name)));
    return TRUE;
}

class Win32ModuleFile final : public ModuleFile {
public:
    Win32ModuleFile(std::filesystem::path path, HMODULE module) : ModuleFile(std::move(path)), m_module(module) {}
    ~Win32ModuleFile() override { FreeLibrary(m_module); }

    Win32ModuleFile(const Win32ModuleFile&) = delete;
    Win32ModuleFile& operator=(const Win32ModuleFile&) = delete;


    Result<std::vector<int32_t>> bitmap_ids() const override
    {
        std::vector<int32_t> ids;
        if (!EnumResourceNamesW(m_module, MAKEINTRESOURCEW(2), collect_bitmap_id, reinterpret_cast<LONG_PTR>(&ids))) {
            const DWORD code = GetLastError();
            // A module without bitmaps has no bitmap resource type at all.
            if (code != ERROR_RESOURCE_TYPE_NOT_FOUND && code != ERROR_RESOURCE_DATA_NOT_FOUND)
                return Error{path().string() + ": cannot list bitmap resources: " + system_reason(code)};
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    Result<std::span<const uint8_t>> bitmap_resource(int32_t id) const override
    {
        const std::string what = path().string() + ": bitmap " + std::to_string(id);
        if (id < 1 || id > 0xffff)
            return Error{path().string() + ": no bitmap resource " + std::to_string(id)};
        HRSRC resource = FindResourceW(m_module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2));
        if (resource == nullptr)
            return Error{path().string() + ": no bitmap resource " + std::to_string(id)};
        const DWORD size = SizeofResource(m_module, resource);
        HGLOBAL loaded = LoadResource(m_module, resource);
        const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (bytes == nullptr)
            return Error{what + ": cannot load: " + system_reason(GetLastError())};
        // The resource's place and size come from the file unchecked by the loader: a
        // damaged one points outside the image or claims gigabytes.
        if (!contains(bytes, size, Access::read)) {
            const uintptr_t offset = reinterpret_cast<uintptr_t>(bytes) - reinterpret_cast<uintptr_t>(m_module);
            return Error{what + ": resource data of " + std::to_string(size) + " bytes at offset " +
                         std::to_string(offset) + " lies outside the module's " + std::to_string(image_size()) +
                         "-byte image"};
        }
        return std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size);
    }

    // Every access is judged by the loaded image's extent.
    bool contains(const void* address, size_t size, Access) const override
    {
        const uintptr_t start = reinterpret_cast<uintptr_t>(m_module);
        const uintptr_t end = start + image_size();
        const auto first = reinterpret_cast<uintptr_t>(address);
        return first >= start && first <= end && size <= end - first;
    }

private:
    // The loaded image runs from the module handle over the size its PE header gives.
    size_t image_size() const
    {
        const auto* base = reinterpret_cast<const uint8_t*>(m_module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        return nt->OptionalHeader.SizeOfImage;
    }

    // GetProcAddress finds exported data as well as routines.
    Result<void*> symbol(const char* name) const override
    {
        FARPROC address = GetProcAddress(m_module, name);
        if (address == nullptr)
            return Error{path().string() + ": no exported " + name + " (" + system_reason(GetLastError()) + ")"};
        void* data;
        static_assert(sizeof data == sizeof address);
        std::memcpy(&data, &address, sizeof data);
        return data;
    }

    HMODULE m_module;
};

} // namespace

Result<std::unique_ptr<ModuleFile>> ModuleFile::open(const std::filesystem::path& path)
{
    const std::string what = path.string();
    if (auto reason = not_a_regular_file(path))
        return Error{what + (*reason == "no such file" ? ": no such module file" : ": not a module file: " + *reason)};

    // A full path keeps LoadLibrary from searching the system's folders for the name.
    std::error_code error;
    std::filesystem::path load_path = std::filesystem::absolute(path, error);
    if (error)
        load_path = path;
    HMODULE module = LoadLibraryW(load_path.c_str());
    if (module == nullptr)
        return Error{what + ": cannot load: " + system_reason(GetLastError())};

    auto file = std::make_unique<Win32ModuleFile>(path, module);
    TRY(file->find_symbols());
    return std::unique_ptr<ModuleFile>(std::move(file));
}

// Windows modules open without a trial load.
bool ModuleFile::trial_load_together(std::span<const std::filesystem::path>)
{
    return false;
}

void ModuleFile::allow_trial_processes(bool) {}
