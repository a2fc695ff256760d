/*
 * Builds a panel from its configuration: loads each gauge's module through the host, places the
 * gauge, sizes it from its face bitmap and checks that it fits its window. When a warning sink is
 * given, it then reports overlapping gauges and installs a callback for unregistered named
 * variables. The gauges and a parallel list of config lines are filled in the same order, so one
 * index finds both for the warnings. Panel::run drives the host's frames and calls the caller back
 * only at the last placement.
 */
#include "panel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

#include "module_file.h"
#include "runner.h"

namespace {

// The size of a gauge's face, read from its module before the gauge is installed.
Result<PixelSize> face_size(PanelHost& host, LoadedModule& module, GaugeHeader* header)
{
    // The face is the bitmap of the gauge's root element; a zero or negative width or height is
    // refused, which also keeps the height calculation in load from dividing by zero.
    Element* root = gauge_root(header);
    if (root == nullptr)
        return Error{"gauge '" + std::string(header->name) + "' has no root element"};
    auto image = TRY(host.bitmap(module, root->bitmap_id));
    const Image& face = image->image;
    if (face.width <= 0 || face.height <= 0)
        return Error{module.name() + ".gau bitmap " + std::to_string(root->bitmap_id) + " is empty"};
    return PixelSize{face.width, face.height};
}

} // namespace

