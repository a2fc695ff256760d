// What the drawing commands (render, play, window, serve, bench) read from their
// options in the same way: the panel, the scenario, the moment, the settings and the
// feed, and for window and serve all of them as one live panel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "live_panel.h"
#include "panel.h"

// --panel FILE (required) and --scenario FILE.
struct PanelFiles {
    std::string panel;
    std::optional<std::string> scenario;
};
const OptionTable<PanelFiles>& panel_file_options();

// --at SECONDS, --frame N or --frames COUNT (18 frames a second): the frame to show;
// nothing when none is given.
const OptionTable<std::optional<int64_t>>& moment_options();

// An output file option (--out FILE.png): a file with the extension, in a folder that is there.
template <typename Values>
typename OptionTable<Values>::Reader output_file(std::string Values::*member, std::string extension);

// The exit status and message for a picture too large to make, or nothing. A scale
// the user gave is blamed as a usage error; without one the panel file is.
std::optional<int> refuse_large_picture(const Command& command, const std::string& panel_file, PixelSize panel,
                                        const std::optional<std::string>& scale_text, double scale);
// An output file must have the extension and a folder to land in; `what` names the
// option in the message.
std::optional<std::string> check_output(const std::string& out, const std::string& extension,
                                        const std::string& what = "--out");
// Tells where a picture went, on standard error.
void say_written(const std::string& out, const std::string& what);
Result<std::unique_ptr<Panel>> open_panel(const std::string& file);
// The scenario file given, or an empty scenario.
Result<Scenario> open_scenario(const std::optional<std::string>& file);

// The panel running live (window, serve): the panel, the scenario, the frame to start
// at, the settings and a feed read as it comes.
struct LivePanelValues {
    PanelFiles files;
    std::optional<int64_t> frame;
    std::vector<TokenSetting> settings;
    std::optional<FeedArguments> feed;
};
const OptionTable<LivePanelValues>& live_panel_options();

// A live panel ready to run: its scenario, and how it opens with the settings in
// place. The panel has opened once, so that its errors come before any window or
// listening socket; `size` is its size then.
struct LivePanelStart {
    Scenario scenario;
    PanelOpener open;
    PixelSize size;
};
// The values must outlive what this gives.
Result<LivePanelStart> start_live_panel(const LivePanelValues& values);
// The live feed, when one is given (telling where a UDP feed listens).
Result<std::unique_ptr<LiveFeed>> open_feed_given(const std::optional<FeedArguments>& feed);

template <typename Values>
typename OptionTable<Values>::Reader output_file(std::string Values::*member, std::string extension)
{
    return [member, extension](Values& values, const std::string& text, const std::string& what) -> Status {
        if (auto problem = check_output(text, extension, what))
            return Error{*problem};
        values.*member = text;
        return done();
    };
}
