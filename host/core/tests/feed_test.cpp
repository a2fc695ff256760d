#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "feed.h"

namespace {

TEST(Feed, SourcesAreStandardInputOrALocalUdpPort)
{
    const struct {
        const char* text;
        FeedSource::Kind kind;
        const char* address;
        uint16_t port;
    } good[] = {
        {"-", FeedSource::Kind::StandardInput, "", 0},
        {"udp:127.0.0.1:49001", FeedSource::Kind::Udp, "127.0.0.1", 49001},
        {"udp:localhost:0", FeedSource::Kind::Udp, "127.0.0.1", 0},
        {"udp:192.168.1.20:65535", FeedSource::Kind::Udp, "192.168.1.20", 65535},
        {"udp:[::1]:5000", FeedSource::Kind::Udp, "::1", 5000},
    };
    for (const auto& c : good) {
        auto source = parse_feed_source(c.text);
        ASSERT_TRUE(source.ok()) << c.text << ": " << source.error().message;
        EXPECT_EQ(source->kind, c.kind) << c.text;
        EXPECT_EQ(source->address, c.address) << c.text;
        EXPECT_EQ(source->port, c.port) << c.text;
    }

    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"stdin", "--feed 'stdin' is not '-' (standard input) or udp:ADDRESS:PORT"},
        {"udp:127.0.0.1", "--feed 'udp:127.0.0.1' needs a port: udp:ADDRESS:PORT"},
        {"udp:127.0.0.1:70000", "--feed 'udp:127.0.0.1:70000': port '70000' is not a number from 0 to 65535"},
        {"udp:127.0.0.1:-1", "--feed 'udp:127.0.0.1:-1': port '-1' is not a number from 0 to 65535"},
        {"udp:0.0.0.0:5000", "--feed 'udp:0.0.0.0:5000': 0.0.0.0 is not an address of this machine (give a "
                             "loopback or local address, e.g. 127.0.0.1)"},
        {"udp:239.1.1.1:5000", "--feed 'udp:239.1.1.1:5000': 239.1.1.1 is not an address of this machine (give a "
                               "loopback or local address, e.g. 127.0.0.1)"},
        {"udp:[::]:5000", "--feed 'udp:[::]:5000': :: is not an address of this machine (give a loopback or "
                          "local address, e.g. [::1])"},
        {"udp:example.com:5000", "--feed 'udp:example.com:5000': 'example.com' is not a numeric address (IPv4, "
                                 "[IPv6]) or localhost"},
    };
    for (const auto& c : bad) {
        auto source = parse_feed_source(c.text);
        ASSERT_FALSE(source.ok()) << c.text;
        EXPECT_EQ(source.error().message, c.message);
    }
}

TEST(Feed, LinesSplitAcrossReadsAndLongLinesAreMarked)
{
    LineSplitter split;
    std::vector<FeedLine> lines;
    split.add("set 65=1\r\nfail", lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "set 65=1");
    split.add(" 20\n\n", lines);
    split.add(std::string(max_feed_line + 10, 'x') + "\nrepair 20", lines);
    split.finish(lines);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].text, "fail 20");
    EXPECT_EQ(lines[2].text, "");
    EXPECT_TRUE(lines[3].too_long);
    EXPECT_EQ(lines[3].text.size(), max_feed_line);
    EXPECT_FALSE(lines[4].too_long);
    EXPECT_EQ(lines[4].text, "repair 20");
}

