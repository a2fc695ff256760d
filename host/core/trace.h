// Lines of a trace: what one gauge shows after one frame, one JSON object a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel_host.h"

// Writes trace lines, keeping the text that stays the same from frame to frame (a
// gauge's names, each element's index and kind) so a frame costs only its values.
class TraceWriter {
public:
    // Appends the line of `placement` after `frame`, newline included.
    void append_line(std::string& out, int64_t frame, const Placement& placement, const PanelHost& host);

private:
    struct GaugeText {
        const Placement* placement = nullptr;
        std::string head;                       // from the placement key to the elements' '['
        std::vector<ElementKind> kinds;         // per chain index, as `element_heads` has them
        std::vector<std::string> element_heads; // `{"index":N,"kind":"K","flags":`
    };
    GaugeText& text_of(const Placement& placement);

    std::vector<GaugeText> m_gauges;
};

// The line of one gauge after one frame, without the newline.
std::string trace_json(int64_t frame, const Placement& placement, const PanelHost& host);
