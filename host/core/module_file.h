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

    // On Linux open() loads a private copy of the file's bytes, so that a file rebuilt,
    // truncated or replaced while it is open changes nothing in the host; each open()
    // reads the file afresh.
    //
    // Before the host's own load, the bytes are loaded once in a child process, so that
    // a file that crashes the system's loader (or whose load never ends) fails the
    // child and not the host. The child's verdict is remembered by a hash of the bytes,
    // in the process and in the user's cache folder, so that the same bytes are tried
    // only once. This tries several files in one child, for the price of one; those it
    // took open without a trial of their own. Otherwise each file gets its own trial as
    // it opens, which names the damaged one.
    static bool trial_load_together(std::span<const std::filesystem::path> paths);

    // Whether trials may run in a child process (they may until told otherwise). A
    // process whose threads have started (a window's, once SDL runs) must not fork:
    // then bytes with a remembered verdict still open, and other bytes are refused with
    // the reason. Windows has no trials.
    static void allow_trial_processes(bool allowed);

    // The six words that open the exported Linkage; its gauge table follows them.
    LinkageHead* linkage() const { return m_linkage; }
    ImportEntry* import_table() const { return m_import_table; }

    // Ids of every BITMAP resource, ascending.
    virtual Result<std::vector<int32_t>> bitmap_ids() const = 0;
    // The resource data of a BITMAP resource as stored: a BITMAPINFOHEADER, the
    // palette, the pixels (no file header), inside the module's file or image: valid as
    // long as the module stays open. An error names the module and the id.
    virtual Result<std::span<const uint8_t>> bitmap_resource(int32_t id) const = 0;

    // How the host means to use bytes of the module: read them as records, also write
    // the host's parts of them, or call them as a routine.
    enum class Access { read, write, call };

    // Whether `size` bytes from `address` lie inside one of the module's loaded parts
    // that allows `access`: on Linux a loaded segment (writable and not made read-only
    // after relocation, or executable); on Windows the loaded image.
    virtual bool contains(const void* address, size_t size, Access access = Access::read) const = 0;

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
