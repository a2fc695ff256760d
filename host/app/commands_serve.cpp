// panelhost serve: the panel live in browsers.

#include "access_token.h"
#include "command_line.h"
#include "commands.h"
#include "drawing_options.h"
#include "panel_server.h"

namespace {

// Declared ahead of its definition because the command table below names it, while the body needs
// that table for usage errors.
int run_serve(const std::vector<std::string>& args);

// Parsed serve options: live takes the live-panel options, listen starts at the default address,
// window stays empty without --window, and an empty qr means no QR file is written.
struct ServeValues {
    LivePanelValues live;
    NetAddress listen = default_listen_address();
    std::optional<int> window;
    bool new_token = false;
    std::string qr;
};

const OptionTable<ServeValues>& serve_options()
{
    // Built once on first call, so help and read use the same table.
    static const OptionTable<ServeValues> table =
        OptionTable<ServeValues>()
            .add(&ServeValues::live, live_panel_options())
            .add({"listen", "ADDRESS:PORT",
                  "where to serve (default 127.0.0.1:8018; port 0 takes a free one): this machine's network "
                  "address lets a tablet in the same network in"},
                 [](ServeValues& values, const std::string& text, const std::string& what) -> Status {
                     // TRY hands a parse error straight back, worded with the option name and the
                     // text given.
                     values.listen = TRY(parse_net_address(text, AddressUse::Listen, what + " '" + text + "'"));
                     return done();
                 })
            .add({"window", "NN",
                  "pages show [WindowNN] of the panel file unless their address (?window=NN) or their own "
                  "choice names another"},
                 [](ServeValues& values, const std::string& text, const std::string& what) -> Status {
                     // Accepts 0 to 999; for example 7 later matches the [Window07] section.
                     values.window = static_cast<int>(TRY(parse_whole(text, what, 0, 999)));
                     return done();
                 })
            .add({"new-token", "",
                  "replace the access token kept for every serve (the old links stop working)"},
                 flag(&ServeValues::new_token))
            .add({"qr", "FILE.png", "also write the page's address as a QR code"}, output_file(&ServeValues::qr, ".png"));
    return table;
}

const Command command = {
    "serve",
    "Runs the panel live at 18 frames a second, as window does, and serves it to web browsers: each page draws the "
    "panel itself at its screen's own pixels from the modules' bitmaps and fonts, fetched once, and gets what moved "
    "every frame; a finger or the mouse presses, holds and wheel-turns knobs. The page's address, with its access "
    "token, is printed once on standard error (with a QR code of it on a terminal); requests without the token are "
    "refused. The token is kept in $XDG_CONFIG_HOME/panelhost (else ~/.config/panelhost), so every serve takes the "
    "same links. Key events the gauges send are printed as JSON lines. Ctrl-C stops it.",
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
    // Without a starting frame the run begins at frame 0.
    serve.run.start_frame = options->live.frame.value_or(0);
    serve.window = options->window;
    if (!options->qr.empty())
        serve.qr = options->qr;

    auto live = start_live_panel(options->live);
    if (!live)
        return fail(live.error().message);
    // Checks the chosen window before serving; for example --window 3 on a panel without
    // [Window03] fails with "<panel>: no [Window03] section for --window".
    if (serve.window) {
        bool found = false;
        auto panel = live->open();
        if (!panel)
            return fail(panel.error().message);
        // found stays true once any window matches; the loop does not stop early.
        for (const PanelWindow& window : panel.value()->config().windows)
            found = found || window_number(window) == *serve.window;
        if (!found) {
            // 16 bytes hold the longest name, "[Window999]", with its terminator.
            char name[16];
            std::snprintf(name, sizeof name, "[Window%02d]", *serve.window);
            return fail(options->live.files.panel + ": no " + name + " section for --window");
        }
    }
    const auto folder = settings_folder();
    // With no settings folder a fresh token is made for this run only, so --new-token changes
    // nothing there.
    auto token = folder ? kept_access_token(*folder, options->new_token) : make_access_token();
    if (!token)
        return fail(token.error().message);
    // The warning comes after the token is made, so a failure to make one is reported first.
    if (!folder)
        std::fputs("panelhost: neither XDG_CONFIG_HOME nor HOME names a folder: the access token lasts this run only\n",
                   stderr);
    serve.token = token.value();
    auto feed = open_feed_given(options->live.feed);
    if (!feed)
        return fail(feed.error().message);
    // The panel opener, scenario, feed and options go to the server together; any failure it
    // returns becomes the exit status through fail.
    if (Status served = run_panel_server(live->open, live->scenario, feed->get(), serve); !served)
        return fail(served.error().message);
    return 0;
}

} // namespace

// Hands out the serve command for the command list.
Command serve_command()
{
    return command;
}
