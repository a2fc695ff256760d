// Feeds in the Windows host, which has no window to run live: standard input and
// recorded feeds, read to their end. UDP feeds are for the native host.
#include <cstdio>

#include "feed.h"
#include "feed_record.h"

namespace {

// Reads standard input in chunks and hands them to a LineSplitter, which builds the feed's lines;
// once a read comes back short and without an error, the feed is marked ended.
class StandardInputFeed final : public Feed {
public:
    Status poll(std::vector<FeedLine>& lines) override
    {
        char buffer[16384];
        // fread returns fewer bytes than asked only at end of input or on an error, so a short
        // count ends the feed; a full buffer means more may follow on the next poll.
        const size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        if (got > 0)
            m_lines.add(std::string_view(buffer, got), lines);
        if (got < sizeof buffer) {
            if (std::ferror(stdin))
                return Error{"feed: cannot read standard input"};
            m_ended = true;
            // finish is reached once, after the last add, when the input has ended.
            m_lines.finish(lines);
        }
        return done();
    }

    // wait returns at once: the next poll does the blocking read itself, so there is nothing to
    // wait for.
    void wait(int) override {}
    bool ended() const override { return m_ended; }
    void send_back(std::string_view) override {}
    std::string name() const override { return "standard input"; }

private:
    LineSplitter m_lines;
    bool m_ended = false;
};

} // namespace

// This host reads no UDP, so it has no local addresses to offer, and parse_net_address and
// local_interface reject every address.
std::vector<LocalAddress> local_addresses()
{
    return {};
}

Result<NetAddress> parse_net_address(std::string_view, AddressUse, const std::string& what,
                                     std::span<const LocalAddress>)
{
    return Error{what + ": UDP needs the native host (this one reads '-', standard input, and replay:FILE)"};
}

Result<uint32_t> local_interface(std::string_view, const std::string& what)
{
    return Error{what + ": multicast feeds need the native host"};
}

// Replay sources go to open_replay and UDP sources are refused; any other kind reads standard
// input.
Result<std::unique_ptr<Feed>> open_feed(const FeedSource& source, const FeedOptions&)
{
    if (source.kind == FeedSource::Kind::Replay)
        return open_replay(source.path);
    if (source.kind == FeedSource::Kind::Udp)
        return Error{"feed: UDP feeds need the native host (this one reads '-', standard input)"};
    return std::unique_ptr<Feed>(std::make_unique<StandardInputFeed>());
}

Result<std::unique_ptr<DatagramSender>> open_sender(const NetAddress&)
{
    return Error{"--events-to: UDP needs the native host"};
}