TEST(Feed, BadLinesAreReportedWithTheirTextAndSkipped)
{
    PanelHost host;
    auto module = host.load_module(NATIVE_TEST_MODULE);
    ASSERT_TRUE(module.ok()) << module.error().message;
    ASSERT_TRUE(host.place(*module.value(), "test_alpha").ok());
    std::vector<std::string> reports;
    FeedReader reader(host, [&](const std::string& message) { reports.push_back(message); });
    const auto actions = reader.actions({{"set 65=1"},
                                         {"sett 65=1"},
                                         {"# nothing"},
                                         {"click test_alpha 5 3"},
                                         {"click nowhere 5 3"},
                                         {std::string(max_feed_line, 'x'), true},
                                         {"fail 20"}});
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].kind, ScenarioAction::Kind::Set);
    EXPECT_EQ(actions[1].kind, ScenarioAction::Kind::Click);
    EXPECT_EQ(actions[2].kind, ScenarioAction::Kind::Fail);
    const std::vector<std::string> expected = {
        "feed line 2: unknown action 'sett' (expected set, ramp, click, fail or repair); skipped 'sett 65=1'",
        "feed line 5: no gauge 'nowhere' is placed; skipped 'click nowhere 5 3'",
        "feed line 6: longer than 4096 characters; skipped",
    };
    EXPECT_EQ(reports, expected);
}

// A client socket on loopback, as a simulator bridge would use.
class Client {
public:
    Client() : m_socket(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~Client() { ::close(m_socket); }

    void send(const std::string& to_name, std::string_view text)
    {
        const uint16_t port = static_cast<uint16_t>(std::stoi(to_name.substr(to_name.rfind(':') + 1)));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::sendto(m_socket, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(text.size()));
    }

    // One datagram, waiting at most five seconds; empty if none came.
    std::string receive()
    {
        pollfd wanted{m_socket, POLLIN, 0};
        if (::poll(&wanted, 1, 5000) != 1)
            return "";
        char buffer[2048];
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
    }

private:
    int m_socket;
};

// Lines polled until `count` have come, for at most five seconds.
std::vector<FeedLine> poll_for(Feed& feed, size_t count)
{
    std::vector<FeedLine> lines;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (lines.size() < count && std::chrono::steady_clock::now() < give_up) {
        auto more = feed.poll();
        if (!more)
            break;
        lines.insert(lines.end(), more->begin(), more->end());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return lines;
}

TEST(Feed, UdpTakesDatagramsAndAnswersTheLastSender)
{
    auto source = parse_feed_source("udp:127.0.0.1:0");
    ASSERT_TRUE(source.ok());
    auto feed = open_feed(source.value());
    ASSERT_TRUE(feed.ok()) << feed.error().message;
    const std::string name = feed.value()->name();
    ASSERT_EQ(name.rfind("udp:127.0.0.1:", 0), 0u) << name;
    EXPECT_NE(name, "udp:127.0.0.1:0");

    auto nothing = feed.value()->poll();
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(nothing->empty());

    Client first;
    Client second;
    first.send(name, "set 65=1");
    second.send(name, "fail 20\nrepair 20\n");
    const auto lines = poll_for(*feed.value(), 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "set 65=1");
    EXPECT_EQ(lines[1].text, "fail 20");
    EXPECT_EQ(lines[2].text, "repair 20");

    feed.value()->send_back("{\"event\":65717}");
    EXPECT_EQ(second.receive(), "{\"event\":65717}");

    // Read to its end: up to an empty datagram.
    first.send(name, "set 65=2");
    first.send(name, "");
    auto rest = feed.value()->read_to_end();
    ASSERT_TRUE(rest.ok());
    ASSERT_EQ(rest->size(), 1u);
    EXPECT_EQ(rest->at(0).text, "set 65=2");
}

TEST(Feed, AnAddressNotOfThisMachineIsRefusedWhenBound)
{
    // 192.0.2.0/24 is reserved for documentation: never a local address.
    auto source = parse_feed_source("udp:192.0.2.1:5000");
    ASSERT_TRUE(source.ok());
    auto feed = open_feed(source.value());
    ASSERT_FALSE(feed.ok());
    EXPECT_EQ(feed.error().message.rfind("feed udp:192.0.2.1:5000: cannot listen there: ", 0), 0u)
        << feed.error().message;
}

TEST(Feed, KeyEventsAreJsonLines)
{
    EXPECT_EQ(key_event_json(12, "cdiva_nb", KeyEvent{65717, -3}),
              "{\"frame\":12,\"gauge\":\"cdiva_nb\",\"event\":65717,\"value\":-3}");
}

} // namespace
