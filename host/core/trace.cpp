#include "trace.h"

#include <string_view>

#include "chain.h"
#include "json.h"

namespace {

std::string element_head(size_t index, ElementKind kind)
{
    std::string head = "{\"index\":";
    append_json_integer(head, static_cast<int64_t>(index));
    head += ",\"kind\":";
    append_json_string(head, element_kind_name(kind));
    head += ",\"flags\":";
    return head;
}

void append_key_number(std::string& out, std::string_view key, double number)
{
    out += key;
    append_json_number(out, number);
}

void append_source(std::string& out, const ModuleVar& source)
{
    out += ",\"source\":";
    append_json_number(out, module_var_number(source));
}

void append_element(std::string& out, const std::string& head, Element* element, const ElementState& state)
{
    out += head;
    append_json_integer(out, element->image_flags);
    out += (element->image_flags & image_flag_hidden) != 0 ? ",\"hidden\":true" : ",\"hidden\":false";
    switch (element->kind) {
    case ElementKind::Needle:
        append_key_number(out, ",\"value\":", state.value);
        append_key_number(out, ",\"angle\":", state.angle);
        append_source(out, reinterpret_cast<ElementNeedle*>(element)->source);
        break;
    case ElementKind::Slider:
        append_key_number(out, ",\"x\":", state.x);
        append_key_number(out, ",\"y\":", state.y);
        append_source(out, reinterpret_cast<ElementSlider*>(element)->x.source);
        break;
    case ElementKind::MovingImage:
        append_key_number(out, ",\"x\":", state.x);
        append_key_number(out, ",\"y\":", state.y);
        append_source(out, reinterpret_cast<ElementMovingImage*>(element)->x.source);
        break;
    case ElementKind::Sprite:
        append_key_number(out, ",\"x\":", state.x);
        append_key_number(out, ",\"y\":", state.y);
        append_key_number(out, ",\"rotation\":", state.rotation);
        append_source(out, reinterpret_cast<ElementSprite*>(element)->x.source);
        break;
    case ElementKind::Icon:
        append_source(out, reinterpret_cast<ElementIcon*>(element)->source);
        break;
    case ElementKind::TextString:
        append_key_number(out, ",\"value\":", state.value);
        out += ",\"text\":";
        append_json_string(out, state.text);
        append_source(out, reinterpret_cast<ElementTextString*>(element)->sources[0]);
        break;
    case ElementKind::StaticImage:
        break;
    }
    out += '}';
}

} // namespace

TraceWriter::GaugeText& TraceWriter::text_of(const Placement& placement)
{
    GaugeText* text = nullptr;
    for (GaugeText& known : m_gauges)
        if (known.placement == &placement)
            text = &known;
    if (text == nullptr) {
        text = &m_gauges.emplace_back();
        text->placement = &placement;
        text->head = ",\"placement\":";
        append_json_string(text->head, placement.key);
        text->head += ",\"gauge\":";
        append_json_string(text->head, placement.gauge_name());
        text->head += ",\"module\":";
        append_json_string(text->head, placement.module->name());
        text->head += ",\"elements\":[";
    }
    // A chain is read at install, and a module may rewrite an element's kind.
    text->kinds.resize(placement.chain.size(), static_cast<ElementKind>(~0u));
    text->element_heads.resize(placement.chain.size());
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        const ElementKind kind = placement.chain[index]->kind;
        if (text->kinds[index] != kind) {
            text->kinds[index] = kind;
            text->element_heads[index] = element_head(index, kind);
        }
    }
    return *text;
}

void TraceWriter::append_line(std::string& out, int64_t frame, const Placement& placement, const PanelHost& host)
{
    const GaugeText& text = text_of(placement);
    out += "{\"frame\":";
    append_json_integer(out, frame);
    out += text.head;
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        if (index != 0)
            out += ',';
        append_element(out, text.element_heads[index], placement.chain[index], placement.states[index]);
    }
    out += "],\"key_events\":[";
    for (size_t i = 0; i < placement.key_events.size(); ++i) {
        out += i == 0 ? "[" : ",[";
        append_json_integer(out, placement.key_events[i].id);
        out += ',';
        append_json_integer(out, placement.key_events[i].value);
        out += ']';
    }
    out += "],\"named\":{";
    bool first = true;
    for (const auto& [name, storage] : host.named()) {
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, name);
        out += ':';
        append_json_integer(out, *storage);
    }
    out += "}}\n";
}

std::string trace_json(int64_t frame, const Placement& placement, const PanelHost& host)
{
    TraceWriter writer;
    std::string line;
    writer.append_line(line, frame, placement, host);
    line.pop_back();
    return line;
}
