// panelhost trace and panelhost inspect: running and describing gauges without drawing.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

#include "command_line.h"
#include "feed.h"
#include "commands.h"
#include "flightgear_map.h"
#include "inspect.h"
#include "input_limits.h"
#include "json.h"
#include "number_text.h"
#include "panel.h"
#include "printable.h"
#include "runner.h"
#include "scenario.h"
#include "standard_output.h"
#include "trace.h"

namespace {

// Forward declarations, because the Command values below name these handlers before they are
// defined.
int run_trace(const std::vector<std::string>& args);
int run_inspect(const std::vector<std::string>& args);
int run_tokens(const std::vector<std::string>& args);
int run_flightgear_protocol(const std::vector<std::string>& args);

// An empty map means the built-in map serves instead.
struct ProtocolValues {
    std::optional<std::string> map;
};

const OptionTable<ProtocolValues>& protocol_options()
{
    using Values = ProtocolValues;
    static const OptionTable<Values> table =
        OptionTable<Values>()
            .add({"map", "FILE", "the map (default: the built-in c172p.map)"}, text(&Values::map));
    return table;
}

struct TraceValues {
    std::optional<std::string> panel;
    std::vector<std::string> gauges;
    std::optional<std::string> modules;
    HostOptions host;
    std::vector<std::string> named;
    std::optional<std::string> scenario;
    std::vector<TokenSetting> settings;
    // Both --frames and --frame (as last frame + 1) fill this.
    std::optional<int64_t> frames; // a count
    // Empty unless --feed was given; the options that need --feed check this.
    std::optional<FeedArguments> feed;
};

// Options the panel file gives, not to be given with --panel.
Status not_with_panel(const TraceValues& values, const std::string& what)
{
    // Only sees a --panel already read, since each handler runs with the values gathered so far.
    if (values.panel)
        return Error{what + " goes without --panel (the panel file gives it)"};
    return done();
}

const OptionTable<TraceValues>& trace_options()
{
    using Values = TraceValues;
    static const OptionTable<Values> table =
        OptionTable<Values>()
            .one_of({"gauge", "panel"})
            .add({"panel", "FILE", "the panel file: it places the gauges and gives their module folder, the named "
                                   "variables and the key delay"},
                 text(&Values::panel))
            .add({"gauge", "MODULE!GAUGE",
                  "a gauge to place and trace, in the order given (gauge00, gauge01 ...); with --panel a placement "
                  "to trace, by panel key (gauge02) or gauge name",
                  Need::Repeated},
                 [](Values& values, const std::string& gauge, const std::string& what) -> Status {
                     // Without --panel the text must hold a '!' that is neither first nor last,
                     // with no slash or backslash before it: "attitude!ai" passes, while
                     // "dir/attitude!ai" fails because '/' at 3 lies before the bang at 12.
                     // find_first_of gives npos when there is none, which is never below bang.
                     // With --panel any text is kept, as a key or a name.
                     const auto bang = gauge.find('!');
                     if (!values.panel && (bang == std::string::npos || bang == 0 || bang + 1 == gauge.size() ||
                                           gauge.find_first_of("/\\") < bang))
                         return Error{what + " '" + gauge + "' is not MODULE!GAUGE"};
                     values.gauges.push_back(gauge);
                     return done();
                 })
            .add({"modules", "DIR", "the folder of the modules --gauge names (default: panelhost's own)"},
                 [](Values& values, const std::string& dir, const std::string& what) -> Status {
                     TRY(not_with_panel(values, what));
                     values.modules = dir;
                     return done();
                 })
            .add({"key-delay", "N|never",
                  "frames before a key event a gauge sends takes effect (default 0: before the next frame; never: "
                  "ignored)"},
                 [](Values& values, const std::string& delay, const std::string& what) -> Status {
                     TRY(not_with_panel(values, what));
                     if (delay == "never") {
                         // "never" empties the optional instead of storing a number, so key events
                         // are ignored.
                         values.host.key_event_delay.reset();
                         return done();
                     }
                     // Any whole number from 0 to max_frame is accepted; TRY hands a parse error
                     // back as the option's error.
                     values.host.key_event_delay = TRY(parse_whole(delay, what, 0, max_frame));
                     return done();
                 })
            .add({"named", "NAME", "a named variable the gauges may ask for (a 32-bit integer)", Need::Repeated},
                 [](Values& values, const std::string& name, const std::string& what) -> Status {
                     TRY(not_with_panel(values, what));
                     values.named.push_back(name);
                     return done();
                 })
            .add({"scenario", "FILE", "the scenario the gauges run through"}, text(&Values::scenario))
            .add(&Values::settings, settings_options())
            .add({"frames", "COUNT",
                  "how many frames to run from frame 0 (default: to the scenario's or the feed's last, or one)"},
                 whole(&Values::frames, 0, max_frame))
            .add({"frame", "N", "the last frame to run: frames 0 to N"},
                 [](Values& values, const std::string& number, const std::string& what) -> Status {
                     // Rejects --frame when a count is already set.
                     if (values.frames)
                         return Error{"give --frames (a count) or --frame (the last frame's number), not both"};
                     // The last frame N becomes a count of N + 1, so --frame 0 runs one frame. The
                     // bound max_frame - 1 keeps the count within max_frame.
                     values.frames = TRY(parse_whole(number, what, 0, max_frame - 1)) + 1;
                     return done();
                 })
            .add(&Values::feed, feed_options(FeedUse::ReadFirst));
    return table;
}

struct InspectValues {
    std::string module;
    bool json = false;
};

const OptionTable<InspectValues>& inspect_options()
{
    static const OptionTable<InspectValues> table =
        OptionTable<InspectValues>()
            .operand("MODULE.gau|MODULE", "module file", &InspectValues::module)
            .add({"json", "", "describe it as one JSON object"}, flag(&InspectValues::json));
    return table;
}

const OptionTable<Done>& no_options()
{
    // An empty table: tokens accepts no argument at all, and any argument gets a usage error.
    static const OptionTable<Done> table;
    return table;
}

const Command trace_command = {
    "trace",
    "Runs gauges without drawing and prints one JSON object per gauge per frame, after the frame's draw. The "
    "gauges are placed one by one (--gauge MODULE!GAUGE) or by a panel file (--panel). Each object names its "
    "placement: the panel key, or gauge00, gauge01 ... in the order of --gauge.",
    [] { return trace_options().help(); },
    run_trace,
};

const Command inspect_command = {
    "inspect",
    "Installs each gauge of a module and describes its records and bitmaps.",
    [] { return inspect_options().help(); },
    run_inspect,
};

const Command tokens_command = {
    "tokens",
    "Lists the simulation variables (tokens) the host keeps: number, name, type, the value it starts at, and unit.",
    [] { return no_options().help(); },
    run_tokens,
};

const Command flightgear_protocol_command = {
    "flightgear-protocol",
    "Prints FlightGear's generic protocol for a map: the properties FlightGear sends panelhost, in the map's "
    "order, and those it reads back. FlightGear finds it as Protocol/panelhost.xml under $FG_ROOT or a folder "
    "given with its --data option: `panelhost flightgear-protocol --map FILE > DIR/Protocol/panelhost.xml`.",
    [] { return protocol_options().help(); },
    run_flightgear_protocol,
};

int run_trace(const std::vector<std::string>& args)
{
    auto read = trace_options().read(args);
    if (!read)
        return usage_error(trace_command, read.error().message);
    const TraceValues& options = read.value();
    const auto& gauges = options.gauges;
    const auto& panel_file = options.panel;
    Scenario scenario;
    // Without --scenario a default Scenario remains, and the feed may still add to it.
    if (options.scenario) {
        auto loaded = load_scenario(*options.scenario);
        if (!loaded)
            return fail(loaded.error().message);
        scenario = std::move(loaded.value());
    }

    // A panel owns its host; gauges named one by one get a host of their own.
    std::unique_ptr<Panel> panel;
    // Exactly one of panel and own_host is set after this branch, and host below refers to
    // whichever it is.
    std::unique_ptr<PanelHost> own_host;
    if (panel_file) {
        auto config = load_panel_config(*panel_file, executable_dir());
        if (!config)
            return fail(config.error().message);
        auto loaded = Panel::load(std::move(config.value()), warn);
        if (!loaded)
            return fail(loaded.error().message);
        panel = std::move(loaded.value());
    } else {
        own_host = std::make_unique<PanelHost>(options.host);
    }
    PanelHost& host = panel ? panel->host() : *own_host;
    // Settings go in before any module loads or frame runs, so the gauges see them from frame 0.
    for (const TokenSetting& setting : options.settings)
        host.vars().set(setting.token->number, setting.value);
    if (!panel) {
        const std::filesystem::path modules = options.modules.value_or(executable_dir());
        for (const std::string& name : options.named)
            host.register_named(name);
        for (const std::string& gauge : gauges) {
            // The bang was checked when the option was read. "attitude!ai" loads
            // modules/attitude.gau and places its gauge "ai".
            const auto bang = gauge.find('!');
            auto module = host.load_module(modules / (gauge.substr(0, bang) + ".gau"));
            if (!module)
                return fail(module.error().message);
            auto placement = host.place(*module.value(), gauge.substr(bang + 1));
            if (!placement)
                return fail(placement.error().message);
        }
    }

    // With a panel, --gauge picks the placements to trace; all of them run.
    std::set<const Placement*> traced;
    if (panel) {
        for (const std::string& name : gauges) {
            const auto named = host.placements_named(name);
            if (named.empty())
                return usage_error(trace_command, "--gauge: " + host.no_placement_named(name));
            traced.insert(named.begin(), named.end());
        }
    }
    std::unique_ptr<LiveFeed> timed_feed;
    if (options.feed) {
        auto fed = add_feed_to_scenario(*options.feed, host, scenario);
        if (!fed)
            return fail(fed.error().message);
        timed_feed = std::move(fed.value());
    }
    // --frames wins. Otherwise, with a scenario or feed, the count runs to the later of the two
    // last frames: scenario last 90 and feed last 120 give 121. Without either, a single frame
    // runs.
    const int64_t frames = options.frames.value_or(
        options.scenario || options.feed
            ? std::max(scenario.last_frame(), timed_feed ? timed_feed->last_frame() : 0) + 1
            : 1);

    // Lines are gathered and written a block at a time.
    constexpr size_t output_block = 1 << 18;
    ScenarioPlayer player(host, scenario);
    // Only a timed feed comes back non-null from add_feed_to_scenario; an untimed one is already
    // in the scenario at frame 0.
    if (timed_feed)
        play_timed_feed(player, *timed_feed);
    TraceWriter writer;
    // The callback runs for each placement in each frame, and placements not chosen for tracing
    // are skipped.
    Status ran = run_frames(host, &player, frames, [&](int64_t frame, Placement& placed) -> Status {
        if (!traced.empty() && traced.count(&placed) == 0)
            return done();
        writer.add_line(frame, placed, host);
        // Flushes once the gathered text reaches the block size, then clears it, so memory stays
        // near one block however many frames run.
        if (writer.text().size() >= output_block) {
            TRY(write_standard_output(writer.text()));
            writer.clear();
        }
        return done();
    });
    // After a failed frame too: the lines lead up to it.
    const Status written = write_standard_output(writer.text());
    // A run error is reported ahead of a write error, though both have been attempted.
    if (!ran)
        return fail(ran.error().message);
    if (!written)
        return fail(written.error().message);
    return 0;
}

int run_inspect(const std::vector<std::string>& args)
{
    auto options = inspect_options().read(args);
    if (!options)
        return usage_error(inspect_command, options.error().message);
    // A host of its own with default options, separate from any panel.
    PanelHost host;
    auto module = host.load_module(module_file_argument(options->module));
    if (!module) {
        // Where the argument looks like a gauge rather than a module, the hint replaces the load
        // error.
        const std::string hint = gauge_not_module_hint(options->module);
        return fail(hint.empty() ? module.error().message : hint);
    }
    auto text = inspect_module(host, *module.value(), options->json);
    if (!text)
        return fail(text.error().message);
    if (Status written = write_standard_output(*text); !written)
        return fail(written.error().message);
    return 0;
}

int run_tokens(const std::vector<std::string>& args)
{
    if (auto options = no_options().read(args); !options)
        return usage_error(tokens_command, options.error().message);
    std::string table = formatted("%5s  %-20s %-7s %-6s %s\n", "token", "name", "type", "starts", "unit");
    for (const TokenInfo& token : token_catalogue()) {
        // Any type other than Int32 is shown as float64. %g prints the starting value without
        // trailing zeros.
        table += formatted("%5u  %-20s %-7s %-6g %s\n", token.number, std::string(token.name).c_str(),
                           token.type == TokenType::Int32 ? "int32" : "float64", token.start,
                           std::string(token.unit).c_str());
    }
    if (Status written = write_standard_output(table); !written)
        return fail(written.error().message);
    return 0;
}

int run_flightgear_protocol(const std::vector<std::string>& args)
{
    auto options = protocol_options().read(args);
    if (!options)
        return usage_error(flightgear_protocol_command, options.error().message);
    std::optional<FlightGearMap> read;
    if (options->map) {
        auto map = FlightGearMap::read(*options->map);
        if (!map)
            return fail(map.error().message);
        read = std::move(map.value());
    }
    // Without --map the built-in map writes the protocol.
    const std::string xml = (read ? *read : FlightGearMap::builtin()).protocol_xml();
    if (Status written = write_standard_output(xml); !written)
        return fail(written.error().message);
    return 0;
}

} // namespace

