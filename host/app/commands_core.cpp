// panelhost trace and panelhost inspect: running and describing gauges without drawing.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "command_line.h"
#include "feed.h"
#include "commands.h"
#include "inspect.h"
#include "input_limits.h"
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
    "| --panel FILE) [--scenario FILE] [--set TOKEN=VALUE]... [--frames N] [--feed -|udp:ADDRESS:PORT]",
    "Runs gauges without drawing and prints one JSON object per gauge per frame. A panel file gives the gauges, "
    "their module folder, the named variables and the key delay. --feed reads actions without their time to "
    "the feed's end first and applies them at frame 0.",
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
                                        {"key-delay", true, false},
                                        {"named", true, true},
                                        {"feed", true, false}});
    if (!options)
        return usage_error(trace_command, options.error().message);
    if (!options->positional.empty())
        return usage_error(trace_command, "unexpected argument '" + options->positional.front() + "'");
    const auto gauges = options->all("gauge");
    const auto panel_file = options->get("panel");
    if (panel_file) {
        for (const char* set_by_panel : {"gauge", "modules", "key-delay", "named"})
            if (options->has(set_by_panel))
                return usage_error(trace_command, "--" + std::string(set_by_panel) +
                                                      " goes without --panel (the panel file gives it)");
    } else if (gauges.empty()) {
        return usage_error(trace_command, "--gauge MODULE!GAUGE or --panel FILE is required");
    }
    for (const std::string& gauge : gauges) {
        const auto bang = gauge.find('!');
        if (bang == std::string::npos || bang == 0 || bang + 1 == gauge.size() ||
            gauge.find_first_of("/\\") < bang)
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
    const auto feed_source = options->get("feed");
    if (feed_source) {
        if (auto parsed = parse_feed_source(*feed_source); !parsed)
            return usage_error(trace_command, parsed.error().message);
    }
    Scenario scenario;
    const auto scenario_file = options->get("scenario");
    if (scenario_file) {
        auto loaded = load_scenario(*scenario_file);
        if (!loaded)
            return fail(loaded.error().message);
        scenario = std::move(loaded.value());
    }
    std::optional<int64_t> frames_given;
    if (const auto text = options->get("frames")) {
        auto count = parse_whole(*text, "--frames", 0, max_frame);
        if (!count)
            return usage_error(trace_command, count.error().message);
        frames_given = count.value();
    }

    // A panel owns its host; gauges named one by one get a host of their own.
    std::unique_ptr<Panel> panel;
    std::unique_ptr<PanelHost> own_host;
    if (panel_file) {
        auto config = load_panel_config(*panel_file, executable_dir());
        if (!config)
            return fail(config.error().message);
        auto loaded = Panel::load(std::move(config.value()));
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

    if (feed_source) {
        if (Status fed = add_feed_to_scenario(*feed_source, host, scenario); !fed)
            return fail(fed.error().message);
    }
    const int64_t frames = frames_given.value_or(scenario_file || feed_source ? scenario.last_frame() + 1 : 1);

    // Lines are gathered and written a block at a time.
    constexpr size_t output_block = 1 << 16;
    ScenarioPlayer player(host, scenario);
    TraceWriter writer;
    std::string lines;
    lines.reserve(2 * output_block);
    Status ran = run_frames(host, &player, frames, [&](int64_t frame, Placement& placed) -> Status {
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
    if (!module)
        return fail(module.error().message);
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

Status add_feed_to_scenario(const std::string& source, const PanelHost& host, Scenario& scenario)
{
    auto parsed = parse_feed_source(source);
    if (!parsed)
        return parsed.error();
    auto feed = open_feed(parsed.value());
    if (!feed)
        return feed.error();
    if (parsed->kind == FeedSource::Kind::Udp)
        std::fprintf(stderr, "panelhost: feed listening on %s until an empty datagram\n", feed.value()->name().c_str());
    auto lines = feed.value()->read_to_end();
    if (!lines)
        return lines.error();
    FeedReader reader(host, [](const std::string& message) { std::fprintf(stderr, "panelhost: %s\n", message.c_str()); });
    add_at_frame_zero(scenario, reader.actions(lines.value()), "feed");
    return done();
}

std::vector<Command> core_commands()
{
    return {trace_command, inspect_command, tokens_command};
}
