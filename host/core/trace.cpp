/*
 * Writes trace lines as JSON by hand into TraceWriter's own growable buffer and reuses text from
 * frame to frame. add_line finds the placement's cached GaugeText and refreshes the named-variable
 * keys when the host changed or gained names. For each chain element it then copies the element's
 * last text whole when none of its inputs changed, or writes the text afresh through cached number
 * texts; key events and named values follow. Every write is preceded by room() with an upper
 * bound, because put, put_kept and the write_json_* helpers copy without checking. append_line and
 * trace_json borrow the end of the buffer and roll m_size back afterwards.
 */
#include "trace.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "chain.h"
#include "json.h"

namespace {

std::string element_head(size_t index, ElementKind kind)
{
    // Every element but the first begins with a comma, so the heads join into one JSON array.
    // Example: index 2 gives `,{"index":2,"kind":` followed by the kind's name and `,"flags":`.
    std::string head = index == 0 ? "{\"index\":" : ",{\"index\":";
    append_json_integer(head, static_cast<int64_t>(index));
    head += ",\"kind\":";
    append_json_string(head, element_kind_name(kind));
    head += ",\"flags\":";
    return head;
}

char* put(char* at, std::string_view text)
{
    // This copies without a bounds check; the caller must already have made room with room().
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// A literal's characters without its terminating zero.
template <size_t size>
char* put(char* at, const char (&text)[size])
{
    // size - 1 drops the literal's terminating zero: put(at, "],") copies 2 bytes.
    std::memcpy(at, text, size - 1);
    return at + size - 1;
}

// The longest an element's text can be past its head, less its text string's text:
// flags, "hidden", and up to five numbers with their keys.
constexpr size_t element_values_chars = max_json_number_chars + 16 + 5 * (16 + max_json_number_chars) + 8;

} // namespace

// A number's text, kept while its bits stay the same: `write` writes it again when
// they change. It is copied whole (the writer leaves room for the longest), so
// copying it costs the same whatever its length.
template <class Write>
char* TraceWriter::put_kept(char* at, NumberText& cache, uint64_t bits, Write&& write)
{
    // Comparing bits rather than doubles keeps -0.0 apart from 0.0 and lets a NaN with the same
    // bits count as unchanged.
    if (!cache.known || cache.bits != bits) {
        cache.size = static_cast<uint8_t>(write(cache.text) - cache.text);
        cache.bits = bits;
        cache.known = true;
    }
    // The whole text array is copied, so the destination needs max_json_number_chars free whatever
    // the number's size; `at` advances only by the real size, and the next write covers the
    // excess.
    std::memcpy(at, cache.text, sizeof cache.text);
    return at + cache.size;
}

char* TraceWriter::put_number(char* at, NumberText& cache, double number)
{
    return put_kept(at, cache, std::bit_cast<uint64_t>(number),
                    [number](char* text) { return write_json_number(text, number); });
}

char* TraceWriter::put_integer(char* at, NumberText& cache, int64_t number)
{
    // The cast to uint64_t keeps distinct integers distinct, negative ones included.
    return put_kept(at, cache, static_cast<uint64_t>(number),
                    [number](char* text) { return write_json_integer(text, number); });
}

char* TraceWriter::put_element(char* at, ElementText& text, Element* element, const ElementState& state)
{
    ElementNumbers& numbers = text.numbers;
    const ModuleVar* source = nullptr;
    // Slider, moving image and sprite elements take their x source, and a text string takes its
    // first source. A static image has none, so its line gets no "source" key.
    switch (element->kind) {
    case ElementKind::Needle:
        source = &reinterpret_cast<ElementNeedle*>(element)->source;
        break;
    case ElementKind::Slider:
        source = &reinterpret_cast<ElementSlider*>(element)->x.source;
        break;
    case ElementKind::MovingImage:
        source = &reinterpret_cast<ElementMovingImage*>(element)->x.source;
        break;
    case ElementKind::Sprite:
        source = &reinterpret_cast<ElementSprite*>(element)->x.source;
        break;
    case ElementKind::Icon:
        source = &reinterpret_cast<ElementIcon*>(element)->source;
        break;
    case ElementKind::TextString:
        source = &reinterpret_cast<ElementTextString*>(element)->sources[0];
        break;
    case ElementKind::StaticImage:
        break;
    }
    // module_var_number reads an Int32 token's value as its integer, so the traced source matches
    // what the module sees.
    const double source_number = source != nullptr ? module_var_number(*source) : 0.0;
    const ElementInputs inputs{
        .kind = element->kind,
        .flags = element->image_flags,
        .value = std::bit_cast<uint64_t>(state.value),
        .angle = std::bit_cast<uint64_t>(state.angle),
        .x = std::bit_cast<uint64_t>(state.x),
        .y = std::bit_cast<uint64_t>(state.y),
        .rotation = std::bit_cast<uint64_t>(state.rotation),
        .source = std::bit_cast<uint64_t>(source_number),
    };
    const ElementInputs& last = text.written_from;
    // Each XOR is zero only when both fields are bit for bit equal, so `differ` is zero exactly
    // when every input matches the last write.
    const uint64_t differ = static_cast<uint64_t>(inputs.kind != last.kind) | (inputs.flags ^ last.flags) |
                            (inputs.value ^ last.value) | (inputs.angle ^ last.angle) | (inputs.x ^ last.x) |
                            (inputs.y ^ last.y) | (inputs.rotation ^ last.rotation) | (inputs.source ^ last.source);
    const bool is_text = element->kind == ElementKind::TextString;
    // The text of a text string is not among the inputs, so it is compared on its own.
    // written_known is false after a new head, which forces a fresh write.
    if (differ == 0 && text.written_known && (!is_text || text.written_text_of == state.text))
        return put(at, text.written);

    char* const from = at;
    // Each NumberText slot belongs to one position: 0 flags, 1 value or x, 2 angle or y, 3
    // rotation, 5 source. A kind always uses the same slot for the same value.
    at = put_integer(put(at, text.head), numbers[0], element->image_flags);
    at = (element->image_flags & image_flag_hidden) != 0 ? put(at, ",\"hidden\":true") : put(at, ",\"hidden\":false");
    switch (element->kind) {
    case ElementKind::Needle:
        at = put_number(put(at, ",\"value\":"), numbers[1], state.value);
        at = put_number(put(at, ",\"angle\":"), numbers[2], state.angle);
        break;
    case ElementKind::Slider:
    case ElementKind::MovingImage:
        at = put_number(put(at, ",\"x\":"), numbers[1], state.x);
        at = put_number(put(at, ",\"y\":"), numbers[2], state.y);
        break;
    case ElementKind::Sprite:
        at = put_number(put(at, ",\"x\":"), numbers[1], state.x);
        at = put_number(put(at, ",\"y\":"), numbers[2], state.y);
        at = put_number(put(at, ",\"rotation\":"), numbers[3], state.rotation);
        break;
    case ElementKind::TextString:
        at = put_number(put(at, ",\"value\":"), numbers[1], state.value);
        // A text string's text is escaped afresh on every write it takes part in; no number cache
        // covers it.
        at = write_json_string(put(at, ",\"text\":"), state.text);
        break;
    case ElementKind::Icon:
    case ElementKind::StaticImage:
        break;
    }
    if (source != nullptr)
        at = put_number(put(at, ",\"source\":"), numbers[5], source_number);
    *at++ = '}';

    // The stored text runs from the head to the closing '}', so a later unchanged frame copies it
    // with a single put.
    text.written.assign(from, at);
    text.written_from = inputs;
    if (is_text)
        text.written_text_of = state.text;
    text.written_known = true;
    return at;
}

void TraceWriter::grow(size_t bytes)
{
    // The new capacity is at least what is needed, twice the old one, and at least 4096. Example:
    // capacity 4096, size 4000, 200 more bytes wanted: 8192.
    const size_t capacity = std::max({m_size + bytes, 2 * m_capacity, size_t{1} << 12});
    auto grown = std::make_unique<char[]>(capacity);
    // Only the used bytes are copied. Pointers into the old buffer become invalid, so add_line
    // takes `at` again from room() and stores m_size before each room() call.
    if (m_size != 0)
        std::memcpy(grown.get(), m_text.get(), m_size);
    m_text = std::move(grown);
    m_capacity = capacity;
}

TraceWriter::GaugeText& TraceWriter::text_of(const Placement& placement)
{
    // Placements are mostly traced in the same order frame after frame.
    GaugeText* text = nullptr;
    // The search starts just after the last placement found. Example: three gauges with the last
    // found at 1 are checked in the order 2, 0, 1, so a repeated order is found in one step.
    for (size_t step = 0; step < m_gauges.size() && text == nullptr; ++step) {
        const size_t at = (m_last_gauge + 1 + step) % m_gauges.size();
        if (m_gauges[at].placement == &placement) {
            text = &m_gauges[at];
            m_last_gauge = at;
        }
    }
    // A new placement's head is built once and matched afterwards by the Placement's address, so a
    // placement traced again must be the same object.
    if (text == nullptr) {
        text = &m_gauges.emplace_back();
        m_last_gauge = m_gauges.size() - 1;
        text->placement = &placement;
        text->head = ",\"placement\":";
        append_json_string(text->head, placement.key);
        text->head += ",\"gauge\":";
        append_json_string(text->head, placement.gauge_name());
        text->head += ",\"module\":";
        append_json_string(text->head, placement.module->name());
        text->head += ",\"elements\":[";
    }
    return *text;
}

// Names are only ever added to a host's named variables, and their storage stays put.
void TraceWriter::refresh_named(const PanelHost& host)
{
    // The list is rebuilt only when the host is a different one or its count of names has changed.
    if (m_named_host == &host && m_named.size() == host.named().size())
        return;
    m_named_host = &host;
    m_named.clear();
    m_named_chars = 0;
    for (const auto& [name, storage] : host.named()) {
        // The first key gets no comma. m_named_chars adds, for each name, its key plus the longest
        // number, for the room estimate in add_line.
        NamedText& named = m_named.emplace_back(NamedText{storage.get(), m_named.empty() ? "" : ","});
        append_json_string(named.key, name);
        named.key += ':';
        m_named_chars += named.key.size() + max_json_number_chars;
    }
}

void TraceWriter::add_line(int64_t frame, const Placement& placement, const PanelHost& host)
{
    GaugeText& text = text_of(placement);
    refresh_named(host);

    // 16 covers `{"frame":` and its margin; the head's size and the longest number cover the rest.
    char* at = room(16 + max_json_number_chars + text.head.size());
    at = write_json_integer(put(at, "{\"frame\":"), frame);
    at = put(at, text.head);
    // m_size is stored after each part so that a grow() during the next room() copies everything
    // written so far.
    m_size = static_cast<size_t>(at - m_text.get());
    // A chain is read at install, and a module may rewrite an element's kind.
    if (text.elements.size() != placement.chain.size())
        text.elements.resize(placement.chain.size());
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        Element* element = placement.chain[index];
        ElementText& element_text = text.elements[index];
        // The head is rebuilt for a new slot (empty head) or a changed kind. The kind is stored at
        // once so that the next frame's check matches.
        if (element_text.head.empty() || element_text.written_from.kind != element->kind) {
            element_text.head = element_head(index, element->kind);
            element_text.written_known = false;
            element_text.written_from.kind = element->kind;
        }
        const ElementState& state = placement.states[index];
        // The bound covers the head, every number the element can write, and its text escaped at
        // its longest.
        at = room(element_text.head.size() + element_values_chars + max_json_string_chars(state.text.size()));
        at = put_element(at, element_text, element, state);
        m_size = static_cast<size_t>(at - m_text.get());
    }
    // The bound covers the closing brackets and keys, each key event's two numbers in brackets,
    // and every named value with its key.
    at = room(32 + placement.key_events.size() * (4 + 2 * max_json_number_chars) + m_named_chars);
    at = put(at, "],\"key_events\":[");
    for (size_t i = 0; i < placement.key_events.size(); ++i) {
        at = i == 0 ? put(at, "[") : put(at, ",[");
        at = write_json_integer(at, placement.key_events[i].id);
        *at++ = ',';
        at = write_json_integer(at, placement.key_events[i].value);
        *at++ = ']';
    }
    at = put(at, "],\"named\":{");
    // Each named variable's current int32 goes through its own cached integer text.
    for (NamedText& named : m_named)
        at = put_integer(put(at, named.key), named.value, *named.storage);
    at = put(at, "}}\n");
    m_size = static_cast<size_t>(at - m_text.get());
}

void TraceWriter::append_line(std::string& out, int64_t frame, const Placement& placement, const PanelHost& host)
{
    // The line is written at the end of the buffer, copied out, and then dropped by restoring
    // m_size, so text() is left unchanged while the caches still advance.
    const size_t from = m_size;
    add_line(frame, placement, host);
    out.append(m_text.get() + from, m_size - from);
    m_size = from;
}

std::string trace_json(int64_t frame, const Placement& placement, const PanelHost& host)
{
    // A fresh writer has no cached text, so the whole line is written; pop_back removes the
    // newline.
    TraceWriter writer;
    std::string line;
    writer.append_line(line, frame, placement, host);
    line.pop_back();
    return line;
}
