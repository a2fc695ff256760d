// Lines of a trace: what one gauge shows after one frame, one JSON object a line.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "panel_host.h"

// Writes trace lines into a buffer of its own, keeping the text that stays the same
// from frame to frame (a gauge's names, each element's index and kind, the named
// variables' names) so a frame costs only its values, and the text of each element
// and number, written again while what it shows stays the same.
class TraceWriter {
public:
    // Adds the line of `placement` after `frame`, newline included, to text().
    void add_line(int64_t frame, const Placement& placement, const PanelHost& host);
    // The lines added since the last clear().
    std::string_view text() const { return {m_text.get(), m_size}; }
    void clear() { m_size = 0; }

    // Appends the line of `placement` after `frame`, newline included, to `out`.
    void append_line(std::string& out, int64_t frame, const Placement& placement, const PanelHost& host);

private:
    // The text of a number as last written in one place of a line, written again
    // while the number stays the same: most values of a panel change seldom.
    struct NumberText {
        uint64_t bits = 0;
        bool known = false;
        uint8_t size = 0;
        char text[max_json_number_chars];
    };
    // Per element: its flags, its up to four values and its source, in that order.
    static constexpr size_t element_numbers = 6;
    using ElementNumbers = std::array<NumberText, element_numbers>;
    // What an element's text is made of, numbers by their bits, a text string's text
    // aside. All of an element's values are kept, those its kind does not show too:
    // a change to one of those only writes the same text afresh.
    struct ElementInputs {
        ElementKind kind{};
        uint32_t flags = 0;
        uint64_t value = 0;
        uint64_t angle = 0;
        uint64_t x = 0;
        uint64_t y = 0;
        uint64_t rotation = 0;
        uint64_t source = 0;
    };
    struct ElementText {
        std::string head;    // `{"index":N,"kind":"K","flags":`, after a ',' but the first
        ElementNumbers numbers;
        // The element's text as last written, head included, and what it was made of:
        // a gauge shows much the same from frame to frame.
        bool written_known = false;
        ElementInputs written_from;
        std::string written_text_of; // a text string's text
        std::string written;
    };
    struct GaugeText {
        const Placement* placement = nullptr;
        std::string head; // from the placement key to the elements' '['
        std::vector<ElementText> elements; // per chain index
    };
    struct NamedText {
        const int32_t* storage;
        std::string key; // `"name":`, after a ',' but the first
        NumberText value;
    };
    GaugeText& text_of(const Placement& placement);
    void refresh_named(const PanelHost& host);
    template <class Write>
    static char* put_kept(char* at, NumberText& cache, uint64_t bits, Write&& write);
    static char* put_number(char* at, NumberText& cache, double number);
    static char* put_integer(char* at, NumberText& cache, int64_t number);
    static char* put_element(char* at, ElementText& text, Element* element, const ElementState& state);
    // Room for `bytes` more characters at the end of the text; returns where they go.
    char* room(size_t bytes)
    {
        if (m_capacity - m_size < bytes)
            grow(bytes);
        return m_text.get() + m_size;
    }
    void grow(size_t bytes);

    std::vector<GaugeText> m_gauges;
    size_t m_last_gauge = 0; // where text_of() found the latest placement
    const PanelHost* m_named_host = nullptr;
    std::vector<NamedText> m_named;
    size_t m_named_chars = 0;
    std::unique_ptr<char[]> m_text;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The line of one gauge after one frame, without the newline.
std::string trace_json(int64_t frame, const Placement& placement, const PanelHost& host);
