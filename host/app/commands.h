// The panelhost commands. Each takes the words after its name and returns the exit
// status; it prints its own output and its errors.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "feed.h"
#include "panel_host.h"
#include "result.h"
#include "scenario.h"
#include "tokens.h"

struct Command {
    const char* name;
    const char* summary;     // what it does
    OptionsHelp (*options)(); // its options, from the table it reads them by
    int (*run)(const std::vector<std::string>& args);
};

// The commands every build has (trace, inspect).
std::vector<Command> core_commands();
// The commands that draw (render, play, sheet, window, serve, bench); none in a build without
// the renderer.
std::vector<Command> drawing_commands();
// panelhost bench and serve, drawing commands of their own files.
Command panel_bench_command();
Command serve_command();
// For the commands that draw: large blocks freed are kept in the heap for the next
// ones rather than given back to the system.
void keep_freed_blocks();

// Prints "panelhost: <message>" to standard error and gives the exit status 1.
int fail(const std::string& message);
// `panelhost NAME --help`: the usage line, the summary and every option.
std::string command_help(const Command& command);
// Prints a usage error with the command's usage line and gives the exit status 2.
int usage_error(const Command& command, const std::string& message);
// Prints "panelhost: <message>" to standard error, once however often it comes (a
// window's restart opens its panel again).
void warn(const std::string& message);

// --feed SOURCE with --feed-seconds N, --record FILE and (for a live panel) --events-to.
struct FeedArguments {
    FeedSource source;
    FeedOptions options;
    std::optional<double> seconds;
    std::optional<NetAddress> events_to;
    std::optional<std::string> map;      // FlightGear feeds: --map FILE
    std::optional<double> timeout;       // --feed-timeout: seconds, 0 for never
};
// Seconds without data before a live feed's instruments lose power, unless given.
inline constexpr double default_feed_timeout = 3.0;
// How a command takes its feed: read to its end before the run (render, play, trace),
// or live as the panel runs (window, serve).
enum class FeedUse { ReadFirst, Live };
// The feed options: nothing when --feed is not given.
const OptionTable<std::optional<FeedArguments>>& feed_options(FeedUse use);
// --set TOKEN=VALUE, as often as needed.
const OptionTable<std::vector<TokenSetting>>& settings_options();
// Opens the feed (telling where a UDP feed listens), its key events going to --events-to.
Result<std::unique_ptr<LiveFeed>> open_live_feed(const FeedArguments& arguments);
// The feed for a run that is not live. A recorded feed is given back to be played at
// its frames (play_timed_feed); any other is read to its end (an empty datagram, or
// --feed-seconds) and its actions added to the scenario at frame 0. Bad lines are
// reported on standard error and skipped; an error is a feed that cannot be read.
Result<std::unique_ptr<LiveFeed>> add_feed_to_scenario(const FeedArguments& arguments, const PanelHost& host,
                                                       Scenario& scenario);
