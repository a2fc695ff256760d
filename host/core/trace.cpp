#include "trace.h"

#include "chain.h"
#include "json.h"

std::string trace_json(int64_t frame, const Placement& placement, const PanelHost& host)
{
    JsonWriter json;
    json.begin_object();
    json.key("frame").value(frame);
    json.key("gauge").value(placement.gauge_name());
    json.key("module").value(placement.module->name());
    json.key("elements").begin_array();
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        Element* element = placement.chain[index];
        const ElementState& state = placement.states[index];
        json.begin_object();
        json.key("index").value(static_cast<int64_t>(index));
        json.key("kind").value(element_kind_name(element->kind));
        json.key("flags").value(element->image_flags);
        json.key("hidden").value((element->image_flags & image_flag_hidden) != 0);
        switch (element->kind) {
        case ElementKind::Needle:
            json.key("value").value(state.value);
            json.key("angle").value(state.angle);
            json.key("source").value(module_var_number(reinterpret_cast<ElementNeedle*>(element)->source));
            break;
        case ElementKind::Slider:
            json.key("x").value(state.x);
            json.key("y").value(state.y);
            json.key("source").value(module_var_number(reinterpret_cast<ElementSlider*>(element)->x.source));
            break;
        case ElementKind::MovingImage:
            json.key("x").value(state.x);
            json.key("y").value(state.y);
            json.key("source").value(module_var_number(reinterpret_cast<ElementMovingImage*>(element)->x.source));
            break;
        case ElementKind::Sprite:
            json.key("x").value(state.x);
            json.key("y").value(state.y);
            json.key("rotation").value(state.rotation);
            json.key("source").value(module_var_number(reinterpret_cast<ElementSprite*>(element)->x.source));
            break;
        case ElementKind::Icon:
            json.key("source").value(module_var_number(reinterpret_cast<ElementIcon*>(element)->source));
            break;
        case ElementKind::TextString:
            json.key("value").value(state.value);
            json.key("text").value(state.text);
            json.key("source").value(module_var_number(reinterpret_cast<ElementTextString*>(element)->sources[0]));
            break;
        case ElementKind::StaticImage:
            break;
        }
        json.end_object();
    }
    json.end_array();
    json.key("key_events").begin_array();
    for (const KeyEvent& event : placement.key_events)
        json.begin_array().value(event.id).value(event.value).end_array();
    json.end_array();
    json.key("named").begin_object();
    for (const auto& [name, storage] : host.named())
        json.key(name).value(*storage);
    json.end_object();
    json.end_object();
    return json.text();
}
