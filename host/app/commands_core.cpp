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
#include "inspect.h"
#include "input_limits.h"
#include "json.h"
#include "number_text.h"
#include "panel.h"
#include "runner.h"
#include "scenario.h"
#include "trace.h"

namespace {

int run_trace(const std::vector<std::string>& args);
int run_inspect(const std::vector<std::string>& args);
int run_tokens(const std::vector<std::string>& args);

const Command trace_command = {
    "trace",
    "panelhost trace (--gauge MODULE!GAUGE [--gauge MODULE!GAUGE]... [--modules DIR] [--key-delay N|never] [--named NAME]... "
    "| --panel FILE [--gauge KEY|GAUGE]...) [--scenario FILE] [--set TOKEN=VALUE]... [--frames COUNT | --frame N] [--feed SOURCE [--feed-seconds N] [--record FILE]]",
    "Runs gauges without drawing and prints one JSON object per gauge per frame: --frames COUNT frames, or frames "
    "0..N with --frame N (by default the scenario's, or one frame). A panel file gives the gauges, "
    "their module folder, the named variables and the key delay; --gauge then traces only the placements "
    "it names, by panel key (gauge02) or gauge name. Each object names its placement: the panel key, or "
    "gauge00, gauge01 ... in the order of --gauge. --feed (-, udp:ADDRESS:PORT, "
    "flightgear:udp:ADDRESS:PORT, [flightgear:]replay:FILE) reads actions without their time to the feed's end "
    "(an empty datagram, or --feed-seconds) and applies them at frame 0; a replay applies each at the frame it "
    "arrived in. --record writes a UDP feed's datagrams with their times to FILE.",
    run_trace,
};

const Command inspect_command = {
    "inspect",
    "panelhost inspect MODULE.gau|MODULE [--json]",
    "Installs each gauge of a module and describes its records and bitmaps.",
    run_inspect,
};

const Command tokens_command = {
    "tokens",
    "panelhost tokens",
    "Lists the simulation variables (tokens) the host keeps: number, name, type, the value it starts at, and unit.",
    run_tokens,
};

int run_trace(const std::vector<std::string>& args)
{
    auto options = parse_options(args, {{"gauge", true, true},
                                        {"panel", true, false},
                                        {"modules", true, false},
                                        {"scenario", true, false},
                                        {"set", true, true},
                                        {"frames", true, false},
                                        {"frame", true, false},
                                        {"key-delay", true, false},
                                        {"named", true, true},
                                        {"feed", true, false},
                                        {"feed-seconds", true, false},
                                        {"record", true, false}});
    if (!options)
        return usage_error(trace_command, options.error().message);
    if (!options->positional.empty())
        return usage_error(trace_command, "unexpected argument '" + options->positional.front() + "'");
    const auto gauges = options->all("gauge");
    const auto panel_file = options->get("panel");
    if (panel_file) {
        for (const char* set_by_panel : {"modules", "key-delay", "named"})
            if (options->has(set_by_panel))
                return usage_error(trace_command, "--" + std::string(set_by_panel) +
                                                      " goes without --panel (the panel file gives it)");
    } else if (gauges.empty()) {
        return usage_error(trace_command, "--gauge MODULE!GAUGE or --panel FILE is required");
    }
    for (const std::string& gauge : gauges) {
        const auto bang = gauge.find('!');
        if (!panel_file && (bang == std::string::npos || bang == 0 || bang + 1 == gauge.size() ||
                            gauge.find_first_of("/\\") < bang))
            return usage_error(trace_command, "--gauge '" + gauge + "' is not MODULE!GAUGE");
    }

    HostOptions host_options;
    if (const auto delay = options->get("key-delay")) {
        if (*delay == "never") {
            host_options.key_event_delay.reset();
        } else {
            auto frames = parse_whole(*delay, "--key-delay", 0, max_frame);
            if (!frames)
                return usage_error(trace_command, frames.error().message);
            host_options.key_event_delay = frames.value();
        }
    }
    std::vector<TokenSetting> settings;
    for (const std::string& text : options->all("set")) {
        auto setting = parse_token_setting(text, "--set");
        if (!setting)
            return usage_error(trace_command, setting.error().message);
        settings.push_back(setting.value());
    }
    auto feed_source = feed_arguments(*options);
    if (!feed_source)
        return usage_error(trace_command, feed_source.error().message);
    Scenario scenario;
    const auto scenario_file = options->get("scenario");
    if (scenario_file) {
        auto loaded = load_scenario(*scenario_file);
        if (!loaded)
            return fail(loaded.error().message);
        scenario = std::move(loaded.value());
    }
    // --frames counts frames; --frame names the last one, as render takes it.
    std::optional<int64_t> frames_given;
    if (options->has("frames") && options->has("frame"))
        return usage_error(trace_command, "give --frames (a count) or --frame (the last frame's number), not both");
    if (const auto text = options->get("frames")) {
        auto count = parse_whole(*text, "--frames", 0, max_frame);
        if (!count)
            return usage_error(trace_command, count.error().message);
        frames_given = count.value();
    }
    if (const auto text = options->get("frame")) {
        auto last = parse_whole(*text, "--frame", 0, max_frame - 1);
        if (!last)
            return usage_error(trace_command, last.error().message);
        frames_given = last.value() + 1;
    }

    // A panel owns its host; gauges named one by one get a host of their own.
    std::unique_ptr<Panel> panel;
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
        own_host = std::make_unique<PanelHost>(host_options);
    }
    PanelHost& host = panel ? panel->host() : *own_host;
    for (const TokenSetting& setting : settings)
        host.vars().set(setting.token->number, setting.value);
    if (!panel) {
        const std::filesystem::path modules = options->get("modules").value_or(executable_dir());
        for (const std::string& name : options->all("named"))
            host.register_named(name);
        for (const std::string& gauge : gauges) {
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
    if (feed_source.value()) {
        auto fed = add_feed_to_scenario(**feed_source, host, scenario);
        if (!fed)
            return fail(fed.error().message);
        timed_feed = std::move(fed.value());
    }
    const int64_t frames = frames_given.value_or(
        scenario_file || feed_source.value()
            ? std::max(scenario.last_frame(), timed_feed ? timed_feed->last_frame() : 0) + 1
            : 1);

    // Lines are gathered and written a block at a time.
    constexpr size_t output_block = 1 << 16;
    ScenarioPlayer player(host, scenario);
    if (timed_feed)
        play_timed_feed(player, *timed_feed);
    TraceWriter writer;
    std::string lines;
    lines.reserve(2 * output_block);
    Status ran = run_frames(host, &player, frames, [&](int64_t frame, Placement& placed) -> Status {
        if (!traced.empty() && traced.count(&placed) == 0)
            return done();
        writer.append_line(lines, frame, placed, host);
        if (lines.size() >= output_block) {
            std::fwrite(lines.data(), 1, lines.size(), stdout);
            lines.clear();
        }
        return done();
    });
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
    if (!ran)
        return fail(ran.error().message);
    return 0;
}

int run_inspect(const std::vector<std::string>& args)
{
    auto options = parse_options(args, {{"json", false, false}});
    if (!options)
        return usage_error(inspect_command, options.error().message);
    if (options->positional.size() != 1)
        return usage_error(inspect_command, "give exactly one module file");
    PanelHost host;
    auto module = host.load_module(module_file_argument(options->positional.front()));
    if (!module) {
        const std::string hint = gauge_not_module_hint(options->positional.front());
        return fail(hint.empty() ? module.error().message : hint);
    }
    auto text = inspect_module(host, *module.value(), options->has("json"));
    if (!text)
        return fail(text.error().message);
    std::fputs(text->c_str(), stdout);
    return 0;
}

int run_tokens(const std::vector<std::string>& args)
{
    if (!args.empty())
        return usage_error(tokens_command, "unexpected argument '" + args.front() + "'");
    std::printf("%5s  %-20s %-7s %-6s %s\n", "token", "name", "type", "starts", "unit");
    for (const TokenInfo& token : token_catalogue()) {
        std::printf("%5u  %-20s %-7s %-6g %s\n", token.number, std::string(token.name).c_str(),
                    token.type == TokenType::Int32 ? "int32" : "float64", token.start, std::string(token.unit).c_str());
    }
    return 0;
}

} // namespace

Result<std::optional<FeedArguments>> feed_arguments(const ParsedOptions& options)
{
    const auto source = options.get("feed");
    if (!source) {
        for (const char* needs_feed : {"feed-seconds", "record", "events-to"})
            if (options.has(needs_feed))
                return Error{std::string("--") + needs_feed + " needs --feed"};
        return std::optional<FeedArguments>{};
    }
    FeedArguments arguments;
    auto parsed = parse_feed_source(*source);
    if (!parsed)
        return parsed.error();
    arguments.source = parsed.value();
    if (const auto record = options.get("record")) {
        if (arguments.source.kind != FeedSource::Kind::Udp)
            return Error{"--record takes a UDP feed (udp: or flightgear:udp:)"};
        if (record->empty())
            return Error{"--record needs a file name"};
        arguments.options.record_path = *record;
    }
    if (const auto text = options.get("feed-seconds")) {
        double seconds = 0.0;
        if (!parse_number(*text, seconds) || !(seconds > 0.0) || seconds > 1e7)
            return Error{"--feed-seconds '" + *text + "' is not a number of seconds above 0"};
        if (arguments.source.kind == FeedSource::Kind::Replay)
            return Error{"--feed-seconds is for live feeds; a replay lasts as long as its record"};
        arguments.seconds = seconds;
    }
    if (const auto text = options.get("events-to")) {
        auto to = parse_events_to(*text);
        if (!to)
            return to.error();
        arguments.events_to = to.value();
    }
    return std::optional<FeedArguments>{std::move(arguments)};
}

Result<std::unique_ptr<LiveFeed>> open_live_feed(const FeedArguments& arguments)
{
    std::unique_ptr<DatagramSender> events_to;
    if (arguments.events_to) {
        auto sender = open_sender(*arguments.events_to);
        if (!sender)
            return sender.error();
        events_to = std::move(sender.value());
    }
    auto feed = open_feed(arguments.source, arguments.options);
    if (!feed)
        return feed.error();
    if (arguments.source.kind == FeedSource::Kind::Udp)
        std::fprintf(stderr, "panelhost: feed listening on %s\n", feed.value()->name().c_str());
    return std::make_unique<LiveFeed>(std::move(feed.value()), arguments.source.format, std::move(events_to),
                                      [](const std::string& message) {
                                          std::fprintf(stderr, "panelhost: %s\n", message.c_str());
                                      });
}

Result<std::unique_ptr<LiveFeed>> add_feed_to_scenario(const FeedArguments& arguments, const PanelHost& host,
                                                       Scenario& scenario)
{
    auto live = open_live_feed(arguments);
    if (!live)
        return live.error();
    live.value()->attach(host);
    if (live.value()->feed().timed())
        return live;
    if (arguments.source.kind == FeedSource::Kind::Udp)
        std::fprintf(stderr, "panelhost: reading the feed until an empty datagram comes%s\n",
                     arguments.seconds ? (" or " + format_number(*arguments.seconds) + " s have passed").c_str() : "");
    auto decoder = make_feed_decoder(arguments.source.format, host, live.value()->reports());
    auto actions = read_feed_for_frame_zero(live.value()->feed(), *decoder, live.value()->reports(), arguments.seconds);
    if (!actions)
        return actions.error();
    add_at_frame_zero(scenario, std::move(actions.value()), "feed");
    return std::unique_ptr<LiveFeed>{};
}

std::vector<Command> core_commands()
{
    return {trace_command, inspect_command, tokens_command};
}
