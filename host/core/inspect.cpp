/*
 * Describes a loaded module, either as one JSON object or as a plain-text table. inspect_module
 * decodes each bitmap resource first, then places and starts each gauge through the host so that
 * the element chains and mouse lists it reads are the installed ones, writes them out, and stops
 * each placement at the end. The helpers walk the module's lists only up to max_list_entries and
 * read each element through the record type its kind names. Routine pointers are reported only as
 * present or absent, never as addresses; gauge and module names in the text form go through
 * printable.
 */
#include "inspect.h"

#include <cstdio>
#include <sstream>

#include "bmp.h"
#include "chain.h"
#include "json.h"
#include "list_limit.h"
#include "printable.h"

namespace {

// Size and depth of one decoded bitmap resource, kept without its pixels so the listing holds no
// image data.
struct BitmapInfo {
    int32_t id;
    int32_t width;
    int32_t height;
    int32_t bpp;
};

// Each id the module lists is fetched and decoded in turn; a missing or undecodable resource is
// passed up through TRY and ends the whole inspection, its message naming the module file and the
// bitmap id.
Result<std::vector<BitmapInfo>> module_bitmaps(LoadedModule& module)
{
    auto ids = TRY(module.file().bitmap_ids());
    std::vector<BitmapInfo> bitmaps;
    const std::string module_name = module.file().path().filename().string();
    for (int32_t id : ids) {
        auto data = TRY(module.file().bitmap_resource(id));
        auto image = TRY(decode_bitmap_resource(data, module_name + " bitmap " + std::to_string(id)));
        bitmaps.push_back({id, image.width, image.height, image.bits_per_pixel});
    }
    return bitmaps;
}

// The records of a mouse list up to and including its end record.
std::vector<const MouseRectList*> mouse_records(const MouseRectList* list)
{
    std::vector<const MouseRectList*> records;
    // A null list gives no records; a list with no end record among its first max_list_entries
    // records yields those records. For a list of one button and its end record the result holds
    // two pointers.
    for (size_t i = 0; list != nullptr && i < max_list_entries; ++i) {
        records.push_back(&list[i]);
        if (list[i].kind == MouseRectKind::EndOfList)
            break;
    }
    return records;
}

// Copies failure pairs up to, but not including, the entry whose key is 0; a null list gives none,
// and at most max_list_entries pairs are taken.
std::vector<FailureList> failure_pairs(const FailureList* list)
{
    std::vector<FailureList> pairs;
    for (size_t i = 0; list != nullptr && i < max_list_entries && list[i].key != 0; ++i)
        pairs.push_back(list[i]);
    return pairs;
}

// One axis as an object holding its variable token, its scale, and whether a callback is set.
void write_axis(JsonWriter& json, const char* name, const ElementAxis& axis)
{
    json.key(name).begin_object();
    json.key("token").value(axis.source.token);
    json.key("scale").value(axis.scale);
    json.key("callback").value(axis.callback != nullptr);
    json.end_object();
}

// Written as a two-element array [x, y].
void write_point(JsonWriter& json, const char* name, PixelPoint point)
{
    json.key(name).begin_array().value(point.x).value(point.y).end_array();
}

// Writes the fields every element has, then those of its kind, reading the element through the
// record type its kind names. form_610 is true for gauges whose header is version 610 and adds the
// needle's two words. An icon adds only its count; a static image adds nothing.
void write_element(JsonWriter& json, size_t index, Element* element, bool form_610)
{
    json.begin_object();
    json.key("index").value(static_cast<int64_t>(index));
    json.key("kind").value(element_kind_name(element->kind));
    json.key("bitmap").value(element->bitmap_id);
    write_point(json, "position", element->position);
    write_point(json, "offset", element->offset);
    json.key("flags").value(element->image_flags);
    json.key("failures").begin_array();
    for (const FailureList& pair : failure_pairs(element->failures))
        json.begin_array().value(pair.key).value(pair.action).end_array();
    json.end_array();
    switch (element->kind) {
    case ElementKind::Needle: {
        auto* needle = reinterpret_cast<ElementNeedle*>(element);
        json.key("source_token").value(needle->source.token);
        json.key("table").begin_array();
        // Each of the table_rows rows is written as [x, y, value].
        for (uint32_t row = 0; row < needle->table_rows; ++row)
            json.begin_array().value(needle->table[row].x).value(needle->table[row].y).value(needle->table[row].value).end_array();
        json.end_array();
        json.key("rate_limit").value(needle->rate_limit);
        // A needle counts as having a callback when either of its two callback routines is set.
        json.key("callback").value(needle->callback != nullptr || needle->variable_callback != nullptr);
        if (form_610)
            json.key("words").begin_array().value(needle->words[0]).value(needle->words[1]).end_array();
        break;
    }
    case ElementKind::Slider: {
        auto* slider = reinterpret_cast<ElementSlider*>(element);
        json.key("axes").begin_object();
        write_axis(json, "x", slider->x);
        write_axis(json, "y", slider->y);
        json.end_object();
        break;
    }
    case ElementKind::MovingImage: {
        auto* moving = reinterpret_cast<ElementMovingImage*>(element);
        json.key("axes").begin_object();
        write_axis(json, "x", moving->x);
        write_axis(json, "y", moving->y);
        json.end_object();
        break;
    }
    case ElementKind::Sprite: {
        auto* sprite = reinterpret_cast<ElementSprite*>(element);
        json.key("axes").begin_object();
        write_axis(json, "x", sprite->x);
        write_axis(json, "y", sprite->y);
        write_axis(json, "rotation", sprite->rotation);
        json.end_object();
        json.key("texture_scale").begin_array();
        json.value(static_cast<double>(sprite->texture_scale[0])).value(static_cast<double>(sprite->texture_scale[1]));
        json.end_array();
        break;
    }
    case ElementKind::Icon:
        json.key("icon_count").value(reinterpret_cast<ElementIcon*>(element)->icon_count);
        break;
    case ElementKind::TextString: {
        auto* text = reinterpret_cast<ElementTextString*>(element);
        json.key("box").begin_array().value(text->box.width).value(text->box.height).end_array();
        json.key("chars").value(text->chars);
        json.key("tokens").begin_array();
        for (const ModuleVar& source : text->sources)
            json.value(source.token);
        json.end_array();
        json.key("colors").begin_array().value(text->foreground).value(text->background).value(text->highlight).end_array();
        // The font is a fixed array that may hold no terminator; strnlen stops at the array's
        // size, so a name filling the whole array is written in full without reading past it.
        json.key("font").value(std::string(text->font, strnlen(text->font, sizeof text->font)));
        json.key("weight").value(text->weight);
        json.key("charset").value(text->charset);
        json.key("layout").value(text->layout);
        json.key("callback").value(text->callback != nullptr);
        break;
    }
    case ElementKind::StaticImage:
        break;
    }
    json.end_object();
}

// Writes a gauge's header values, each record of its mouse list and each element of its installed
// chain as one object.
void write_gauge(JsonWriter& json, const Placement& placement)
{
    const GaugeHeader* header = placement.header;
    json.begin_object();
    json.key("name").value(header->name);
    json.key("version").value(header->version);
    json.key("default_width").value(header->default_width_mm);
    json.key("default_height").value(header->default_height_mm);
    json.key("gauge_callback").value(header->gauge_callback != nullptr);
    json.key("mouse").begin_array();
    for (const MouseRectList* record : mouse_records(placement.mouse_list())) {
        json.begin_object();
        json.key("kind").value(static_cast<uint32_t>(record->kind));
        json.key("box").begin_array().value(record->box.x).value(record->box.y).value(record->box.width).value(record->box.height).end_array();
        json.key("cursor").value(record->cursor);
        json.key("help_id").value(record->help_id);
        json.key("event_mask").value(record->event_mask);
        json.key("function").value(record->function != nullptr);
        json.end_object();
    }
    json.end_array();
    json.key("elements").begin_array();
    for (size_t index = 0; index < placement.chain.size(); ++index)
        write_element(json, index, placement.chain[index], header->version == gauge_version_610);
    json.end_array();
    json.end_object();
}

// Lowercase hex with a 0x prefix, e.g. 255 gives "0xff"; the largest 32-bit value needs 10
// characters plus the terminator, within 16.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Writes a gauge's summary line, a header row, one row per element with kind-specific details
// after the fixed columns, and then its mouse list.
void describe_gauge(std::ostringstream& out, const Placement& placement)
{
    const GaugeHeader* header = placement.header;
    // The name is the module's bytes: shown escaped, never acting on the terminal.
    out << "gauge " << printable(header->name) << ": version " << header->version << ", default size " << header->default_width_mm
        << " x " << header->default_height_mm << " mm, gauge callback " << (header->gauge_callback ? "yes" : "no")
        << ", face " << placement.face_size().width << " x " << placement.face_size().height << " px\n";
    out << "  idx  kind         bitmap  position    offset      flags        details\n";
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        Element* element = placement.chain[index];
        char line[160];
        // The fixed widths keep rows under the header's columns; a kind name longer than 11
        // characters only widens its row, and snprintf cuts a row at 159 characters instead of
        // writing past line.
        std::snprintf(line, sizeof line, "  %3zu  %-11s  %6d  (%4d,%4d) (%4d,%4d) %-11s ", index, element_kind_name(element->kind),
                      element->bitmap_id, element->position.x, element->position.y, element->offset.x, element->offset.y,
                      hex(element->image_flags).c_str());
        out << line;
        switch (element->kind) {
        case ElementKind::Needle: {
            auto* needle = reinterpret_cast<ElementNeedle*>(element);
            out << "token " << needle->source.token << ", " << needle->table_rows << " table rows, rate limit " << needle->rate_limit;
            break;
        }
        case ElementKind::Slider: {
            auto* slider = reinterpret_cast<ElementSlider*>(element);
            out << "x: token " << slider->x.source.token << " scale " << slider->x.scale << "; y: token " << slider->y.source.token
                << " scale " << slider->y.scale;
            break;
        }
        case ElementKind::Sprite: {
            auto* sprite = reinterpret_cast<ElementSprite*>(element);
            out << "rotation: token " << sprite->rotation.source.token << " scale " << sprite->rotation.scale;
            break;
        }
        case ElementKind::TextString: {
            auto* text = reinterpret_cast<ElementTextString*>(element);
            out << text->chars << " chars in " << text->box.width << " x " << text->box.height << ", font "
                << std::string(text->font, strnlen(text->font, sizeof text->font));
            break;
        }
        default:
            break;
        }
        // Each pair is appended to the row, e.g. " [failure 3 -> action 1]".
        const auto failures = failure_pairs(element->failures);
        for (const FailureList& pair : failures)
            out << " [failure " << pair.key << " -> action " << pair.action << "]";
        out << "\n";
    }
    const auto records = mouse_records(placement.mouse_list());
    // A null mouse list and an empty one both print "none".
    out << "  mouse list:" << (records.empty() ? " none" : "") << "\n";
    for (const MouseRectList* record : records) {
        out << "    kind " << static_cast<uint32_t>(record->kind) << " box (" << record->box.x << ", " << record->box.y << ", "
            << record->box.width << ", " << record->box.height << ") cursor " << record->cursor << " help " << hex(record->help_id)
            << " events " << hex(record->event_mask) << (record->function ? " with function" : "") << "\n";
    }
}

} // namespace

