// Checking a loaded module's records before the host calls into it.
#include "loader.h"

#include <cstdio>
#include <cstring>

#include "chain.h"

namespace {

using std::to_string;
using Access = ModuleFile::Access;

// How long a gauge name may be before the host calls it unended.
constexpr size_t max_gauge_name_length = 256;
// How many rows a needle table may have.
constexpr uint32_t max_table_rows = 1024;

// %#zx prints a 0x-prefixed hex address; for a null address the # flag adds no prefix and the text
// is just 0.
std::string address_text(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%#zx", static_cast<size_t>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

// Turns a function pointer into a data pointer, so one range check serves routines of every type.
template <class Routine>
const void* routine_address(Routine routine)
{
    return reinterpret_cast<const void*>(routine);
}

// Holds each pointer a record gives against the module's loaded image before the host
// follows it, and keeps the first fault found. Every check names the record.
class RecordCheck {
public:
    explicit RecordCheck(const ModuleFile& file) : m_file(file) {}

    // `count` records of T from `record`, read (or also written) by the host.
    template <class T>
    bool records(const T* record, size_t count, Access access, const std::string& name)
    {
        // Bytes the records span; contains decides whether that whole span lies in the module with
        // the access asked for.
        const size_t size = sizeof(T) * count;
        if (m_file.contains(record, size, access))
            return true;
        return fail(name + " (" + to_string(size) + " bytes at " + address_text(record) + ") does not lie in the module's " +
                    (access == Access::write ? "writable data" : "loaded data"));
    }
    template <class T>
    bool record(const T* record, Access access, const std::string& name)
    {
        return records(record, 1, access, name);
    }

    // A routine the host calls; null only where `may_be_null`.
    bool routine(const void* address, bool may_be_null, const std::string& name)
    {
        // A null routine passes only where may_be_null; otherwise it is reported as missing.
        if (address == nullptr)
            return may_be_null || fail(name + " is missing");
        // A routine passes when its first byte lies in the module's code.
        if (m_file.contains(address, 1, Access::call))
            return true;
        return fail(name + " at " + address_text(address) + " does not lie in the module's code");
    }

    // A zero-terminated name that ends within the module and within `limit` characters.
    bool name(const char* text, size_t limit, const std::string& name)
    {
        // Each byte is checked to lie in the module before it is read, so a name running off the
        // module is refused without reading past it. With limit 256 a name of 255 characters and
        // its zero passes; with no zero among the first 256 bytes it fails.
        for (size_t length = 0; length < limit; ++length) {
            if (!m_file.contains(text + length, 1, Access::read))
                return fail(name + " (at " + address_text(text) + ") runs outside the module's loaded data");
            if (text[length] == '\0')
                return true;
        }
        return fail(name + " does not end within " + to_string(limit) + " characters");
    }

    bool fail(std::string message)
    {
        // Only the first fault is kept, so the message reports what failed first even when later
        // checks also fail.
        if (m_fault.empty())
            m_fault = std::move(message);
        return false;
    }
    const std::string& fault() const { return m_fault; }

private:
    const ModuleFile& m_file;
    std::string m_fault;
};

// The mouse list up to its end record, each record and each child's function.
bool check_mouse_records(RecordCheck& check, const MouseRectList* list)
{
    // Each record is checked before its kind is read; a list whose end record is at index 63
    // passes, one with no end among its first 64 records fails.
    for (size_t index = 0;; ++index) {
        if (index == max_list_entries)
            return check.fail("mouse list has no end within " + to_string(max_list_entries) + " records");
        const std::string name = "mouse list record " + to_string(index);
        if (!check.record(&list[index], Access::read, name))
            return false;
        if (list[index].kind == MouseRectKind::EndOfList)
            return true;
        // Only child records carry a function that is checked, and a null one passes.
        if (list[index].kind == MouseRectKind::Child &&
            !check.routine(routine_address(list[index].function), true, name + ": mouse function"))
            return false;
    }
}

bool check_axis(RecordCheck& check, const ElementAxis& axis, const std::string& name)
{
    return check.routine(routine_address(axis.callback), true, name + " callback");
}

// The record of the element's kind, whole, and what it points at.
bool check_element(RecordCheck& check, Element* element, const std::string& name)
{
    // The common part of the record is checked before its kind is read; the full record of that
    // kind is checked with write access in the switch below.
    if (!check.record(element, Access::read, name))
        return false;
    // The host writes its own parts of every element record: each lies whole in
    // writable data, checked by its kind below.
    const std::string label = name + " (" + element_kind_name(element->kind) + ")";
    if (Element** successors = element->successors; successors != nullptr &&
        !check.record(successors, Access::read, label + ": successor list"))
        return false;
    if (const FailureList* failures = element->failures; failures != nullptr) {
        // Each entry is checked before its key is read, and the zero-key entry ends the walk.
        for (size_t index = 0; index < max_list_entries; ++index) {
            if (!check.record(&failures[index], Access::read, label + ": failure list entry " + to_string(index)))
                return false;
            if (failures[index].key == 0)
                break;
        }
    }
    switch (element->kind) {
    case ElementKind::StaticImage:
        return check.record(reinterpret_cast<ElementStaticImage*>(element), Access::write, label);
    case ElementKind::Needle: {
        auto* needle = reinterpret_cast<ElementNeedle*>(element);
        if (!check.record(needle, Access::write, label))
            return false;
        // The row count is bounded before the table is checked, so the table's span stays at most
        // 1024 rows.
        if (needle->table_rows > max_table_rows)
            return check.fail(label + ": table of " + to_string(needle->table_rows) + " rows, more than " +
                              to_string(max_table_rows));
        // The table's angles are the host's to fill: its rows lie in writable data.
        if (needle->table_rows > 0 &&
            !check.records(needle->table, needle->table_rows, Access::write,
                           label + ": table of " + to_string(needle->table_rows) + " rows"))
            return false;
        return check.routine(routine_address(needle->callback), true, label + ": callback") &&
               check.routine(routine_address(needle->variable_callback), true, label + ": variable callback");
    }
    case ElementKind::TextString: {
        auto* text = reinterpret_cast<ElementTextString*>(element);
        return check.record(text, Access::write, label) &&
               check.routine(routine_address(text->callback), true, label + ": callback");
    }
    case ElementKind::Slider: {
        auto* slider = reinterpret_cast<ElementSlider*>(element);
        return check.record(slider, Access::write, label) && check_axis(check, slider->x, label + ": x") &&
               check_axis(check, slider->y, label + ": y");
    }
    case ElementKind::Icon: {
        auto* icon = reinterpret_cast<ElementIcon*>(element);
        return check.record(icon, Access::write, label) &&
               check.routine(routine_address(icon->callback), true, label + ": callback");
    }
    case ElementKind::MovingImage: {
        auto* moving = reinterpret_cast<ElementMovingImage*>(element);
        return check.record(moving, Access::write, label) && check_axis(check, moving->x, label + ": x") &&
               check_axis(check, moving->y, label + ": y");
    }
    case ElementKind::Sprite: {
        auto* sprite = reinterpret_cast<ElementSprite*>(element);
        return check.record(sprite, Access::write, label) && check_axis(check, sprite->x, label + ": x") &&
               check_axis(check, sprite->y, label + ": y") && check_axis(check, sprite->rotation, label + ": rotation");
    }
    }
    // An unknown kind is refused when the gauge installs; the host writes nothing of it.
    return true;
}

// Checks one gauge header in a fixed order: its name ends within the module, the version is 700 or
// 610, the seven routines are present and in the code, then the gauge callback, the mouse list and
// each element of the chain. Refusals start with what, the path of the module file, and carry the
// fault from the checker.
Status check_gauge(const ModuleFile& file, const GaugeHeader* header, size_t index, const std::string& what)
{
    RecordCheck check(file);
    auto refused = [&](const std::string& gauge) { return Error{what + ": " + gauge + check.fault()}; };
    const std::string numbered = "gauge " + to_string(index);
    // A null name gets its own message, without the checker's fault.
    if (header->name == nullptr)
        return Error{what + ": " + numbered + " has no name"};
    if (!check.name(header->name, max_gauge_name_length, "its name"))
        return refused(numbered + ": ");
    // The name was checked to end within the module, so building a string from it reads no
    // further.
    const std::string gauge = "gauge '" + std::string(header->name) + "'";
    if (header->version != gauge_version_700 && header->version != gauge_version_610)
        return Error{what + ": " + gauge + " has header version " + to_string(header->version) + " (expected 700 or 610)"};

    const std::pair<const void*, const char*> routines[] = {
        {routine_address(header->query), "query"},
        {routine_address(header->install), "install"},
        {routine_address(header->initialize), "initialize"},
        {routine_address(header->update), "update"},
        {routine_address(header->generate), "generate"},
        {routine_address(header->draw), "draw"},
        {routine_address(header->kill), "kill"},
    };
    for (const auto& [address, routine] : routines)
        if (!check.routine(address, false, std::string(routine) + " routine"))
            return refused(gauge + ": ");
    // The gauge callback is checked only for version 700 headers.
    if (header->version == gauge_version_700 &&
        !check.routine(routine_address(header->gauge_callback), true, "gauge callback"))
        return refused(gauge + ": ");
    if (header->mouse != nullptr && !check_mouse_records(check, header->mouse))
        return refused(gauge + ": ");

    if (header->elements == nullptr)
        return Error{what + ": " + gauge + " has no element list"};
    if (!check.record(header->elements, Access::read, "element list"))
        return refused(gauge + ": ");
    // Only the first slot of the element list was checked above; a null first element means the
    // gauge has no elements and is refused.
    const Element* root = header->elements[0];
    if (root == nullptr)
        return Error{what + ": " + gauge + " has an empty element list"};
    size_t count = 0;
    // The chain is followed through element_next; the count is compared before each element, so a
    // chain of exactly max_elements_per_chain elements passes and a longer one fails.
    for (Element* element = header->elements[0]; element != nullptr; element = element_next(element)) {
        if (count == max_elements_per_chain)
            return Error{what + ": " + gauge + ": element chain does not end within " +
                         to_string(max_elements_per_chain) + " elements"};
        if (!check_element(check, element, "element " + to_string(count)))
            return refused(gauge + ": ");
        ++count;
    }
    return done();
}

} // namespace

// Checks a mouse list on its own with a fresh checker; the returned message is the checker's fault
// with no prefix.
Status check_mouse_list(const ModuleFile& file, const MouseRectList* list)
{
    RecordCheck check(file);
    if (!check_mouse_records(check, list))
        return Error{check.fault()};
    return done();
}

// Opens and checks a module before anything of it runs: Linkage and its id, its start and release
// routines, the ImportTable with its panel services entry, then each gauge of the gauge table.
// Only after every check passes does it store the services address and call start, so a module
// refused at any step has had nothing written into it and no routine called.
Result<std::unique_ptr<LoadedModule>> LoadedModule::load(const std::filesystem::path& path, PanelServices* services)
{
    std::unique_ptr<ModuleFile> file = TRY(ModuleFile::open(path));
    const std::string what = path.string();
    RecordCheck check(*file);
    auto refused = [&]() { return Error{what + ": " + check.fault()}; };

    LinkageHead* linkage = file->linkage();
    // The head of Linkage, up to where its gauge table begins, must lie in the module before its
    // fields are read.
    if (!file->contains(linkage, linkage_gauge_table_offset))
        return Error{what + ": Linkage lies outside the module"};
    if (linkage->module_id != linkage_module_id)
        return Error{what + ": module id is " + to_string(linkage->module_id) + ", not " +
                     to_string(linkage_module_id)};
    if (!check.routine(routine_address(linkage->start), false, "Linkage: start routine") ||
        !check.routine(routine_address(linkage->release), false, "Linkage: release routine"))
        return refused();

    ImportEntry* services_entry = nullptr;
    ImportEntry* imports = file->import_table();
    for (size_t index = 0;; ++index) {
        if (index == max_list_entries)
            return Error{what + ": ImportTable has no end within " + to_string(max_list_entries) + " entries"};
        if (!check.record(&imports[index], Access::read, "ImportTable entry " + to_string(index)))
            return refused();
        if (imports[index].id == 0)
            break;
        // The first entry with the panel services id is used; any later entry with the same id is
        // passed over.
        if (imports[index].id == import_id_panel_services && services_entry == nullptr)
            services_entry = &imports[index];
    }
    if (services_entry == nullptr)
        return Error{what + ": ImportTable has no entry with id " + to_string(import_id_panel_services) +
                     " for the panel services"};
    // The host stores its services address there.
    if (!check.record(services_entry, Access::write, "ImportTable's panel services entry"))
        return refused();

    // The gauge table stands in Linkage itself, after its six words.
    GaugeHeader* const* table = linkage_gauge_table(linkage);
    std::vector<GaugeHeader*> gauges;
    for (size_t index = 0;; ++index) {
        if (index == max_list_entries)
            return Error{what + ": gauge table has no end within " + to_string(max_list_entries) + " entries"};
        // Each slot of the gauge table is checked before it is read; a null slot ends the table.
        if (!file->contains(&table[index], sizeof table[index]))
            return Error{what + ": gauge table runs past the end of the module after " + to_string(index) +
                         " entries"};
        GaugeHeader* header = table[index];
        if (header == nullptr)
            break;
        // The whole header must lie in the module before check_gauge reads its fields.
        if (!file->contains(header, sizeof *header))
            return Error{what + ": gauge table entry " + to_string(index) + " points outside the module"};
        TRY(check_gauge(*file, header, index, what));
        gauges.push_back(header);
    }

    // The services address is stored before start is called.
    services_entry->pointer = services;
    linkage->start();
    return std::unique_ptr<LoadedModule>(new LoadedModule(std::move(file), std::move(gauges)));
}

LoadedModule::LoadedModule(std::unique_ptr<ModuleFile> file, std::vector<GaugeHeader*> gauges)
    : m_file(std::move(file)), m_gauges(std::move(gauges))
{
}

// Pairs with the start call in load, which makes a LoadedModule only after start has run.
LoadedModule::~LoadedModule()
{
    m_file->linkage()->release();
}

// The first gauge whose name matches is returned, or null when none does; each name was checked to
// end within the module when it loaded.
GaugeHeader* LoadedModule::gauge(const std::string& name) const
{
    for (GaugeHeader* header : m_gauges)
        if (name == header->name)
            return header;
    return nullptr;
}