namespace {

using FeedValues = std::optional<FeedArguments>;

// An option that goes with --feed, read after it.
Status needs_feed(const FeedValues& feed, const std::string& what)
{
    if (!feed)
        return Error{what + " needs --feed"};
    return done();
}

// The two uses share --feed, --record, --map and --feed-timeout; only ReadFirst has --feed-seconds
// and only Live has --events-to.
OptionTable<FeedValues> make_feed_options(FeedUse use)
{
    OptionTable<FeedValues> table;
    table.add({"feed", "SOURCE",
               use == FeedUse::Live
                   ? "actions without their time, applied as they arrive: - (standard input), udp:ADDRESS:PORT, "
                     "flightgear:udp:ADDRESS:PORT, [flightgear:]replay:FILE; key events the gauges send go back to "
                     "a UDP feed's sender (to FlightGear as its course input line)"
                   : "actions without their time, read to the feed's end (an empty datagram, or --feed-seconds) "
                     "and applied at frame 0: - (standard input), udp:ADDRESS:PORT, flightgear:udp:ADDRESS:PORT; "
                     "[flightgear:]replay:FILE applies each at the frame it arrived in"},
              [](FeedValues& feed, const std::string& text, const std::string&) -> Status {
                  // A later --feed replaces the whole value, dropping settings that earlier feed
                  // options made.
                  feed = FeedArguments{TRY(parse_feed_source(text)), {}, {}, {}, {}, {}};
                  return done();
              });
    if (use == FeedUse::ReadFirst)
        table.add({"feed-seconds", "N", "read a live feed for at most N seconds"},
                  [](FeedValues& feed, const std::string& text, const std::string& what) -> Status {
                      TRY(needs_feed(feed, what));
                      double seconds = 0.0;
                      // Accepts more than 0 and up to 1e7 seconds; the negated test also rejects
                      // NaN.
                      if (!parse_number(text, seconds) || !(seconds > 0.0) || seconds > 1e7)
                          return Error{what + " '" + text + "' is not a number of seconds above 0"};
                      if (feed->source.kind == FeedSource::Kind::Replay)
                          return Error{what + " is for live feeds; a replay lasts as long as its record"};
                      feed->seconds = seconds;
                      return done();
                  });
    table.add({"record", "FILE", "write a UDP feed's datagrams with their times to FILE (to replay:FILE later)"},
              [](FeedValues& feed, const std::string& file, const std::string& what) -> Status {
                  TRY(needs_feed(feed, what));
                  // Recording works only with a UDP source, plain or FlightGear.
                  if (feed->source.kind != FeedSource::Kind::Udp)
                      return Error{what + " takes a UDP feed (udp: or flightgear:udp:)"};
                  if (file.empty())
                      return Error{what + " needs a file name"};
                  feed->options.record_path = file;
                  return done();
              });
    table.add({"map", "FILE",
               "what a FlightGear feed's fields carry and set (default: the built-in c172p.map; "
               "`panelhost flightgear-protocol --map FILE` writes FlightGear's protocol for it)"},
              [](FeedValues& feed, const std::string& file, const std::string& what) -> Status {
                  TRY(needs_feed(feed, what));
                  if (feed->source.format != FeedSource::Format::FlightGear)
                      return Error{what + " is for FlightGear feeds (flightgear:udp: or flightgear:replay:)"};
                  feed->map = file;
                  return done();
              });
    table.add({"feed-timeout", "SECONDS|never",
               "seconds without data after which the instruments lose power until the next line (default 3 for "
               "UDP feeds and replays, never for standard input)"},
              [](FeedValues& feed, const std::string& text, const std::string& what) -> Status {
                  TRY(needs_feed(feed, what));
                  double seconds = 0.0;
                  // Only the word never yields zero, because a typed 0 fails the test below;
                  // open_live_feed then leaves the timeout unset.
                  if (text == "never")
                      seconds = 0.0;
                  else if (!parse_number(text, seconds) || !(seconds > 0.0) || seconds > 1e6)
                      return Error{what + " '" + text + "' is not a number of seconds above 0, nor never"};
                  feed->timeout = seconds;
                  return done();
              });
    if (use == FeedUse::Live)
        table.add({"events-to", "udp:ADDRESS:PORT", "send the key events the gauges send there instead"},
                  [](FeedValues& feed, const std::string& text, const std::string& what) -> Status {
                      TRY(needs_feed(feed, what));
                      feed->events_to = TRY(parse_events_to(text));
                      return done();
                  });
    return table;
}

} // namespace

