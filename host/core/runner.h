// Running placed gauges frame by frame: start every placement, then per frame the
// scenario's changes, due key events and each gauge's frame; finally stop them all.
#pragma once

#include <cstdint>
#include <functional>

#include "panel_host.h"
#include "result.h"
#include "scenario.h"

// Called after each gauge's frame (its draw), in placement order.
using GaugeFrameObserver = std::function<Status(int64_t frame, Placement& placement)>;

Status run_frames(PanelHost& host, ScenarioPlayer* player, int64_t frames, const GaugeFrameObserver& observer);
