/*
 * Checks the live feed from end to end: how --feed and --events-to texts and their addresses are
 * parsed, how feed lines are split and decoded into scenario actions, the limits on reports and on
 * queued work, the built-in FlightGear map, feed records and their replay, and key events sent
 * back over UDP. Several tests use real loopback sockets through Client, and poll_for gives up
 * after five seconds, so a broken feed fails after a bounded wait instead of hanging. Module paths
 * come from NATIVE_TEST_MODULE and NATIVE_DIST_DIR, and written files go under TEST_WORK_DIR.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "feed.h"
#include "feed_record.h"
#include "flightgear_map.h"
#include "runner.h"

namespace fs = std::filesystem;

namespace {

// Only the bytes are set; version and scope keep NetAddress's defaults, and one_card's IPv6
// address sets version 6 itself.
NetAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    NetAddress address;
    address.bytes = {a, b, c, d};
    return address;
}

// Addresses of a machine with one network card: 192.168.1.20/24 and fe80::1.
std::vector<LocalAddress> one_card()
{
    NetAddress link_local;
    link_local.version = 6;
    link_local.bytes = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The scope is passed on when parsing [fe80::1], as checked after the address table.
    link_local.scope = 3; // the card's interface index
    return {{v4(127, 0, 0, 1), std::nullopt},
            {v4(192, 168, 1, 20), v4(192, 168, 1, 255)},
            {link_local, std::nullopt}};
}

TEST(Feed, SourcesAreStandardInputALocalUdpPortOrARecord)
{
    // Accepted texts, each with the kind, the format and the address or path that parsing should
    // give.
    const struct {
        const char* text;
        FeedSource::Kind kind;
        FeedSource::Format format;
        const char* where; // address or path
    } good[] = {
        {"-", FeedSource::Kind::StandardInput, FeedSource::Format::Text, ""},
        {"udp:127.0.0.1:49001", FeedSource::Kind::Udp, FeedSource::Format::Text, "127.0.0.1:49001"},
        {"udp:localhost:0", FeedSource::Kind::Udp, FeedSource::Format::Text, "127.0.0.1:0"},
        {"udp:127.3.4.5:7", FeedSource::Kind::Udp, FeedSource::Format::Text, "127.3.4.5:7"},
        {"udp:[::1]:5000", FeedSource::Kind::Udp, FeedSource::Format::Text, "[::1]:5000"},
        // The IPv4-mapped form binds as the IPv4 address it carries.
        {"udp:[::ffff:127.0.0.1]:5000", FeedSource::Kind::Udp, FeedSource::Format::Text, "127.0.0.1:5000"},
        {"flightgear:udp:127.0.0.1:5600", FeedSource::Kind::Udp, FeedSource::Format::FlightGear, "127.0.0.1:5600"},
        {"flightgear:replay:flight.rec", FeedSource::Kind::Replay, FeedSource::Format::FlightGear, "flight.rec"},
        {"replay:lines.rec", FeedSource::Kind::Replay, FeedSource::Format::Text, "lines.rec"},
    };
    // ASSERT stops at the first text that fails to parse, since reading the result's fields would
    // make no sense then.
    for (const auto& c : good) {
        auto source = parse_feed_source(c.text);
        ASSERT_TRUE(source.ok()) << c.text << ": " << source.error().message;
        EXPECT_EQ(source->kind, c.kind) << c.text;
        EXPECT_EQ(source->format, c.format) << c.text;
        // The value compared depends on the kind: the path for a replay, the address text for UDP,
        // and empty for standard input.
        const std::string where = source->kind == FeedSource::Kind::Replay ? source->path
                                  : source->kind == FeedSource::Kind::Udp  ? source->address.text()
                                                                           : "";
        EXPECT_EQ(where, c.where) << c.text;
    }

    // Refused texts with their complete messages. The comparison is exact, so any change of
    // wording must change this table too.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"stdin", "--feed 'stdin' is not '-' (standard input), udp:ADDRESS:PORT, flightgear:udp:ADDRESS:PORT, "
                  "flightgear:replay:FILE or replay:FILE"},
        {"udp:127.0.0.1", "--feed 'udp:127.0.0.1' needs a port: ADDRESS:PORT"},
        {"udp:127.0.0.1:70000", "--feed 'udp:127.0.0.1:70000': port '70000' is not a number from 0 to 65535"},
        {"udp:127.0.0.1:-1", "--feed 'udp:127.0.0.1:-1': port '-1' is not a number from 0 to 65535"},
        {"udp:0.0.0.0:5000", "--feed 'udp:0.0.0.0:5000': 0.0.0.0 cannot be used: it means every interface (or none) "
                             "(give a loopback or local address, e.g. 127.0.0.1 or [::1])"},
        {"udp:example.com:5000", "--feed 'udp:example.com:5000': 'example.com' is not a numeric address (IPv4, "
                                 "[IPv6]) or localhost"},
        {"flightgear:replay:", "--feed 'flightgear:replay:' needs a file: replay:FILE"},
        {"flightgear:-", "--feed 'flightgear:-' is not '-' (standard input), udp:ADDRESS:PORT, "
                         "flightgear:udp:ADDRESS:PORT, flightgear:replay:FILE or replay:FILE"},
    };
    for (const auto& c : bad) {
        auto source = parse_feed_source(c.text);
        ASSERT_FALSE(source.ok()) << c.text;
        EXPECT_EQ(source.error().message, c.message);
    }
}

// GROUP:PORT@INTERFACE joins a multicast group on a local interface, by name or by
// one of its addresses; a group without one, or a unicast address with one, is refused.
TEST(Feed, AMulticastGroupIsJoinedOnANamedInterface)
{
    // A nullptr error means the text must be accepted; otherwise the message must start with the
    // given text.
    const struct {
        const char* text;
        const char* error; // nullptr: taken
    } cases[] = {
        {"udp:239.1.2.3:5600@lo", nullptr},
        {"flightgear:udp:239.255.0.1:5600@lo", nullptr},
        {"udp:239.1.2.3:5600@127.0.0.1", nullptr},
        {"udp:[ff12::7]:5600@lo", nullptr},
        {"udp:[::ffff:239.1.2.3]:5600@lo", nullptr},
        {"udp:239.1.2.3:5600", "--feed 'udp:239.1.2.3:5600': 239.1.2.3 cannot be used: it is a multicast address (give a "
                               "loopback or local address, e.g. 127.0.0.1 or [::1]); to join a multicast group name its "
                               "interface: udp:GROUP:PORT@INTERFACE"},
        {"udp:127.0.0.1:5600@lo", "--feed 'udp:127.0.0.1:5600@lo': 127.0.0.1 cannot be used: it is no multicast group "
                                  "(224.0.0.1 to 239.255.255.255, ff00::/8)"},
        {"udp:224.0.0.0:5600@lo", "--feed 'udp:224.0.0.0:5600@lo': 224.0.0.0 cannot be used: it is no multicast group"},
        {"udp:240.0.0.1:5600@lo", "--feed 'udp:240.0.0.1:5600@lo': 240.0.0.1 cannot be used: it is no multicast group"},
        {"udp:239.1.2.3:0@lo", "--feed 'udp:239.1.2.3:0@lo': a multicast group needs its port, from 1 to 65535"},
        {"udp:239.1.2.3:5600@nosuch0", "--feed 'udp:239.1.2.3:5600@nosuch0': 'nosuch0' is no interface of this "
                                       "machine (give its name, e.g. lo, or one of its addresses)"},
        {"udp:239.1.2.3:5600@", "--feed 'udp:239.1.2.3:5600@': '' is no interface of this machine"},
        {"udp:239.1.2.3:5600@8.8.8.8", "--feed 'udp:239.1.2.3:5600@8.8.8.8': '8.8.8.8' is no interface"},
    };
    for (const auto& c : cases) {
        auto source = parse_feed_source(c.text);
        if (c.error == nullptr) {
            ASSERT_TRUE(source.ok()) << c.text << ": " << source.error().message;
            EXPECT_NE(source->interface_index, 0u) << c.text;
            continue;
        }
        ASSERT_FALSE(source.ok()) << c.text;
        // rfind with position 0 checks only the start, so cases may give just the first part of a
        // longer message.
        EXPECT_EQ(source.error().message.rfind(c.error, 0), 0u) << source.error().message;
    }
}

// Judged on the address, however it is written: every way to say "all interfaces",
// multicast or broadcast is refused, IPv4-mapped forms included.
TEST(Feed, AddressesAreJudgedOnTheParsedAddress)
{
    // The addresses are judged against one_card's interfaces passed in here, not the machine's
    // own, so the results are the same on every host.
    const auto local = one_card();
    const struct {
        const char* text;
        const char* listen;  // nullptr: accepted; else the reason given
        const char* send_to; // the same, for --events-to
    } cases[] = {
        {"127.0.0.1:1", nullptr, nullptr},
        {"[::1]:1", nullptr, nullptr},
        {"[0:0:0:0:0:0:0:1]:1", nullptr, nullptr},
        {"192.168.1.20:1", nullptr, nullptr},
        {"[fe80::1]:1", nullptr, nullptr},
        {"[::ffff:192.168.1.20]:1", nullptr, nullptr},
        {"192.168.1.21:1", "it is not a loopback address nor one of this machine's", nullptr},
        {"[::ffff:8.8.8.8]:1", "it is not a loopback address nor one of this machine's", nullptr},
        {"[::127.0.0.1]:1", "it is not a loopback address nor one of this machine's", nullptr},
        {"0.0.0.0:1", "it means every interface (or none)", "it means every interface (or none)"},
        {"0.1.2.3:1", "it means every interface (or none)", "it means every interface (or none)"},
        {"[::]:1", "it means every interface (or none)", "it means every interface (or none)"},
        {"[::0.0.0.0]:1", "it means every interface (or none)", "it means every interface (or none)"},
        {"[::ffff:0.0.0.0]:1", "it means every interface (or none)", "it means every interface (or none)"},
        {"[::ffff:0:0]:1", "it means every interface (or none)", "it means every interface (or none)"},
        {"224.0.0.1:1", "it is a multicast address", "it is a multicast address"},
        {"[::ffff:224.0.0.1]:1", "it is a multicast address", "it is a multicast address"},
        {"[ff02::1]:1", "it is a multicast address", "it is a multicast address"},
        {"255.255.255.255:1", "it is the broadcast address", "it is the broadcast address"},
        {"[::ffff:255.255.255.255]:1", "it is the broadcast address", "it is the broadcast address"},
        {"192.168.1.255:1", "it is the broadcast address of one of this machine's networks",
         "it is the broadcast address of one of this machine's networks"},
        {"[::ffff:192.168.1.255]:1", "it is the broadcast address of one of this machine's networks",
         "it is the broadcast address of one of this machine's networks"},
        {"240.0.0.1:1", "it lies in the reserved range 240.0.0.0/4", "it lies in the reserved range 240.0.0.0/4"},
        {"8.8.8.8:1", "it is not a loopback address nor one of this machine's", nullptr},
        // Loopback is ::1 alone; the multicast range runs to 239.255.255.255.
        {"[::2]:1", "it is not a loopback address nor one of this machine's", nullptr},
        {"[::1:1]:1", "it is not a loopback address nor one of this machine's", nullptr},
        {"239.1.2.3:1", "it is a multicast address", "it is a multicast address"},
        {"239.255.255.255:1", "it is a multicast address", "it is a multicast address"},
        {"223.255.255.255:1", "it is not a loopback address nor one of this machine's", nullptr},
    };
    // Each text is tried for both uses. For sending, a unicast address that is not local may be
    // allowed, which is why some send_to entries are nullptr.
    for (const auto& c : cases) {
        for (const AddressUse use : {AddressUse::Listen, AddressUse::SendTo}) {
            const char* expected = use == AddressUse::Listen ? c.listen : c.send_to;
            auto parsed = parse_net_address(c.text, use, "x", local);
            if (expected == nullptr) {
                EXPECT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
                continue;
            }
            ASSERT_FALSE(parsed.ok()) << c.text;
            // Only the reason after "cannot be used: " is checked, not the rest of the message.
            EXPECT_NE(parsed.error().message.find(std::string("cannot be used: ") + expected), std::string::npos)
                << c.text << ": " << parsed.error().message;
        }
    }
    // A link-local address keeps its interface: without it, it names no interface.
    auto link_local = parse_net_address("[fe80::1]:5000", AddressUse::Listen, "x", local);
    // The link-local address keeps the interface index 3 from one_card, while loopback ::1 gets
    // scope 0.
    ASSERT_TRUE(link_local.ok()) << link_local.error().message;
    EXPECT_EQ(link_local->scope, 3u);
    EXPECT_EQ(parse_net_address("[::1]:5000", AddressUse::Listen, "x", local)->scope, 0u);
    // Written forms that are no numeric address at all.
    const std::vector<std::string> not_numeric = {"127.1:1",    "[127.0.0.1]:1", "::1:1",
                                                  "[::1%lo]:1", "[::1]x:1",      "127.0.0.1 :1",
                                                  std::string("127.0.0.1\0x:1", 13)};
    // These are refused as not numeric: the short IPv4 form, IPv4 in brackets, IPv6 without
    // brackets, a zone suffix, text after the bracket, a space before the colon, and an embedded
    // NUL. The last string is built with a length of 13 so that the NUL and what follows it stay
    // in.
    for (const std::string& text : not_numeric) {
        auto parsed = parse_net_address(text, AddressUse::Listen, "x", local);
        EXPECT_FALSE(parsed.ok()) << text;
    }
}

TEST(Feed, EventsGoToAUnicastAddressWithAPort)
{
    // The udp: prefix is dropped in text(), which gives just ADDRESS:PORT.
    auto to = parse_events_to("udp:127.0.0.1:5601");
    ASSERT_TRUE(to.ok()) << to.error().message;
    EXPECT_EQ(to->text(), "127.0.0.1:5601");
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"127.0.0.1:5601", "--events-to '127.0.0.1:5601' is not udp:ADDRESS:PORT"},
        {"udp:127.0.0.1:0", "--events-to 'udp:127.0.0.1:0': key events need a port from 1 to 65535"},
        {"udp:255.255.255.255:5601", "--events-to 'udp:255.255.255.255:5601': 255.255.255.255 cannot be used: it is "
                                     "the broadcast address"},
    };
    for (const auto& c : bad) {
        auto parsed = parse_events_to(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().message, c.message);
    }
}

TEST(Feed, LinesSplitAcrossReadsAndLongLinesAreMarked)
{
    // The splitter keeps an unfinished line across add calls until its newline or finish arrives.
    LineSplitter split;
    std::vector<FeedLine> lines;
    // The CR of a CRLF ending is removed, and "fail" waits for the rest of its line.
    split.add("set 65=1\r\nfail", lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "set 65=1");
    // " 20\n" completes "fail 20", and the second newline gives an empty line.
    split.add(" 20\n\n", lines);
    // The overlong line comes out cut to max_feed_line and marked too_long. "repair 20" has no
    // newline, so only finish gives it.
    split.add(std::string(max_feed_line + 10, 'x') + "\nrepair 20", lines);
    split.finish(lines);
    // The five lines are: "set 65=1", "fail 20", "", the cut line, and "repair 20".
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].text, "fail 20");
    EXPECT_EQ(lines[2].text, "");
    EXPECT_TRUE(lines[3].too_long);
    EXPECT_EQ(lines[3].text.size(), max_feed_line);
    EXPECT_FALSE(lines[4].too_long);
    EXPECT_EQ(lines[4].text, "repair 20");
}

void decode_all(FeedDecoder& decoder, const std::vector<FeedLine>& lines, std::vector<ScenarioAction>& actions)
{
    for (const FeedLine& line : lines)
        decoder.decode(line, actions);
}

TEST(Feed, BadLinesAreReportedEscapedAndSkippedAndUnknownNamesOnce)
{
    // The decoder resolves click gauges against this host's placements: the test module placed as
    // test_alpha.
    PanelHost host;
    auto module = host.load_module(NATIVE_TEST_MODULE);
    ASSERT_TRUE(module.ok()) << module.error().message;
    ASSERT_TRUE(host.place(*module.value(), "test_alpha").ok());
    std::vector<std::string> reports;
    FeedReports sink([&](const std::string& message) { reports.push_back(message); });
    TextDecoder decoder(host, sink);
    std::vector<ScenarioAction> actions;
    decode_all(decoder,
               {{"set 65=1 BOGUS=2 HEADING=3"},
                {"sett 65=1"},
                {"# nothing"},
                {"click test_alpha 5 3"},
                {"click nowhere 5 3"},
                {std::string(max_feed_line, 'x'), true},
                {"set BOGUS=4 84=5"},
                {"click test_alpha 5 3 hold 181"},
                {std::string("sett\x1b[2J\a\0x", 11)},
                {"set BOGUS=1"},
                {"fail 20"},
                {"click gauge00 1 1"}},
               actions);
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[0].kind, ScenarioAction::Kind::Set);
    ASSERT_EQ(actions[0].settings.size(), 2u);
    // HEADING resolves to token 84, and the order of the settings follows the line.
    EXPECT_EQ(actions[0].settings[1].token->number, 84u);
    EXPECT_EQ(actions[0].settings[1].value, 3.0);
    EXPECT_EQ(actions[1].kind, ScenarioAction::Kind::Click);
    EXPECT_EQ(actions[2].kind, ScenarioAction::Kind::Set);
    EXPECT_EQ(actions[3].kind, ScenarioAction::Kind::Fail);
    EXPECT_EQ(actions[4].gauge, "gauge00");
    const std::vector<std::string> expected = {
        "feed line 1: unknown token 'BOGUS' (`panelhost tokens` lists them); its settings are skipped",
        "feed line 2: unknown action 'sett' (expected set, ramp, click, fail or repair); skipped 'sett 65=1'",
        "feed line 5: no gauge 'nowhere' is placed (placed: gauge00 test_alpha); skipped 'click nowhere 5 3'",
        "feed line 6: longer than 4096 characters; skipped",
        "feed line 8: a feed's click holds at most 180 frames; skipped 'click test_alpha 5 3 hold 181'",
        "feed line 9: unknown action 'sett\\x1b[2J\\x07\\x00x' (expected set, ramp, click, fail or repair); skipped "
        "'sett\\x1b[2J\\x07\\x00x'",
    };
    EXPECT_EQ(reports, expected);
}

TEST(Feed, AFloodOfBadLinesPrintsABoundedNumberOfReportsAndACount)
{
    std::vector<std::string> printed;
    {
        // With a limit of 3, only the first three reports are printed, and the third says that the
        // rest are counted. The block ends here so that the sink's destructor prints the count:
        // 1000 - 3 = 997.
        FeedReports reports([&](const std::string& message) { printed.push_back(message); }, 3);
        for (int i = 0; i < 1000; ++i)
            reports.report("bad " + std::to_string(i));
    }
    const std::vector<std::string> expected = {"bad 0", "bad 1", "bad 2 (further reports are only counted)",
                                               "feed: 997 more reports not shown"};
    EXPECT_EQ(printed, expected);
}

// What a long feed comes to before a run does what all its actions do in order.
TEST(Feed, FrameZeroActionsKeepWhatTheFeedComesTo)
{
    PanelHost host;
    auto module = host.load_module(NATIVE_TEST_MODULE);
    ASSERT_TRUE(module.ok());
    ASSERT_TRUE(host.place(*module.value(), "test_alpha").ok());
    std::vector<std::string> reports;
    FeedReports sink([&](const std::string& message) { reports.push_back(message); });
    TextDecoder decoder(host, sink);
    // FrameZeroActions collects what a feed sends before the run starts, and reports through the
    // same sink.
    FrameZeroActions kept(sink);
    std::ostringstream lines;
    // A mix of sets, ramps, failures and repairs on tokens 65 and 84 and on failure keys 7 and 9.
    lines << "set 65=1 84=10\nramp 65=100 over 1\nfail 7\nset 84=20\nfail 9\nrepair 7\nramp 84=30 over 0\n";
    // 100000 set and click pairs, far more than needed to pass the click limit.
    for (int i = 0; i < 100000; ++i)
        lines << "set 84=" << i << "\nclick test_alpha 5 3\n";
    lines << "set 65=5\nramp 65=50 over 2\n";
    std::vector<FeedLine> split;
    LineSplitter splitter;
    splitter.add(lines.str(), split);
    std::vector<ScenarioAction> actions;
    for (const FeedLine& line : split) {
        actions.clear();
        decoder.decode(line, actions);
        for (ScenarioAction& action : actions)
            kept.add(std::move(action));
    }
    // Only the result counts for tokens and failures: 65 ends with set 65=5, then a ramp over 2 s,
    // which is 36 frames. 84 ends with its last set, 99999. Key 7 ends repaired and key 9 failed.
    // The expected list puts settings first, then failures, then max_clicks clicks, and one report
    // for the clicks that were dropped.
    const auto result = kept.actions();
    std::vector<std::string> shown;
    for (const ScenarioAction& action : result) {
        switch (action.kind) {
        case ScenarioAction::Kind::Set:
            shown.push_back("set " + std::to_string(action.settings[0].token->number) + "=" +
                            std::to_string(static_cast<int>(action.settings[0].value)));
            break;
        case ScenarioAction::Kind::Ramp:
            shown.push_back("ramp " + std::to_string(action.settings[0].token->number) + "=" +
                            std::to_string(static_cast<int>(action.settings[0].value)) + " over " +
                            std::to_string(action.ramp_frames));
            break;
        case ScenarioAction::Kind::Fail:
            shown.push_back("fail " + std::to_string(action.failure_key));
            break;
        case ScenarioAction::Kind::Repair:
            shown.push_back("repair " + std::to_string(action.failure_key));
            break;
        case ScenarioAction::Kind::Click:
            shown.push_back("click");
            break;
        }
    }
    std::vector<std::string> expected = {"set 65=5", "ramp 65=50 over 36", "set 84=99999", "repair 7", "fail 9"};
    expected.insert(expected.end(), FrameZeroActions::max_clicks, "click");
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "feed: more than 64 clicks before the run; the rest are skipped");
}

// The nodes of a section of a protocol file, in order.
std::vector<std::string> protocol_file_nodes(std::string all, const std::string& section)
{
    // Without its comments, which may name the sections.
    for (size_t open = all.find("<!--"); open != std::string::npos; open = all.find("<!--"))
        all.erase(open, all.find("-->", open) + 3 - open);
    // The section runs from its opening tag to its closing tag; the closing tag itself is left
    // out.
    const size_t start = all.find("<" + section + ">");
    const size_t end = all.find("</" + section + ">");
    std::vector<std::string> nodes;
    // A missing tag gives an empty list, which then fails the comparison with the map's
    // properties.
    if (start == std::string::npos || end == std::string::npos)
        return nodes;
    const std::string part = all.substr(start, end - start);
    // The capture group is the node's text, which holds no '<'.
    const std::regex node("<node>([^<]*)</node>");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), node); it != std::sregex_iterator(); ++it)
        nodes.push_back((*it)[1]);
    return nodes;
}

// The built-in map is sims/flightgear/c172p.map, and the protocol written from it asks
// FlightGear for its properties in its order.
TEST(FlightGear, TheProtocolListsTheMapsPropertiesInItsOrder)
{
    const FlightGearMap& map = FlightGearMap::builtin();
    auto shipped = FlightGearMap::read(fs::path(SOURCE_DIR) / "sims/flightgear/c172p.map");
    ASSERT_TRUE(shipped.ok()) << shipped.error().message;
    // The built-in map and the shipped file must have the same number of fields.
    ASSERT_EQ(shipped->fields().size(), map.fields().size());
    std::vector<std::string> properties;
    for (const MapField& field : map.fields())
        properties.push_back(field.property);
    const std::string xml = map.protocol_xml();
    EXPECT_EQ(protocol_file_nodes(xml, "output"), properties);
    const std::vector<std::string> input = {"/instrumentation/nav[0]/radials/selected-deg",
                                            "/instrumentation/nav[1]/radials/selected-deg",
                                            "/instrumentation/heading-indicator/offset-deg"};
    EXPECT_EQ(protocol_file_nodes(xml, "input"), input);
    // A boolean output field is asked for with %d.
    EXPECT_NE(xml.find("<type>bool</type>\n    <format>%d</format>\n    <node>/instrumentation/nav[0]/to-flag</node>"),
              std::string::npos)
        << xml;
    // The directional gyro's offset goes to FlightGear's the other way round, within a half turn.
    EXPECT_EQ(map.input_line(std::vector<double>{91, 284.5, 0}), "91.000000,284.500000,0.000000\n");
    // The offset goes out with its sign reversed and wrapped to within a half turn: 5 gives -5,
    // and 359 gives 1.
    EXPECT_EQ(map.input_line(std::vector<double>{91, 284.5, 5}), "91.000000,284.500000,-5.000000\n");
    EXPECT_EQ(map.input_line(std::vector<double>{91, 284.5, 359}), "91.000000,284.500000,1.000000\n");
}

// A FlightGear line with the given fields changed from a powered, lit, level flight.
std::map<uint32_t, double> tokens_for(const std::map<size_t, double>& changed)
{
    // The baseline has 21 fields, and cases change them by index. Judging by the cases, 17 and 18
    // are the two supply voltages, set to 28 V, 19 is the lights and 20 the gyro offset.
    std::vector<double> values = {90, 0, 0, 0, 2300, 280, 0, 1, 0, 1, 284, 0, 0, 1, 1, 0, 1, 28, 28, 1, 0};
    for (const auto& [field, value] : changed)
        values.at(field) = value;
    std::map<uint32_t, double> tokens;
    // Only the token numbers and values are kept; a token set twice keeps its last value.
    for (const TokenSetting& setting : FlightGearMap::builtin().settings(values))
        tokens[setting.token->number] = setting.value;
    return tokens;
}

TEST(FlightGear, ValuesBecomeTokensInTheGaugesUnitsSignsAndRange)
{
    // One foot per minute, as 1/256 m/s: 0.3048 / 60 × 256 ≈ 1.30048, so a climb of 500 fpm is
    // about 650.24.
    const double vsi_unit = 0.3048 / 60.0 * 256.0; // 1 fpm in 1/256 m/s
    const struct {
        const char* what;
        std::map<size_t, double> fields;
        uint32_t token;
        double value;
    } cases[] = {
        {"heading", {{0, 123.5}}, 84, 123.5},
        {"heading wraps", {{0, -10}}, 84, 350},
        {"heading 360 is 0", {{0, 360}}, 84, 0},
        {"the gyro's heading: the indicator's less its offset", {{0, 287.5}, {20, -12.25}}, 84, 299.75},
        {"the gyro's heading wraps", {{0, 5}, {20, 10}}, 84, 355},
        {"standard rate right: right wing down", {{1, 1.0}}, 79, -45},
        {"half rate left", {{1, -0.5}}, 79, 22.5},
        {"turn rate beyond the mark is clamped", {{1, 2.5}}, 79, -45},
        {"ball left", {{2, 0.81}}, 69, -63.5},
        {"ball at its stop on the right", {{2, -1.62}}, 69, 127},
        {"ball past its stop", {{2, 3}}, 69, -127},
        {"climb", {{3, 500}}, 65, 500 * vsi_unit},
        {"descent", {{3, -2000}}, 65, -2000 * vsi_unit},
        {"engine, left needle", {{4, 2450}}, 135, 9800},
        {"engine, right needle", {{4, 2450}}, 170, 9800},
        {"engine never below 0", {{4, -5}}, 135, 0},
        {"NAV1 course", {{5, 279.9999}}, 54, 280},
        {"NAV1 needle right", {{6, 0.5}}, 50, 63.5},
        {"NAV1 needle pinned left", {{6, -1.7}}, 50, -127},
        {"NAV1 TO", {{7, 1}, {8, 0}}, 52, 1},
        {"NAV1 FROM", {{7, 0}, {8, 1}}, 52, 2},
        {"NAV1 neither", {{7, 0}, {8, 0}}, 52, 0},
        {"NAV1 out of range", {{9, 0}}, 58, 0},
        {"NAV2 course", {{10, 95}}, 45, 95},
        {"NAV2 needle", {{11, -0.25}}, 40, -31.75},
        {"NAV2 FROM", {{12, 0}, {13, 1}}, 43, 2},
        {"NAV2 in range", {{14, 1}}, 49, 1},
        {"fly up: the glideslope bar goes up", {{15, 0.5}}, 41, -63.5},
        {"glideslope pinned", {{15, -4}}, 41, 127},
        {"glideslope out of range", {{16, 0}}, 44, 0},
        {"powered", {}, 773, 1},
        {"NAV1 radio unpowered", {{17, 0}}, 773, 0},
        {"turn coordinator unpowered", {{18, 3}}, 773, 0},
        {"exactly 8 V on both supplies powers them", {{17, 8.0}, {18, 8.0}}, 773, 1},
        {"7.9 V on the NAV1 radio's supply does not", {{17, 7.9}, {18, 8.0}}, 773, 0},
        {"7.9 V on the turn coordinator's does not", {{17, 8.0}, {18, 7.9}}, 773, 0},
        {"lights off", {{19, 0}}, 10, 0},
        {"lights dimmed", {{19, 0.2}}, 619, 1},
    };
    // Each case needs its token to be among the settings, and its value within 1e-9. Examples: a
    // heading of -10 becomes 350, a turn rate of 1.0 becomes -45, and a needle at 0.5 becomes
    // 63.5.
    for (const auto& c : cases) {
        const auto tokens = tokens_for(c.fields);
        ASSERT_EQ(tokens.count(c.token), 1u) << c.what;
        EXPECT_NEAR(tokens.at(c.token), c.value, 1e-9) << c.what;
    }
}

TEST(FlightGear, ALineOfTheMapsFieldsSetsTheTokensAndOthersAreReported)
{
    std::vector<std::string> reports;
    FeedReports sink([&](const std::string& message) { reports.push_back(message); });
    FlightGearDecoder decoder(FlightGearMap::builtin(), sink);
    std::vector<ScenarioAction> actions;
    // A complete line of 21 fields gives one set action with 19 settings.
    decoder.decode({"90.000000,0.5,0,500,2300,280,0,1,0,1,284,0,0,1,1,0,1,28.0,28.0,1,0"}, actions);
    decoder.decode({"90,0,0,500"}, actions);
    decoder.decode({"90,0,0,500,2300,280,0,1,0,1,284,0,0,1,1,0,1,28,28,1,0,7"}, actions);
    decoder.decode({"90,nan,0,500,2300,280,0,1,0,1,284,0,0,1,1,0,1,28,28,1,0"}, actions);
    // The short line, the long line and the NaN line are reported and skipped; the empty line
    // gives neither an action nor a report.
    decoder.decode({""}, actions);
    // Huge values are clamped before they are converted: every token stays a number.
    decoder.decode({"1e306,-1e306,1e306,-1e306,1e306,1e306,1e306,1,0,1,-1e306,0,0,1,1,1e306,1,1e306,1e306,1e306,-1e306"},
                   actions);
    // The two actions come from the complete line and the line of huge values.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].kind, ScenarioAction::Kind::Set);
    EXPECT_EQ(actions[0].settings.size(), 19u);
    for (const TokenSetting& setting : actions[1].settings)
        EXPECT_TRUE(std::isfinite(setting.value)) << setting.token->name;
    // The headings and courses, tokens 84, 54 and 45, must still fall in [0, 360) when the input
    // is ±1e306.
    for (const TokenSetting& setting : actions[1].settings) {
        if (setting.token->number == 84 || setting.token->number == 54 || setting.token->number == 45) {
            EXPECT_GE(setting.value, 0.0) << setting.token->name;
            EXPECT_LT(setting.value, 360.0) << setting.token->name;
        }
    }
    const std::vector<std::string> expected = {
        "FlightGear line 2: expected 21 fields as the protocol of c172p.map sends them, got 4; skipped",
        "FlightGear line 3: expected 21 fields as the protocol of c172p.map sends them, got more; skipped",
        "FlightGear line 4: field 2 (/instrumentation/turn-indicator/indicated-turn-rate) 'nan' is not a number; "
        "skipped",
    };
    EXPECT_EQ(reports, expected);
}

TEST(Feed, RecordLinesEscapeTheDatagramAndReadBack)
{
    // The datagram holds a newline, a backslash, a CR, ESC, NUL and DEL. Its length of 27 is given
    // so that the NUL stays in.
    const std::string datagram = std::string("set 65=1\nback\\slash\r\x1b\x00\x7f end", 27);
    const std::string line = feed_record_line(12.3456789, datagram);
    // The time is written with six decimals (12.3456789 becomes 12.345679), then the escaped
    // datagram and a newline.
    EXPECT_EQ(line, "12.345679 set 65=1\\nback\\\\slash\\r\\x1b\\x00\\x7f end\n");
    auto back = parse_feed_record_line(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_NEAR(back->first, 12.345679, 1e-9);
    EXPECT_EQ(back->second, datagram);
    // Refused lines: no datagram, a negative time, a time that is not a number, an unknown escape,
    // a trailing backslash, and a \x with only one hex digit.
    for (const char* bad : {"12.5", "-1 x", "x y", "1 a\\q", "1 a\\", "1 \\x4"})
        EXPECT_FALSE(parse_feed_record_line(bad).ok()) << bad;
}

// A client socket on loopback, as a simulator bridge would use.
class Client {
public:
    // Binding to loopback port 0 lets the kernel choose the port, which port() then reads back.
    Client() : m_socket(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&any), sizeof any);
    }
    ~Client() { ::close(m_socket); }

    uint16_t port() const
    {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &length);
        return ntohs(bound.sin_port);
    }

    void send(const std::string& to_name, std::string_view text)
    {
        // The port is taken after the last ':' of the feed's name; the datagram always goes to
        // 127.0.0.1.
        const uint16_t port = static_cast<uint16_t>(std::stoi(to_name.substr(to_name.rfind(':') + 1)));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::sendto(m_socket, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(text.size()));
    }

    // One datagram, waiting at most five seconds; empty if none came.
    std::string receive(int timeout_ms = 5000)
    {
        pollfd wanted{m_socket, POLLIN, 0};
        if (::poll(&wanted, 1, timeout_ms) != 1)
            return "";
        // A datagram longer than 2048 bytes is cut by recv; the replies in these tests are short.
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
    // Polling stops when enough lines have come, when the feed has ended, at the deadline, or on a
    // poll error.
    while (lines.size() < count && !feed.ended() && std::chrono::steady_clock::now() < give_up) {
        feed.wait(50);
        if (!feed.poll(lines).ok())
            break;
    }
    return lines;
}

TEST(Feed, UdpTakesDatagramsAnswersTheLastSenderAndRecordsThem)
{
    const fs::path record = fs::path(TEST_WORK_DIR) / "feed-record.txt";
    fs::create_directories(record.parent_path());
    auto source = parse_feed_source("udp:127.0.0.1:0");
    ASSERT_TRUE(source.ok());
    // With a record path in the options, every datagram is also written to that file.
    auto feed = open_feed(source.value(), FeedOptions{record.string()});
    ASSERT_TRUE(feed.ok()) << feed.error().message;
    const std::string name = feed.value()->name();
    // The name shows the port actually bound, not the 0 that was asked for.
    ASSERT_EQ(name.rfind("udp:127.0.0.1:", 0), 0u) << name;
    EXPECT_NE(name, "udp:127.0.0.1:0");

    std::vector<FeedLine> nothing;
    // A poll with nothing queued succeeds and adds no lines.
    ASSERT_TRUE(feed.value()->poll(nothing).ok());
    EXPECT_TRUE(nothing.empty());

    Client first;
    Client second;
    first.send(name, "set 65=1");
    // One datagram can carry several lines.
    second.send(name, "fail 20\nrepair 20\n");
    const auto lines = poll_for(*feed.value(), 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "set 65=1");
    EXPECT_EQ(lines[1].text, "fail 20");
    EXPECT_EQ(lines[2].text, "repair 20");

    // Replies go to the last sender, which is second, not first.
    feed.value()->send_back("{\"event\":65717}");
    EXPECT_EQ(second.receive(), "{\"event\":65717}");

    // An empty datagram ends the feed without adding a line.
    first.send(name, "");
    EXPECT_TRUE(poll_for(*feed.value(), 1).empty());
    EXPECT_TRUE(feed.value()->ended());
    // The feed is destroyed before its record is read.
    feed.value().reset();

    // The record replays the same lines, each with the time it arrived.
    std::ifstream in(record);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, feed_record_header);
    auto replay = open_replay(record.string());
    ASSERT_TRUE(replay.ok()) << replay.error().message;
    EXPECT_TRUE(replay.value()->timed());
    std::vector<FeedLine> replayed;
    // The replay is polled until it has ended.
    while (!replay.value()->ended())
        ASSERT_TRUE(replay.value()->poll(replayed).ok());
    ASSERT_EQ(replayed.size(), 3u);
    EXPECT_EQ(replayed[1].text, "fail 20");
    // Replayed times are never negative and never go back.
    EXPECT_LE(replayed[0].seconds, replayed[1].seconds);
    EXPECT_GE(replayed[0].seconds, 0.0);
}

TEST(Feed, APollTakesABoundedAmountAndLeavesTheRestQueued)
{
    auto source = parse_feed_source("udp:127.0.0.1:0");
    ASSERT_TRUE(source.ok());
    auto feed = open_feed(source.value());
    ASSERT_TRUE(feed.ok());
    Client client;
    // More than two polls' worth of datagrams.
    const size_t sent = feed_poll_datagrams * 2 + 5;
    for (size_t i = 0; i < sent; ++i)
        client.send(feed.value()->name(), "set 65=" + std::to_string(i));
    // The pause lets the datagrams arrive before the first poll, so that the first poll meets its
    // bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<FeedLine> lines;
    ASSERT_TRUE(feed.value()->poll(lines).ok());
    // A single poll takes exactly feed_poll_datagrams and leaves the rest queued.
    EXPECT_EQ(lines.size(), feed_poll_datagrams);
    const auto rest = poll_for(*feed.value(), sent - feed_poll_datagrams);
    ASSERT_EQ(rest.size(), sent - feed_poll_datagrams);
    // The queued datagrams keep their order up to the last one sent.
    EXPECT_EQ(rest.back().text, "set 65=" + std::to_string(sent - 1));
}

TEST(Feed, DamagedRecordsAreRefusedBeforeTheRunWithTheirLine)
{
    const fs::path dir = fs::path(TEST_WORK_DIR) / "feed-records";
    fs::create_directories(dir);
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"set 65=1\n", ": not a feed record (it starts with '# panelhost feed record 1')"},
        {"# panelhost feed record 1\n0.5 set 65=1\n0.25 x\n", ":3: the time goes back"},
        {"# panelhost feed record 1\n0.5 set\\q\n", ":2: unknown escape '\\q'"},
        // The line that is too long is named, not the one before it.
        {"# panelhost feed record 1\n0.5 set 65=1\n0.6 set 65=1\n0.7 " "\x01", ":4: longer than any datagram's record"},
        {"# panelhost feed record 1\n0.5 set 65=1\n1000000000000 set 65=2\n",
         ":3: 1e+12 s is past the last frame a run reaches (frame 10000000, 555555.5 s)"},
        {"# panelhost feed record 1\n555555.62 set 65=2\n",
         ":2: 555555.62 s is past the last frame a run reaches (frame 10000000, 555555.5 s)"},
    };
    int number = 0;
    for (const auto& c : cases) {
        const fs::path path = dir / ("bad" + std::to_string(++number) + ".rec");
        std::string text = c.text;
        // The \x01 mark is replaced by a line of more than 4 × 65536 characters, which makes the
        // fourth line too long.
        if (const size_t mark = text.find('\x01'); mark != std::string::npos)
            text.replace(mark, 1, std::string(4 * 65536 + 100, 'x') + "\n");
        std::ofstream(path) << text;
        auto replay = open_replay(path.string());
        ASSERT_FALSE(replay.ok()) << c.text;
        // The message starts with the path, then the line number and the reason.
        EXPECT_EQ(replay.error().message, path.string() + c.message);
    }
}

// A replay applies each line at the frame it arrived in: floor(seconds x 18).
TEST(Feed, AReplayGivesEachLineAtItsArrivalFrame)
{
    const fs::path path = fs::path(TEST_WORK_DIR) / "feed-records" / "timed.rec";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "# panelhost feed record 1\n0.000000 set 65=1\n0.100000 set 65=2\nset 84=1\n"
                           "1.000000 set 65=3\n";
    // A record line may not hold a bare line: the third one is damaged.
    ASSERT_FALSE(open_replay(path.string()).ok());
    // Here the second line escapes its newline, so "set 65=2\nset 84=1" is one datagram holding
    // two lines.
    std::ofstream(path) << "# panelhost feed record 1\n0.000000 set 65=1\n0.100000 set 65=2\\nset 84=1\n"
                           "1.000000 set 65=3\n";
    auto replay = open_replay(path.string());
    ASSERT_TRUE(replay.ok()) << replay.error().message;
    PanelHost host;
    // There is no event sender, and reports are thrown away.
    LiveFeed live(std::move(replay.value()), FeedSource::Format::Text, nullptr, [](const std::string&) {});
    live.attach(host);
    // The last line, at 1.0 s, falls at frame floor(1.0 × 18) = 18.
    EXPECT_EQ(live.last_frame(), 18);
    std::vector<std::pair<int64_t, size_t>> due;
    for (int64_t frame = 0; frame <= 20; ++frame) {
        std::vector<ScenarioAction> actions;
        ASSERT_TRUE(live.read(frame, actions).ok());
        if (!actions.empty())
            due.emplace_back(frame, actions.size());
    }
    // Frame 0 gets the first line; 0.1 s × 18 = 1.8 floors to frame 1, which gets the datagram's
    // two lines; 1.0 s gives frame 18.
    const std::vector<std::pair<int64_t, size_t>> expected = {{0, 1}, {1, 2}, {18, 1}};
    EXPECT_EQ(due, expected);
}

// Lines due at once come a bounded number a read; the rest wait in the file for the
// next read, still at their frame.
TEST(Feed, AReplaysLinesDueAtOnceComeABoundedNumberARead)
{
    const fs::path path = fs::path(TEST_WORK_DIR) / "feed-records" / "at-once.rec";
    fs::create_directories(path.parent_path());
    // Two full reads' worth of lines at 0 s, plus 100 more.
    const size_t count = 2 * LiveFeed::max_pending_actions + 100;
    {
        std::ofstream out(path);
        out << feed_record_header << "\n";
        for (size_t i = 0; i < count; ++i)
            out << "0.000000 set 65=" << i << "\n";
        out << "1.000000 set 65=-1\n";
    }
    auto replay = open_replay(path.string());
    ASSERT_TRUE(replay.ok()) << replay.error().message;
    PanelHost host;
    LiveFeed live(std::move(replay.value()), FeedSource::Format::Text, nullptr, [](const std::string&) {});
    live.attach(host);
    std::vector<size_t> reads;
    double last = -2;
    // Five reads, all at frame 0.
    for (int read = 0; read < 5; ++read) {
        std::vector<ScenarioAction> actions;
        ASSERT_TRUE(live.read(0, actions).ok());
        reads.push_back(actions.size());
        if (!actions.empty())
            last = actions.back().settings[0].value;
    }
    // The 0 s lines come max_pending_actions at a time, then the last 100; the line at 1.0 s is
    // held back for frame 18.
    const std::vector<size_t> expected = {LiveFeed::max_pending_actions, LiveFeed::max_pending_actions, 100, 0, 0};
    EXPECT_EQ(reads, expected);
    // The last action of the third read is the final 0 s line, so the order is kept across reads.
    EXPECT_EQ(last, static_cast<double>(count - 1));
    std::vector<ScenarioAction> at_one_second;
    ASSERT_TRUE(live.read(18, at_one_second).ok());
    ASSERT_EQ(at_one_second.size(), 1u);
    EXPECT_EQ(at_one_second[0].settings[0].value, -1.0);
}

// At most 16 key events a frame go out; the rest are dropped and said once.
TEST(Feed, AtMostSixteenKeyEventsAFrameGoOut)
{
    PanelHost host;
    auto module = host.load_module(NATIVE_TEST_MODULE);
    ASSERT_TRUE(module.ok()) << module.error().message;
    auto placement = host.place(*module.value(), "test_alpha");
    ASSERT_TRUE(placement.ok());
    Client sender;
    auto to = parse_events_to("udp:127.0.0.1:" + std::to_string(sender.port()));
    ASSERT_TRUE(to.ok());
    auto feed = open_feed(parse_feed_source("udp:127.0.0.1:0").value());
    ASSERT_TRUE(feed.ok());
    std::vector<std::string> reports;
    LiveFeed live(std::move(feed.value()), FeedSource::Format::Text, std::move(open_sender(to.value()).value()),
                  [&](const std::string& message) { reports.push_back(message); });
    live.attach(host);
    // Twenty key events, event 65717 with values 0 to 19, are queued on the placement.
    for (int32_t i = 0; i < 20; ++i)
        placement.value()->key_events.push_back({65717, i});
    std::vector<std::string> printed;
    live.send_key_events(host, 7, printed);
    ASSERT_EQ(printed.size(), max_key_events_per_frame);
    EXPECT_EQ(max_key_events_per_frame, 16u);
    // The last line printed carries value 15, so the first 16 events go out and the last four are
    // dropped.
    EXPECT_NE(printed.back().find("\"value\":15}"), std::string::npos) << printed.back();
    size_t received = 0;
    // The first 16 datagrams get five seconds each; after that a 200 ms wait checks that no extra
    // datagram arrives.
    while (!sender.receive(received < 16 ? 5000 : 200).empty())
        ++received;
    EXPECT_EQ(received, 16u);
    const std::vector<std::string> expected = {
        "the gauges sent more than 16 key events in frame 7; the rest of a frame's are not sent"};
    EXPECT_EQ(reports, expected);
}

// Clicking the NAV1 course knob sends FlightGear's input line with the new radial to
// --events-to, NAV2's radial at its token's value.
TEST(FlightGear, ACourseKnobClickSendsTheNewRadialToEventsTo)
{
    PanelHost host;
    auto module = host.load_module(fs::path(NATIVE_DIST_DIR) / "cdipair.gau");
    ASSERT_TRUE(module.ok()) << module.error().message;
    auto nav1 = host.place(*module.value(), "cdiva_nb");
    ASSERT_TRUE(nav1.ok()) << nav1.error().message;
    ASSERT_TRUE(host.place(*module.value(), "cdivg_nb").ok());
    Client simulator;
    auto to = parse_events_to("udp:127.0.0.1:" + std::to_string(simulator.port()));
    ASSERT_TRUE(to.ok()) << to.error().message;
    auto sender = open_sender(to.value());
    ASSERT_TRUE(sender.ok());
    auto feed = open_feed(parse_feed_source("flightgear:udp:127.0.0.1:0").value());
    ASSERT_TRUE(feed.ok());
    LiveFeed live(std::move(feed.value()), FeedSource::Format::FlightGear, std::move(sender.value()),
                  [](const std::string&) {});
    live.attach(host);

    // The NAV1 and NAV2 courses start at 90 and 284, and token 773 is set to 1.
    host.vars().set(54, 90);  // NAV1_OBS
    host.vars().set(45, 284); // NAV2_OBS
    host.vars().set(773, 1);
    Scenario none;
    // An empty scenario, so only the click below changes anything.
    ScenarioPlayer player(host, none);
    std::vector<std::string> printed;
    std::vector<std::string> received;
    // The observer runs after each gauge's frame. At frame 1 it presses the NAV1 knob at (48, 220)
    // with no hold, and after the last placement of each frame it sends that frame's key events.
    Status ran = run_frames(host, &player, 4, [&](int64_t frame, Placement& placement) -> Status {
        if (frame == 1 && &placement == nav1.value())
            host.press(placement, {48, 220}, 0);
        if (&placement == host.placements().back().get())
            live.send_key_events(host, frame, printed);
        return done();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("\"gauge\":\"cdiva_nb\",\"event\":65717"), std::string::npos) << printed[0];
    const std::string line = simulator.receive();
    std::smatch match;
    // The input line is NAV1's new radial, NAV2's radial at 284, and an offset of 0.
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(([0-9]+)\.000000,284\.000000,0\.000000\n)"))) << line;
    EXPECT_NE(std::stoi(match[1]), 90) << line;
    // The new radial must differ from 90 by one degree, in either direction.
    EXPECT_EQ(std::abs(std::stoi(match[1]) - 90) % 358, 1) << line; // one degree either way
    // Only one input line goes out for the one click.
    EXPECT_EQ(simulator.receive(200), "");
}

TEST(Feed, KeyEventsAreJsonLinesAndCoursesFlightGearLines)
{
    GaugeHeader header{.version = gauge_version_700, .name = "cdiva_nb"};
    Placement placement;
    placement.header = &header;
    placement.key = "gauge02";
    // The JSON fields come in this order: frame, placement key, gauge name from the header, event
    // and value.
    EXPECT_EQ(key_event_json(12, placement, KeyEvent{65717, -3}),
              "{\"frame\":12,\"placement\":\"gauge02\",\"gauge\":\"cdiva_nb\",\"event\":65717,\"value\":-3}");
}

} // namespace