const OptionTable<std::optional<FeedArguments>>& feed_options(FeedUse use)
{
    // Each table is built once, on the first call, and kept for the rest of the run.
    static const OptionTable<FeedValues> read_first = make_feed_options(FeedUse::ReadFirst);
    static const OptionTable<FeedValues> live = make_feed_options(FeedUse::Live);
    return use == FeedUse::Live ? live : read_first;
}

const OptionTable<std::vector<TokenSetting>>& settings_options()
{
    static const OptionTable<std::vector<TokenSetting>> table =
        OptionTable<std::vector<TokenSetting>>()
            .add({"set", "TOKEN=VALUE", "a token's value from frame 0 on, by number or by name (`panelhost tokens`)",
                   Need::Repeated},
                  [](std::vector<TokenSetting>& settings, const std::string& text, const std::string& what) -> Status {
                      // Settings keep their command-line order and are applied in that order, so a
                      // later --set of the same token wins.
                      settings.push_back(TRY(parse_token_setting(text, what)));
                      return done();
                  });
    return table;
}

Result<std::unique_ptr<LiveFeed>> open_live_feed(const FeedArguments& arguments)
{
    // The sender opens first. If reading the map or opening the feed then fails, TRY returns and
    // the unique_ptr closes the sender.
    std::unique_ptr<DatagramSender> events_to;
    if (arguments.events_to) {
        events_to = TRY(open_sender(*arguments.events_to));
    }
    LiveFeedOptions options;
    if (arguments.map)
        options.map = std::make_shared<const FlightGearMap>(TRY(FlightGearMap::read(*arguments.map)));
    // Without --feed-timeout, standard input gets 0 (no timeout) and other sources get
    // default_feed_timeout.
    const double timeout = arguments.timeout.value_or(
        arguments.source.kind == FeedSource::Kind::StandardInput ? 0.0 : default_feed_timeout);
    // options.timeout stays unset when the timeout is zero, which is how never reaches the feed.
    if (timeout > 0.0)
        options.timeout = timeout;
    auto feed = TRY(open_feed(arguments.source, arguments.options));
    if (arguments.source.kind == FeedSource::Kind::Udp)
        say("feed listening on " + feed->name());
    return std::make_unique<LiveFeed>(std::move(feed), arguments.source.format, std::move(events_to),
                                      [](const std::string& message) { say(message); }, std::move(options));
}

