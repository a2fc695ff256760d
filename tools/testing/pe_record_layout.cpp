/*
 * Checks a module's data records against the layout32 record layouts by walking the image the way
 * a host does: from the exported Linkage through its gauge table to each gauge header, that
 * gauge's mouse list and its element chain, then the exported ImportTable. LayoutWalk::record
 * checks each record once. It confirms the record lies in stored data, that its non-null address
 * fields are relocated, and that every relocated word inside it falls at the start of an address
 * field. It also stores each record's extent so that overlaps, run after module, can report
 * records the layout makes larger than the module's. check_record_layout returns the faults and
 * the list of records visited.
 */
#include "pe_record_layout.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "list_limit.h"
#include "record_layout32.h"

namespace {

using layout32::Field;
using layout32::Record;
using layout32::Shape;

// %#x adds a 0x prefix to non-zero values and prints 0 as plain 0; 16 characters hold any 32-bit
// value.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%#x", value);
    return text;
}

// Calls `visit(offset, name)` for each field of `record` (nested records flattened,
// arrays by entry) whose shape is `wanted`.
template <class Visit>
void each_field(const Record& record, uint32_t base, const std::string& prefix, Visit&& visit)
{
    for (const Field& field : record.fields) {
        // A field's size covers all of its entries, so dividing by count gives the size of one
        // entry: a 12-byte field with count 3 has entries at +0, +4 and +8.
        const uint32_t entry_size = layout32::field_size(field) / field.count;
        for (uint32_t i = 0; i < field.count; ++i) {
            const uint32_t at = base + field.offset + i * entry_size;
            std::string name = prefix + std::string(field.name);
            if (field.count > 1)
                name += "[" + std::to_string(i) + "]";
            // Nested records recurse with the name as prefix, so 'pos.' followed by 'x' gives
            // 'pos.x', and only leaf fields reach visit.
            if (field.shape == Shape::record)
                each_field(*field.record, at, name + ".", visit);
            else
                visit(at, entry_size, field.shape, name);
        }
    }
}

// The element record of each ElementKind value.
const Record* element_layout(uint32_t kind)
{
    switch (kind) {
    case 0: return &layout32::ElementStaticImage_layout;
    case 1: return &layout32::ElementNeedle_layout;
    case 2: return &layout32::ElementTextString_layout;
    case 3: return &layout32::ElementSlider_layout;
    case 4: return &layout32::ElementIcon_layout;
    case 5: return &layout32::ElementMovingImage_layout;
    case 6: return &layout32::ElementSprite_layout;
    }
    return nullptr;
}

// Offsets of the fields the walk follows, from the layout list.
uint32_t offset_of(const Record& record, std::string_view path)
{
    // Starts at record.size, so a path that no field has gives the offset just past the record;
    // when several fields match, the last one wins.
    uint32_t found = record.size;
    each_field(record, 0, "", [&](uint32_t at, uint32_t, Shape, const std::string& name) {
        if (name == path)
            found = at;
    });
    return found;
}

class LayoutWalk {
public:
    explicit LayoutWalk(const PeImage& image) : m_image(image) {}

    // Records lie apart in the data: one that runs into the next is smaller in the
    // module than the layout has it.
    void overlaps()
    {
        // m_extents is ordered by RVA, so each record is compared only with the next one: 40 bytes
        // at 0x1000 followed by a record at 0x1020 reports 8 bytes of overlap.
        for (auto record = m_extents.begin(); record != m_extents.end(); ++record) {
            const auto next = std::next(record);
            if (next != m_extents.end() && next->first < record->first + record->second.first)
                fault(record->second.second + ": its " + std::to_string(record->second.first) +
                      " bytes by the layout run " + std::to_string(record->first + record->second.first - next->first) +
                      " bytes into " + next->second.second + ": the module's record is smaller");
        }
    }

    void module()
    {
        const auto linkage = m_image.export_rva("Linkage");
        if (!linkage)
            return fault("no exported Linkage");
        // If the Linkage head is not stored, nothing else is walked, ImportTable included.
        if (!record(*linkage, layout32::LinkageHead_layout, "Linkage"))
            return;
        // The gauge table follows the Linkage head directly, as a null-terminated list of
        // addresses.
        const auto gauges = address_list(*linkage + layout32::LinkageHead_layout.size, "Linkage's gauge table");
        for (size_t index = 0; index < gauges.size(); ++index)
            gauge(gauges[index], index);
        import_table();
    }

    std::vector<std::string> faults;
    std::vector<std::string> records;

private:
    void fault(std::string text) { faults.push_back(std::move(text)); }

