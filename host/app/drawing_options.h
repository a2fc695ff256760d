// What the drawing commands (render, play, window, serve) read from their options in
// the same way: the panel, the scenario, the moment, the settings and the feed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "panel.h"

// The exit status and message for a picture too large to make, or nothing. A scale
// the user gave is blamed as a usage error; without one the panel file is.
std::optional<int> refuse_large_picture(const Command& command, const std::string& panel_file, PixelSize panel,
                                        const std::optional<std::string>& scale_text, double scale);
// An output file must have the extension and a folder to land in.
std::optional<std::string> check_output(const std::string& out, const std::string& extension);
// Tells where a picture went, on standard error.
void say_written(const std::string& out, const std::string& what);
Result<std::unique_ptr<Panel>> open_panel(const std::string& file);
// --frame N, --frames COUNT or --at SECONDS (18 frames a second): the frame to show;
// nothing when none is given.
Result<std::optional<int64_t>> frame_option(const ParsedOptions& options);
// Every --set TOKEN=VALUE.
Result<std::vector<TokenSetting>> settings_option(const ParsedOptions& options);
// The scenario file given, or an empty scenario.
Result<Scenario> open_scenario(const std::optional<std::string>& file);
