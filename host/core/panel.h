// A panel loaded from its file: a host with every module and gauge the file names,
// each placement given its rectangle in its window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel_config.h"
#include "panel_host.h"
#include "scenario.h"

struct PanelGauge {
    Placement* placement = nullptr;
    size_t window = 0;  // index into the config's windows
    PixelBox box;       // in its window, in pixels
    PixelSize face;     // the face bitmap's size
};

// Takes a warning about the panel file: "panel.ini:12: warning: ...".
using PanelWarning = std::function<void(const std::string& message)>;

class Panel {
public:
    // Loads every module and places every gauge; an error names the panel file's line.
    // What is legal but rarely meant goes to `warn`: gauges that overlap in a window
    // (at once), and a gauge that binds a named variable the panel does not register
    // (when the gauge starts).
    static Result<std::unique_ptr<Panel>> load(PanelConfig config, PanelWarning warn = {});

    PanelHost& host() { return *m_host; }
    const PanelConfig& config() const { return m_config; }
    const std::vector<PanelGauge>& gauges() const { return m_gauges; }
    // From the panel's origin to the far corner of its farthest window.
    PixelSize size() const;

    // Runs frames 0 .. frames - 1 through the scenario (if any) and calls `after_frame`
    // once per frame, when every gauge has run it and while all are still installed.
    Status run(ScenarioPlayer* player, int64_t frames, const std::function<Status(int64_t frame)>& after_frame);

private:
    Panel(PanelConfig config, std::unique_ptr<PanelHost> host) : m_config(std::move(config)), m_host(std::move(host)) {}

    PanelConfig m_config;
    std::unique_ptr<PanelHost> m_host;
    std::vector<PanelGauge> m_gauges;
};
