// The options the drawing commands share, and what they open from them.
#include "drawing_options.h"

#include <filesystem>
#include <system_error>

#include "input_limits.h"
#include "panel_renderer.h"
#include "printable.h"

// Largest picture side the commands make, in pixels.
constexpr int32_t max_picture_side = 16384;

// The exit status and message for a picture too large to make, or nothing. A scale
// the user gave is blamed as a usage error; without one the panel file is.
std::optional<int> refuse_large_picture(const Command& command, const std::string& panel_file, PixelSize panel,
                                        const std::optional<std::string>& scale_text, double scale)
{
    const PixelSize size = scaled_size(panel, scale);
    if (size.width <= max_picture_side && size.height <= max_picture_side)
        return std::nullopt;
    const std::string panel_size = std::to_string(panel.width) + " x " + std::to_string(panel.height);
    const std::string bound = "larger than " + std::to_string(max_picture_side) + " pixels each way";
    if (!scale_text)
        return fail(panel_file + ": the panel is " + panel_size + " pixels (to the far corner of its farthest window), " + bound);
    return usage_error(command, "--scale " + *scale_text + " makes the " + panel_size + "-pixel panel " +
                                    std::to_string(size.width) + " x " + std::to_string(size.height) + ", " + bound);
}

// An output file must have the extension and a folder to land in.
std::optional<std::string> check_output(const std::string& out, const std::string& extension, const std::string& what)
{
    const std::filesystem::path path(out);
    if (path.extension() != extension)
        return what + " '" + out + "' does not end in " + extension;
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return what + " '" + out + "': no folder " + folder.string();
    return std::nullopt;
}

// Tells where a picture went, on standard error so that standard output stays the
// command's own.
void say_written(const std::string& out, const std::string& what)
{
    say("wrote " + out + " (" + what + ")");
}

Result<std::unique_ptr<Panel>> open_panel(const std::string& file)
{
    return Panel::load(TRY(load_panel_config(file, executable_dir())), warn);
}

Result<Scenario> open_scenario(const std::optional<std::string>& file)
{
    if (!file)
        return Scenario{};
    return load_scenario(*file);
}

const OptionTable<PanelFiles>& panel_file_options()
{
    static const OptionTable<PanelFiles> table =
        OptionTable<PanelFiles>()
            .add({"panel", "FILE", "the panel file", Need::Required}, text(&PanelFiles::panel))
            .add({"scenario", "FILE", "the scenario the panel runs through, from frame 0"},
                 text(&PanelFiles::scenario));
    return table;
}

const OptionTable<std::optional<int64_t>>& moment_options()
{
    using Frame = std::optional<int64_t>;
    // One of the three: a later one finds the frame set by one before.
    auto one_moment = [](const Frame& frame) -> Status {
        if (frame)
            return Error{"give one of --at, --frame and --frames"};
        return done();
    };
    static const OptionTable<Frame> table =
        OptionTable<Frame>()
            .add({"at", "SECONDS", "the moment, in seconds at 18 frames a second (or --frame, or --frames)"},
                 [one_moment](Frame& frame, const std::string& text, const std::string& what) -> Status {
                     TRY(one_moment(frame));
                     frame = TRY(parse_seconds_as_frame(text, what));
                     return done();
                 })
            .add({"frame", "N", "the moment as a frame number"},
                 [one_moment](Frame& frame, const std::string& text, const std::string& what) -> Status {
                     TRY(one_moment(frame));
                     frame = TRY(parse_whole(text, what, 0, max_frame));
                     return done();
                 })
            // --frames counts frames, as trace takes it: the last one is COUNT - 1.
            .add({"frames", "COUNT", "the moment as a count of frames: frame COUNT - 1"},
                 [one_moment](Frame& frame, const std::string& text, const std::string& what) -> Status {
                     TRY(one_moment(frame));
                     frame = TRY(parse_whole(text, what, 1, max_frame)) - 1;
                     return done();
                 });
    return table;
}

const OptionTable<LivePanelValues>& live_panel_options()
{
    static const OptionTable<LivePanelValues> table =
        OptionTable<LivePanelValues>()
            .add(&LivePanelValues::files, panel_file_options())
            .add(&LivePanelValues::frame, moment_options())
            .add(&LivePanelValues::settings, settings_options())
            .add(&LivePanelValues::feed, feed_options(FeedUse::Live));
    return table;
}

Result<LivePanelStart> start_live_panel(const LivePanelValues& values)
{
    auto scenario = TRY(open_scenario(values.files.scenario));
    PanelOpener open = [&values]() -> Result<std::unique_ptr<Panel>> {
        auto panel = TRY(open_panel(values.files.panel));
        for (const TokenSetting& setting : values.settings)
            panel->host().vars().set(setting.token->number, setting.value);
        return panel;
    };
    auto checked = TRY(open());
    return LivePanelStart{std::move(scenario), std::move(open), checked->size()};
}

Result<std::unique_ptr<LiveFeed>> open_feed_given(const std::optional<FeedArguments>& feed)
{
    if (!feed)
        return std::unique_ptr<LiveFeed>{};
    return open_live_feed(*feed);
}