    // The record at `rva`, checked once: it lies whole in the stored data, and the
    // relocated words in it are its address fields that hold an address.
    bool record(uint32_t rva, const Record& layout, const std::string& label)
    {
        if (!m_image.stored(rva, layout.size)) {
            fault(label + ": its " + std::to_string(layout.size) + " bytes at " + hex(rva) +
                  " do not lie in the file's stored data");
            return false;
        }
        // A record met again returns true with no new faults or entries, and its first label stays
        // in records and m_extents.
        if (!m_checked.insert(rva).second)
            return true;
        records.push_back(label + ": " + std::string(layout.name));
        m_extents[rva] = {layout.size, label};
        std::map<uint32_t, std::string> words; // by offset: what the layout has there
        each_field(layout, 0, "", [&](uint32_t at, uint32_t size, Shape shape, const std::string& name) {
            // Every 4-byte word of a field maps to the field's name, so a relocated word inside a
            // wide field is still matched. Non-address fields get the marker that the loop below
            // searches for.
            for (uint32_t word = 0; word < size; word += 4)
                words[at + word] = name + (shape == Shape::address ? "" : " (not an address)");
            if (shape != Shape::address)
                return;
            const bool relocated = m_image.relocated_words().count(rva + at) != 0;
            // A null address field is allowed; a non-zero word with no relocation is a fault.
            if (m_image.word_at(rva + at).value_or(0) != 0 && !relocated)
                fault(label + ": " + name + " holds " + hex(*m_image.word_at(rva + at)) +
                      ", which the loader does not relocate: the module has no address there");
        });
        const auto& relocated = m_image.relocated_words();
        // lower_bound starts at the first relocated word in the record's span. An offset missing
        // from words lies inside a field rather than on one of its word starts.
        for (auto at = relocated.lower_bound(rva); at != relocated.end() && *at < rva + layout.size; ++at) {
            const uint32_t offset = *at - rva;
            const auto field = words.find(offset);
            if (field == words.end())
                fault(label + ": the module holds an address at offset " + std::to_string(offset) +
                      ", inside a field of the " + std::string(layout.name) + " layout, not at its start");
            else if (field->second.find(" (not an address)") != std::string::npos)
                fault(label + ": the module holds an address at offset " + std::to_string(offset) + ", where the " +
                      std::string(layout.name) + " layout has " + field->second);
        }
        return true;
    }

    // The RVA an address field at `rva` points at; none for null or outside the image.
    std::optional<uint32_t> target(uint32_t rva)
    {
        const auto address = m_image.word_at(rva);
        if (!address || *address == 0)
            return std::nullopt;
        // rva_of turns the stored address, taken against the preferred base, into an RVA.
        return m_image.rva_of(*address);
    }

    // A list of addresses ended by a null one, each relocated; the RVAs it names.
    std::vector<uint32_t> address_list(uint32_t rva, const std::string& label)
    {
        std::vector<uint32_t> targets;
        // max_list_entries bounds every list, so a table with no null end stops with a fault.
        for (uint32_t index = 0; index < max_list_entries; ++index) {
            const uint32_t at = rva + index * 4;
            const auto address = m_image.word_at(at);
            if (!address) {
                fault(label + ": entry " + std::to_string(index) + " does not lie in the file's stored data");
                return targets;
            }
            if (*address == 0)
                return targets;
            const auto pointed = m_image.rva_of(*address);
            // Each entry must be both relocated and inside the image. The first entry that is not
            // ends the list, which keeps the entries before it.
            if (m_image.relocated_words().count(at) == 0 || !pointed) {
                fault(label + ": entry " + std::to_string(index) + " (" + hex(*address) + ") is not an address the loader relocates into the image");
                return targets;
            }
            targets.push_back(*pointed);
        }
        fault(label + ": no null entry within " + std::to_string(max_list_entries));
        return targets;
    }

    void gauge(uint32_t rva, size_t index)
    {
        // An unreadable version reads as 0 and is reported as an unexpected version. The label is
        // built first so that fault can name the gauge.
        const uint32_t version = m_image.word_at(rva).value_or(0);
        const Record& layout = version == 700 ? layout32::GaugeHeader700_layout : layout32::GaugeHeader_layout;
        // The name, mouse and elements offsets come from GaugeHeader_layout for both versions.
        const Record& common = layout32::GaugeHeader_layout; // opens both forms
        const auto name_rva = target(rva + offset_of(common, "name"));
        const std::string label = "gauge " + std::to_string(index) + " ('" +
                                  (name_rva ? m_image.string_at(*name_rva).value_or("?") : "?") + "')";
        if (version != 700 && version != 610)
            return fault(label + ": header version " + std::to_string(version) + " (expected 700 or 610)");
        if (!record(rva, layout, label))
            return;
        if (const auto mouse = target(rva + offset_of(common, "mouse")))
            mouse_list(*mouse, label + ": mouse list");
        const auto elements = target(rva + offset_of(common, "elements"));
        if (!elements)
            return fault(label + ": no element list");
        const auto roots = address_list(*elements, label + ": element list");
        // Only the first root is followed. The chain then runs through each element's first
        // successor, for at most 1024 steps.
        std::optional<uint32_t> element = roots.empty() ? std::nullopt : std::optional(roots[0]);
        for (size_t chain_index = 0; element && chain_index < 1024; ++chain_index)
            element = chain_element(*element, label + ": element " + std::to_string(chain_index));
    }

