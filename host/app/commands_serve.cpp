// panelhost serve: the panel live in browsers.

#include "command_line.h"
#include "commands.h"
#include "drawing_options.h"
#include "panel_server.h"

namespace {

int run_serve(const std::vector<std::string>& args);

struct ServeValues {
    LivePanelValues live;
    NetAddress listen = default_listen_address();
};

const OptionTable<ServeValues>& serve_options()
{
    static const OptionTable<ServeValues> table =
        OptionTable<ServeValues>()
            .add(&ServeValues::live, live_panel_options())
            .add({"listen", "ADDRESS:PORT",
                  "where to serve (default 127.0.0.1:8018; port 0 takes a free one): this machine's network "
                  "address lets a tablet in the same network in"},
                 [](ServeValues& values, const std::string& text, const std::string& what) -> Status {
                     values.listen = TRY(parse_net_address(text, AddressUse::Listen, what + " '" + text + "'"));
                     return done();
                 });
    return table;
}

const Command command = {
    "serve",
    "Runs the panel live at 18 frames a second, as window does, and serves it to web browsers: each page shows the "
    "panel scaled to its window, gets what changed every frame, and presses, holds and wheel-turns knobs with the "
    "mouse or a finger. The page's address, with its access token, is printed once on standard error; requests "
    "without the token are refused. Key events the gauges send are printed as JSON lines. Ctrl-C stops it.",
    [] { return serve_options().help(); },
    run_serve,
};

int run_serve(const std::vector<std::string>& args)
{
    auto options = serve_options().read(args);
    if (!options)
        return usage_error(command, options.error().message);
    ServeOptions serve;
    serve.title = options->live.files.panel;
    serve.listen = options->listen;
    serve.run.start_frame = options->live.frame.value_or(0);

    auto live = start_live_panel(options->live);
    if (!live)
        return fail(live.error().message);
    auto feed = open_feed_given(options->live.feed);
    if (!feed)
        return fail(feed.error().message);
    if (Status served = run_panel_server(live->open, live->scenario, feed->get(), serve); !served)
        return fail(served.error().message);
    return 0;
}

} // namespace

Command serve_command()
{
    return command;
}
