// Fuzzing the record reader: any bytes as a recorded feed, opened (checked whole) and,
// when taken, replayed through the live feed a bounded amount at a time to its end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "feed.h"
#include "feed_record.h"
#include "input_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The record is a file in memory, opened by its path as a user's file is.
    const int fd = memfd_create("record", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        __builtin_trap();
    auto replay = open_replay("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (!replay)
        return 0;
    static PanelHost host;
    LiveFeed live(std::move(replay.value()), FeedSource::Format::Text, nullptr, [](const std::string&) {});
    live.attach(host);
    const int64_t last = live.last_frame();
    if (last < 0 || last > max_frame)
        __builtin_trap();
    // Half way, then everything: each read gives at most the bound, and the reads end.
    int64_t lines = 0;
    for (const int64_t frame : {last / 2, last}) {
        while (true) {
            std::vector<ScenarioAction> actions;
            if (!live.read(frame, actions).ok())
                return 0;
            if (actions.size() > LiveFeed::max_pending_actions || live.lines_read() < lines)
                __builtin_trap();
            lines = live.lines_read();
            if (!live.more_due())
                break;
        }
    }
    if (!live.feed().ended())
        __builtin_trap();
    return 0;
}
