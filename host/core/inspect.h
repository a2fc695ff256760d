// Describing a module: its gauges as installed, their records, and its bitmaps.
#pragma once

#include <string>

#include "panel_host.h"
#include "result.h"

// Installs each gauge of `module` in `host` (without running a frame), describes it
// and kills it again. `json` picks one JSON object over a table for people.
Result<std::string> inspect_module(PanelHost& host, LoadedModule& module, bool json);
