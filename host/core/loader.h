// Loading a module as the host does: open it, check what can be checked, store the
// services address, call the start routine; the release routine on unload.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "list_limit.h"
#include "module_file.h"
#include "result.h"
#include "services.h"

// How many elements the host follows along a chain before it calls it broken.
inline constexpr size_t max_elements_per_chain = 1024;

// Checks a mouse list a module hands the host (its records up to the end record, and
// each child's mouse function) against the module's loaded image, as load() checks
// the lists in gauge headers. The error names the record.
Status check_mouse_list(const ModuleFile& file, const MouseRectList* list);

class LoadedModule {
public:
    // Checks the module id (19), an ImportTable entry with id 15 (ended by id 0 within
    // a bound), a gauge table ended by null within max_list_entries, header
    // versions 700 or 610, and element chains that end within max_elements_per_chain.
    // Every pointer the records hold is checked against the module's loaded image
    // before the host follows it: records lie whole in the module's data (writable
    // where the host writes its parts: elements, needle tables, the services entry),
    // routines in its code. Then stores `services` into the entry and calls the start
    // routine.
    static Result<std::unique_ptr<LoadedModule>> load(const std::filesystem::path& path, PanelServices* services);
    ~LoadedModule(); // calls the release routine

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    ModuleFile& file() { return *m_file; }
    std::string name() const { return m_file->name(); }
    // The gauge table up to its null entry.
    const std::vector<GaugeHeader*>& gauges() const { return m_gauges; }
    // The gauge of that name, or null.
    GaugeHeader* gauge(const std::string& name) const;

private:
    LoadedModule(std::unique_ptr<ModuleFile> file, std::vector<GaugeHeader*> gauges);

    std::unique_ptr<ModuleFile> m_file;
    std::vector<GaugeHeader*> m_gauges;
};