    // One element by its kind and what it points at; gives the next in its chain.
    std::optional<uint32_t> chain_element(uint32_t rva, const std::string& name)
    {
        // An unreadable kind becomes ~0u, which element_layout maps to null.
        const uint32_t kind = m_image.word_at(rva).value_or(~0u);
        const Record* layout = element_layout(kind);
        if (layout == nullptr) {
            fault(name + ": unknown element kind " + std::to_string(kind));
            return std::nullopt;
        }
        // This is taken before record() marks the RVA as checked, so a revisited element ends the
        // chain and a loop of successors stops.
        const bool first_visit = m_checked.count(rva) == 0;
        const std::string label = name + " (" + std::string(layout->name) + ")";
        if (!record(rva, *layout, label) || !first_visit)
            return std::nullopt;
        const Record& element = layout32::Element_layout;
        if (const auto failures = target(rva + offset_of(element, "failures"))) {
            // The failure list is an array of records that ends at an entry whose first word is 0.
            // That entry is checked before the loop stops.
            for (uint32_t index = 0; index < max_list_entries; ++index) {
                const uint32_t entry = *failures + index * layout32::FailureList_layout.size;
                if (!record(entry, layout32::FailureList_layout, label + ": failure list entry " + std::to_string(index)) ||
                    m_image.word_at(entry) == 0u)
                    break;
            }
        }
        // Kind 1 is the needle in element_layout. Its nonlinearity table has table_rows rows,
        // capped at 1024.
        if (kind == 1) {
            const Record& needle = layout32::ElementNeedle_layout;
            const uint32_t rows = m_image.word_at(rva + offset_of(needle, "table_rows")).value_or(0);
            const auto table = target(rva + offset_of(needle, "table"));
            for (uint32_t row = 0; table && row < rows && row < 1024; ++row)
                if (!record(*table + row * layout32::NonlinearityTable_layout.size, layout32::NonlinearityTable_layout,
                            label + ": table row " + std::to_string(row)))
                    break;
        }
        const auto successors = target(rva + offset_of(element, "successors"));
        if (!successors)
            return std::nullopt;
        const auto next = address_list(*successors, label + ": successor list");
        // Only the first successor continues the chain, but address_list has already checked the
        // whole list.
        return next.empty() ? std::nullopt : std::optional(next[0]);
    }

    void mouse_list(uint32_t rva, const std::string& label)
    {
        const Record& layout = layout32::MouseRectList_layout;
        for (uint32_t index = 0; index < max_list_entries; ++index) {
            const uint32_t entry = rva + index * layout.size;
            // As with failure lists, the terminating record is checked before the walk stops.
            if (!record(entry, layout, label + " record " + std::to_string(index)) || m_image.word_at(entry) == 0u)
                return;
        }
    }

    void import_table()
    {
        const auto imports = m_image.export_rva("ImportTable");
        if (!imports)
            return fault("no exported ImportTable");
        const Record& layout = layout32::ImportEntry_layout;
        for (uint32_t index = 0; index < max_list_entries; ++index) {
            const uint32_t entry = *imports + index * layout.size;
            // ImportTable entries are walked like the mouse list, up to and including the entry
            // whose first word is 0.
            if (!record(entry, layout, "ImportTable entry " + std::to_string(index)) || m_image.word_at(entry) == 0u)
                return;
        }
    }

    const PeImage& m_image;
    // RVAs that have already passed through record(). The set keeps each record to one check and
    // stops element chains that lead back.
    std::set<uint32_t> m_checked;
    std::map<uint32_t, std::pair<uint32_t, std::string>> m_extents; // by RVA: size and name
};

} // namespace

RecordLayoutCheck check_record_layout(const PeImage& image)
{
    // An invalid image gives one fault and no records, and nothing is walked.
    if (!image.valid())
        return {{"not a PE32 image with readable relocations"}, {}};
    LayoutWalk walk(image);
    walk.module();
    // overlaps needs the extents that module() gathered, so it runs second.
    walk.overlaps();
    return {walk.faults, walk.records};
}
