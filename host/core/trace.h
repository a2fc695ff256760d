// One line of a trace: what one gauge shows after one frame, as a JSON object.
#pragma once

#include <cstdint>
#include <string>

#include "panel_host.h"

std::string trace_json(int64_t frame, const Placement& placement, const PanelHost& host);
