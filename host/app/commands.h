// The panelhost commands. Each takes the words after its name and returns the exit
// status; it prints its own output and its errors.
#pragma once

#include <string>
#include <vector>

#include "panel_host.h"
#include "result.h"
#include "scenario.h"

struct Command {
    const char* name;
    const char* usage;   // one line: the command and its options
    const char* summary; // what it does
    int (*run)(const std::vector<std::string>& args);
};

// The commands every build has (trace, inspect).
std::vector<Command> core_commands();
// The commands that draw (render, play, sheet, window, bench); none in a build without
// the renderer.
std::vector<Command> drawing_commands();
// panelhost bench, one of the drawing commands.
Command panel_bench_command();

// Prints "panelhost: <message>" to standard error and gives the exit status 1.
int fail(const std::string& message);
// Prints a usage error with the command's usage line and gives the exit status 2.
int usage_error(const Command& command, const std::string& message);

// --feed SOURCE for a run that is not live: reads the feed to its end (telling where a
// UDP feed listens) and adds its actions to the scenario at frame 0. Bad lines are
// reported on standard error and skipped; an error is a feed that cannot be read.
Status add_feed_to_scenario(const std::string& source, const PanelHost& host, Scenario& scenario);
