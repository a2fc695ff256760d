// Feeds in the Windows host, which has no window to run live: standard input read to
// its end. UDP feeds are for the native host.
#include <cstdio>

#include "feed.h"

namespace {

class StandardInputFeed final : public Feed {
public:
    Result<std::vector<FeedLine>> poll() override
    {
        return Error{"feed: this host reads standard input only to its end"};
    }

    Result<std::vector<FeedLine>> read_to_end() override
    {
        std::vector<FeedLine> lines;
        LineSplitter split;
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
            split.add(std::string_view(buffer, got), lines);
        if (std::ferror(stdin))
            return Error{"feed: cannot read standard input"};
        split.finish(lines);
        return lines;
    }

    void send_back(std::string_view) override {}
    std::string name() const override { return "standard input"; }
};

} // namespace

Result<std::unique_ptr<Feed>> open_feed(const FeedSource& source)
{
    if (source.kind == FeedSource::Kind::Udp)
        return Error{"feed: UDP feeds need the native host (this one reads '-', standard input)"};
    return std::unique_ptr<Feed>(std::make_unique<StandardInputFeed>());
}
