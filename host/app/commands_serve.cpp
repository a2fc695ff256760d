// panelhost serve: the panel live in browsers.

#include "command_line.h"
#include "commands.h"
#include "drawing_options.h"
#include "panel_server.h"

namespace {

int run_serve(const std::vector<std::string>& args);

const Command command = {
    "serve",
    "panelhost serve --panel FILE [--scenario FILE] [--at SECONDS | --frame N | --frames COUNT] [--set TOKEN=VALUE]... "
    "[--feed SOURCE [--record FILE] [--events-to udp:ADDRESS:PORT]] [--listen ADDRESS:PORT]",
    "Runs the panel live at 18 frames a second, as window does, and serves it to web browsers at "
    "http://ADDRESS:PORT/ (default 127.0.0.1:8018; port 0 takes a free one): each page shows the panel "
    "scaled to its window, gets what changed every frame, and presses, holds and wheel-turns knobs with the "
    "mouse or a finger. The page's address, with its access token, is printed once on standard error; "
    "requests without the token are refused. --listen on this machine's network address lets a tablet in "
    "the same network in. --feed applies actions without their time as they arrive, as in window; key events "
    "the gauges send are printed as JSON lines (and sent to --events-to, else back to the feed). Ctrl-C stops it.",
    run_serve,
};

int run_serve(const std::vector<std::string>& args)
{
    auto options = parse_options(args, {{"panel", true, false},
                                        {"scenario", true, false},
                                        {"at", true, false},
                                        {"frame", true, false},
                                        {"frames", true, false},
                                        {"set", true, true},
                                        {"feed", true, false},
                                        {"record", true, false},
                                        {"events-to", true, false},
                                        {"listen", true, false}});
    if (!options)
        return usage_error(command, options.error().message);
    if (!options->positional.empty())
        return usage_error(command, "unexpected argument '" + options->positional.front() + "'");
    const auto panel_file = options->get("panel");
    if (!panel_file)
        return usage_error(command, "--panel FILE is required");
    ServeOptions serve;
    serve.title = *panel_file;
    if (const auto listen = options->get("listen")) {
        auto parsed = parse_net_address(*listen, AddressUse::Listen, "--listen '" + *listen + "'");
        if (!parsed)
            return usage_error(command, parsed.error().message);
        serve.listen = parsed.value();
    }
    auto settings = settings_option(*options);
    if (!settings)
        return usage_error(command, settings.error().message);
    auto frame = frame_option(*options);
    if (!frame)
        return usage_error(command, frame.error().message);
    serve.run.start_frame = frame->value_or(0);
    auto feed_source = feed_arguments(*options);
    if (!feed_source)
        return usage_error(command, feed_source.error().message);

    auto scenario = open_scenario(options->get("scenario"));
    if (!scenario)
        return fail(scenario.error().message);
    const PanelOpener open = [&]() -> Result<std::unique_ptr<Panel>> {
        auto panel = open_panel(*panel_file);
        if (!panel)
            return panel.error();
        for (const TokenSetting& setting : settings.value())
            panel.value()->host().vars().set(setting.token->number, setting.value);
        return panel;
    };
    // The panel opens once here so that its errors come before anything listens.
    auto checked = open();
    if (!checked)
        return fail(checked.error().message);
    checked.value().reset();
    std::unique_ptr<LiveFeed> feed;
    if (feed_source.value()) {
        auto opened = open_live_feed(**feed_source);
        if (!opened)
            return fail(opened.error().message);
        feed = std::move(opened.value());
    }
    if (Status served = run_panel_server(open, scenario.value(), feed.get(), serve); !served)
        return fail(served.error().message);
    return 0;
}

} // namespace

Command serve_command()
{
    return command;
}
