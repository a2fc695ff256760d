/*
 * Drives one run: it checks the scenario's clicked gauges, starts each placement, then for each
 * frame applies scenario and key events before running and observing every gauge, and at the end
 * stops the installed placements. It returns the first failure it meets.
 */
#include "runner.h"

Status run_frames(PanelHost& host, ScenarioPlayer* player, int64_t frames, const GaugeFrameObserver& observer)
{
    if (player != nullptr)
        TRY(player->check_gauges());
    Status result = done();
    for (auto& placement : host.placements()) {
        // A failed start ends the starts here; the frame loop below also checks `result`, so no
        // frame runs after it.
        if (result = host.start(*placement); !result)
            break;
    }
    for (int64_t frame = 0; result.ok() && frame < frames; ++frame) {
        host.begin_frame(frame);
        if (player != nullptr)
            player->before_frame(frame);
        host.apply_due_key_events();
        for (auto& placement : host.placements()) {
            if (result = host.run_frame(*placement); !result)
                break;
            if (observer) {
                if (result = observer(frame, *placement); !result)
                    break;
            }
        }
    }
    // Stopping happens after a failed start or frame too, but only for placements whose
    // `installed` flag is set.
    for (auto& placement : host.placements())
        if (placement->installed)
            host.stop(*placement);
    return result;
}