// Bitmaps are decoded before any gauge is placed, so a bad resource fails before anything is
// installed. Placements are stopped only after the whole text is built, because the descriptions
// read the installed chains and mouse lists.
Result<std::string> inspect_module(PanelHost& host, LoadedModule& module, bool json)
{
    auto bitmaps = TRY(module_bitmaps(module));

    std::vector<Placement*> placements;
    for (GaugeHeader* gauge : module.gauges()) {
        // Each gauge is placed by its header's name and started before it is described.
        auto placement = TRY(host.place(module, gauge->name));
        TRY(host.start(*placement));
        placements.push_back(placement);
    }

    std::string text;
    if (json) {
        JsonWriter writer;
        writer.begin_object();
        // The JSON object holds the module's name and id, one object per gauge from write_gauge,
        // and the size and depth of each bitmap.
        writer.key("module").value(module.name());
        writer.key("module_id").value(module.file().linkage()->module_id);
        writer.key("gauges").begin_array();
        for (const Placement* placement : placements)
            write_gauge(writer, *placement);
        writer.end_array();
        writer.key("bitmaps").begin_array();
        for (const BitmapInfo& bitmap : bitmaps) {
            writer.begin_object();
            writer.key("id").value(bitmap.id).key("width").value(bitmap.width);
            writer.key("height").value(bitmap.height).key("bpp").value(bitmap.bpp);
            writer.end_object();
        }
        writer.end_array();
        writer.end_object();
        // The writer's text has no line end of its own, so one is added here to match the table
        // form.
        text = writer.text() + "\n";
    } else {
        std::ostringstream out;
        out << "module " << printable(module.name()) << " (" << printable(module.file().path().string()) << "), module id "
            << module.file().linkage()->module_id << ", " << placements.size() << " gauge(s)\n\n";
        for (const Placement* placement : placements) {
            describe_gauge(out, *placement);
            out << "\n";
        }
        out << "bitmaps:\n";
        for (const BitmapInfo& bitmap : bitmaps)
            out << "  " << bitmap.id << ": " << bitmap.width << " x " << bitmap.height << ", " << bitmap.bpp << "-bit\n";
        text = out.str();
    }
    // Every placement made above is stopped before the text is returned.
    for (Placement* placement : placements)
        host.stop(*placement);
    return text;
}