Result<std::unique_ptr<LiveFeed>> add_feed_to_scenario(const FeedArguments& arguments, const PanelHost& host,
                                                       Scenario& scenario)
{
    // A timed feed goes back to the caller, who plays it frame by frame through play_timed_feed.
    auto live = TRY(open_live_feed(arguments));
    live->attach(host);
    if (live->feed().timed())
        return live;
    // An untimed UDP feed is read now, before any frame, until an empty datagram or the
    // --feed-seconds bound.
    if (arguments.source.kind == FeedSource::Kind::Udp)
        say("reading the feed until an empty datagram comes" +
            (arguments.seconds ? " or " + format_number(*arguments.seconds) + " s have passed" : std::string()));
    // The map is read again here for the decoder, apart from the copy that open_live_feed gave the
    // LiveFeed.
    std::optional<FlightGearMap> map;
    if (arguments.map)
        map = TRY(FlightGearMap::read(*arguments.map));
    auto decoder = make_feed_decoder(arguments.source.format, host, live->reports(), map ? &*map : nullptr);
    auto actions = TRY(read_feed_for_frame_zero(live->feed(), *decoder, live->reports(), arguments.seconds));
    // Every action read lands at frame 0 of the scenario, under the name "feed".
    add_at_frame_zero(scenario, std::move(actions), "feed");
    // The empty pointer tells callers that no timed feed is left to play; they test it before
    // using last_frame.
    return std::unique_ptr<LiveFeed>{};
}

std::vector<Command> core_commands()
{
    return {trace_command, inspect_command, tokens_command, flightgear_protocol_command};
}
