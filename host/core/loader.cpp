// Checking a loaded module's records before the host calls into it.
#include "loader.h"

#include <cstring>

namespace {

using std::to_string;

// How long a gauge name may be before the host calls it unended.
constexpr size_t max_gauge_name_length = 256;

// The gauge's name for errors: quoted, or its place in the table while it has none.
std::string gauge_label(const GaugeHeader* header, size_t index)
{
    return header->name != nullptr ? "gauge '" + std::string(header->name) + "'" : "gauge " + to_string(index);
}

Status check_gauge(const GaugeHeader* header, size_t index, const std::string& what)
{
    if (header->name == nullptr)
        return Error{what + ": gauge " + to_string(index) + " has no name"};
    if (strnlen(header->name, max_gauge_name_length) == max_gauge_name_length)
        return Error{what + ": gauge " + to_string(index) + " has a name that does not end within " +
                     to_string(max_gauge_name_length) + " characters"};
    const std::string gauge = what + ": " + gauge_label(header, index);
    if (header->version != gauge_version_700 && header->version != gauge_version_610)
        return Error{gauge + " has header version " + to_string(header->version) + " (expected 700 or 610)"};
    if (header->elements == nullptr)
        return Error{gauge + " has no element list"};
    const Element* element = header->elements[0];
    if (element == nullptr)
        return Error{gauge + " has an empty element list"};
    for (size_t count = 1; (element = element_next(element)) != nullptr; ++count)
        if (count == max_elements_per_chain)
            return Error{gauge + ": element chain does not end within " + to_string(max_elements_per_chain) +
                         " elements"};
    return done();
}

} // namespace

Result<std::unique_ptr<LoadedModule>> LoadedModule::load(const std::filesystem::path& path, PanelServices* services)
{
    auto opened = ModuleFile::open(path);
    if (!opened)
        return opened.error();
    std::unique_ptr<ModuleFile> file = std::move(*opened);
    const std::string what = path.string();

    LinkageHead* linkage = file->linkage();
    if (!file->contains(linkage, linkage_gauge_table_offset))
        return Error{what + ": Linkage lies outside the module"};
    if (linkage->module_id != linkage_module_id)
        return Error{what + ": module id is " + to_string(linkage->module_id) + ", not " +
                     to_string(linkage_module_id)};
    if (linkage->start == nullptr || linkage->release == nullptr)
        return Error{what + ": Linkage lacks its " + (linkage->start == nullptr ? "start" : "release") + " routine"};

    ImportEntry* services_entry = nullptr;
    ImportEntry* imports = file->import_table();
    for (size_t index = 0;; ++index) {
        if (index == max_list_entries)
            return Error{what + ": ImportTable has no end within " + to_string(max_list_entries) + " entries"};
        if (imports[index].id == 0)
            break;
        if (imports[index].id == import_id_panel_services && services_entry == nullptr)
            services_entry = &imports[index];
    }
    if (services_entry == nullptr)
        return Error{what + ": ImportTable has no entry with id " + to_string(import_id_panel_services) +
                     " for the panel services"};

    // The gauge table stands in Linkage itself, after its six words.
    GaugeHeader* const* table = linkage_gauge_table(linkage);
    std::vector<GaugeHeader*> gauges;
    for (size_t index = 0;; ++index) {
        if (index == max_list_entries)
            return Error{what + ": gauge table has no end within " + to_string(max_list_entries) + " entries"};
        if (!file->contains(&table[index], sizeof table[index]))
            return Error{what + ": gauge table runs past the end of the module after " + to_string(index) +
                         " entries"};
        GaugeHeader* header = table[index];
        if (header == nullptr)
            break;
        if (!file->contains(header, sizeof *header))
            return Error{what + ": gauge table entry " + to_string(index) + " points outside the module"};
        if (auto checked = check_gauge(header, index, what); !checked)
            return checked.error();
        gauges.push_back(header);
    }

    services_entry->pointer = services;
    linkage->start();
    return std::unique_ptr<LoadedModule>(new LoadedModule(std::move(file), std::move(gauges)));
}

LoadedModule::LoadedModule(std::unique_ptr<ModuleFile> file, std::vector<GaugeHeader*> gauges)
    : m_file(std::move(file)), m_gauges(std::move(gauges))
{
}

LoadedModule::~LoadedModule()
{
    m_file->linkage()->release();
}

GaugeHeader* LoadedModule::gauge(const std::string& name) const
{
    for (GaugeHeader* header : m_gauges)
        if (name == header->name)
            return header;
    return nullptr;
}