Result<std::unique_ptr<Panel>> Panel::load(PanelConfig config, PanelWarning warn)
{
    HostOptions options;
    options.key_event_delay = config.key_delay;
    std::unique_ptr<Panel> panel(new Panel(std::move(config), std::make_unique<PanelHost>(options)));
    const PanelConfig& loaded = panel->m_config;
    PanelHost& host = *panel->m_host;
    for (const std::string& name : loaded.named)
        host.register_named(name);
    for (const StartValue& start : loaded.start)
        host.vars().set(start.setting.token->number, start.setting.value);

    auto module_file = [&](const GaugeLine& line) { return loaded.modules / (line.module + ".gau"); };
    // Each distinct module file appears once, in first-seen order, and all are handed together to
    // trial_load_together before any is loaded.
    std::vector<std::filesystem::path> module_files;
    for (const PanelWindow& window : loaded.windows)
        for (const GaugeLine& line : window.gauges) {
            const std::filesystem::path file = module_file(line);
            if (std::find(module_files.begin(), module_files.end(), file) == module_files.end())
                module_files.push_back(file);
        }
    ModuleFile::trial_load_together(module_files);

    std::vector<const GaugeLine*> lines; // parallel to the panel's gauges
    for (size_t w = 0; w < loaded.windows.size(); ++w) {
        const PanelWindow& window = loaded.windows[w];
        for (const GaugeLine& line : window.gauges) {
            const std::string where = panel_where(loaded.file, line.line) + line.key + ": ";
            const std::filesystem::path file = module_file(line);
            const std::string file_name = file.filename().string();
            std::error_code error;
            // A missing file is reported together with the module folder before the host tries to
            // load it.
            if (!std::filesystem::is_regular_file(file, error))
                return Error{where + "no module " + file_name + " in " + loaded.modules.string()};
            auto module = host.load_module(file);
            if (!module)
                return Error{where + module.error().message};
            GaugeHeader* header = module.value()->gauge(line.gauge);
            if (header == nullptr)
                return Error{where + "no gauge '" + line.gauge + "' in module " + file_name};
            auto face = face_size(host, *module.value(), header);
            if (!face)
                return Error{where + face.error().message};
            auto placement = host.place(*module.value(), line.gauge);
            if (!placement)
                return Error{where + placement.error().message};
            // The origin names the panel line and key for messages; the key gets the window name
            // as a prefix only when there is more than one window.
            placement.value()->origin = panel_where(loaded.file, line.line) + line.key;
            // Each window numbers its gauges afresh.
            placement.value()->key = loaded.windows.size() > 1 ? window.name + "/" + line.key : line.key;

            PanelGauge gauge;
            gauge.placement = placement.value();
            gauge.window = w;
            gauge.face = face.value();
            // Without a given height, the face's aspect ratio decides: width 200 on a 300 x 150
            // face gives 100, and the result is at least 1.
            const int32_t height = line.height.value_or(static_cast<int32_t>(
                std::lround(static_cast<double>(line.width) * face->height / face->width)));
            gauge.box = {line.position.x, line.position.y, line.width, std::max(height, 1)};
            // Only the right and bottom edges are checked against the window's size.
            if (gauge.box.x + gauge.box.width > window.size.width || gauge.box.y + gauge.box.height > window.size.height)
                return Error{where + std::to_string(gauge.box.width) + " x " + std::to_string(gauge.box.height) +
                             " at " + std::to_string(gauge.box.x) + "," + std::to_string(gauge.box.y) +
                             " does not fit in [" + window.name + "] of " + std::to_string(window.size.width) + " x " +
                             std::to_string(window.size.height)};
            panel->m_gauges.push_back(gauge);
            lines.push_back(&line);
        }
    }
    // Without a warning sink, the overlap and named-variable checks are skipped entirely.
    if (!warn)
        return panel;

    auto named = [](const GaugeLine& line) { return line.key + " (" + line.module + "!" + line.gauge + ")"; };
    const auto& gauges = panel->m_gauges;
    for (size_t later = 0; later < gauges.size(); ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
            const PixelBox& a = gauges[earlier].box;
            const PixelBox& b = gauges[later].box;
            // Boxes are half-open, so gauges that only touch at an edge do not overlap; each
            // overlapping pair is reported once, on the later gauge's line, since it is drawn over
            // the earlier one.
            if (gauges[earlier].window != gauges[later].window || a.x >= b.x + b.width || b.x >= a.x + a.width ||
                a.y >= b.y + b.height || b.y >= a.y + a.height)
                continue;
            warn(panel_where(loaded.file, lines[later]->line) + "warning: " + named(*lines[later]) + " overlaps " +
                 named(*lines[earlier]) + " on line " + std::to_string(lines[earlier]->line) + " in [" +
                 loaded.windows[gauges[later].window].name + "]; it is drawn over it");
        }
    }
    // Maps each placement back to its config line; the pointers lead into the configuration that
    // the panel itself holds.
    std::map<const Placement*, const GaugeLine*> line_of;
    for (size_t g = 0; g < gauges.size(); ++g)
        line_of[gauges[g].placement] = lines[g];
    const std::string file = loaded.file;
    // The callback copies warn, the map and the file name, so it keeps working after load returns;
    // placements that come from none of this panel's lines are ignored.
    host.on_unregistered_name([warn, line_of, file](const Placement& placement, const std::string& name) {
        const auto found = line_of.find(&placement);
        if (found == line_of.end())
            return;
        const GaugeLine& line = *found->second;
        warn(panel_where(file, line.line) + "warning: " + line.key + " (" + line.module + "!" + line.gauge +
             ") binds the named variable '" + name + "', which the panel does not register (named=" + name +
             ":int32 in [Host]): what it writes there goes nowhere");
    });
    return panel;
}

PixelSize Panel::size() const
{
    // The panel spans from the origin to the farthest right and bottom window edges; with no
    // windows it is 0 x 0.
    PixelSize size = {0, 0};
    for (const PanelWindow& window : m_config.windows) {
        size.width = std::max(size.width, window.position.x + window.size.width);
        size.height = std::max(size.height, window.position.y + window.size.height);
    }
    return size;
}

Status Panel::run(ScenarioPlayer* player, int64_t frames, const std::function<Status(int64_t frame)>& after_frame)
{
    // With no placements, last stays null and after_frame is never called.
    const Placement* last = m_host->placements().empty() ? nullptr : m_host->placements().back().get();
    return run_frames(*m_host, player, frames, [&](int64_t frame, Placement& placement) -> Status {
        // Only the last placement hands over to after_frame, so it runs once for each frame in
        // which run_frames reaches that placement; without an after_frame every call passes.
        if (&placement != last || !after_frame)
            return done();
        return after_frame(frame);
    });
}
