// Fuzzing the feed's line reader: bytes cut into reads at places the input chooses,
// split into lines, decoded as our action lines and as FlightGear lines, kept as a
// run's frame-0 actions, and written to a record and read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feed.h"
#include "feed_record.h"
#include "flightgear_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets where the reads are cut.
    const size_t step = 1 + data[0] % 61;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    static PanelHost host;
    FeedReports reports([](const std::string&) {});
    TextDecoder text(host, reports);
    FlightGearDecoder flightgear(FlightGearMap::builtin(), reports);
    FrameZeroActions kept(reports);
    LineSplitter split;
    std::vector<FeedLine> lines;
    std::vector<ScenarioAction> actions;
    for (size_t at = 0; at <= bytes.size(); at += step) {
        lines.clear();
        if (at < bytes.size())
            split.add(bytes.substr(at, step), lines);
        else
            split.finish(lines);
        for (const FeedLine& line : lines) {
            // A line is cut to its bound and never holds its end.
            if (line.text.size() > max_feed_line || line.text.find('\n') != std::string::npos)
                __builtin_trap();
            actions.clear();
            text.decode(line, actions);
            flightgear.decode(line, actions);
            for (ScenarioAction& action : actions) {
                if (action.kind == ScenarioAction::Kind::Click && action.hold_frames > max_feed_hold_frames)
                    __builtin_trap();
                kept.add(std::move(action));
            }
        }
    }
    const auto frame_zero = kept.actions();
    if (frame_zero.size() > 2 * token_catalogue().size() + FrameZeroActions::max_clicks + FrameZeroActions::max_failure_keys)
        __builtin_trap();

    // A record line gives back the datagram it holds, whatever its bytes.
    const std::string line = feed_record_line(static_cast<double>(data[0]) / 7.0, bytes);
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1)
        __builtin_trap();
    auto back = parse_feed_record_line(std::string_view(line).substr(0, line.size() - 1));
    if (!back || back->second != bytes)
        __builtin_trap();
    // And a line of any bytes is read or refused, never more.
    (void)parse_feed_record_line(bytes);
    return 0;
}
