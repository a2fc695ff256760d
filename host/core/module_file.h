// Opening a module file with the platform's loader: the exported records and the
// bitmap resources. One interface; module_file_posix.cpp and module_file_win32.cpp
// are the two platforms' files, chosen by the build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "result.h"
#include "services.h"

class ModuleFile {
public:
    virtual ~ModuleFile() = default;

    // Loads the library and finds `Linkage` and `ImportTable`; an error names the file
    // and says which symbol is missing or why the loader refused it. On Linux it also
    // reads the resources from the file's .gauge_res section (none without one) and
    // refuses a damaged section.
    static Result<std::unique_ptr<ModuleFile>> open(const std::filesystem::path& path);

    // On Linux open() first loads each file in a child process, so that a file that
    // crashes the system's loader fails the child and not the host. This loads several
    // files in one child instead, for the price of one; when none crashed it, open()
    // skips its own trial for each as long as the file is unchanged. Otherwise each
    // file gets its own trial as it opens, which names the damaged one.
    static bool trial_load_together(std::span<const std::filesystem::path> paths);

    // The six words that open the exported Linkage; its gauge table follows them.
    LinkageHead* linkage() const { return m_linkage; }
    ImportEntry* import_table() const { return m_import_table; }

    // Ids of every BITMAP resource, ascending.
    virtual Result<std::vector<int32_t>> bitmap_ids() const = 0;
    // The resource data of a BITMAP resource as stored: a BITMAPINFOHEADER, the
    // palette, the pixels (no file header), inside the module's file or image: valid as
    // long as the module stays open. An error names the module and the id.
    virtual Result<std::span<const uint8_t>> bitmap_resource(int32_t id) const = 0;

    // Whether `size` bytes from `address` lie inside the module's loaded image, so that
    // the host may read them as the module's own records.
    virtual bool contains(const void* address, size_t size) const = 0;

    const std::filesystem::path& path() const { return m_path; }
    // The file name without extension, as panels and traces name a module.
    std::string name() const { return m_path.stem().string(); }

protected:
    explicit ModuleFile(std::filesystem::path path) : m_path(std::move(path)) {}

    // The address of an exported symbol; an error names the file and the symbol.
    virtual Result<void*> symbol(const char* name) const = 0;
    // Finds `Linkage` and `ImportTable` through symbol().
    Status find_symbols();

private:
    std::filesystem::path m_path;
    LinkageHead* m_linkage = nullptr;
    ImportEntry* m_import_table = nullptr;
};
