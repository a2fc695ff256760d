// What the served panel bounds, seen from raw sockets on loopback: a page's messages
// (pings included) and their size, connections from one address and in all (refused
// with a reason), a page that stops reading, and a stop signal whatever pages send;
// and serve's own options. Every wait is bounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "live_process.h"
#include "qr_code.h"
#include "raw_page.h"
#include "run_command.h"
#include "serve_process.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string every_gauge_moving()
{
    return (fs::path(SOURCE_DIR) / "panels/bench-every-gauge.txt").string();
}

// Reads frames, acknowledging each, until `count` have come each right after the one
// before: the page follows every frame. A page that read nothing for a while first
// gets what changed meanwhile at once; once it follows, it must not fall behind.
bool follows_every_frame(RawPage& page, int count, int64_t* last = nullptr)
{
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(patience);
    std::optional<int64_t> before = page.next_frame(wait);
    int followed = 0;
    while (before && followed < count) {
        const auto frame = page.next_frame(wait);
        if (!frame) {
            ADD_FAILURE() << "no frame after " << *before << (page.closed() ? " (closed)" : "");
            return false;
        }
        if (*frame != *before + 1 && followed > 0) {
            ADD_FAILURE() << "frame " << *frame << " after " << *before;
            return false;
        }
        followed += *frame == *before + 1;
        before = frame;
    }
    if (last != nullptr && before)
        *last = *before;
    return before.has_value();
}

// A close frame's code, or -1 for none; the close is answered, as a browser answers it.
int close_code(RawPage& page)
{
    while (auto message = page.next(std::chrono::duration_cast<std::chrono::milliseconds>(patience))) {
        if (message->opcode == 8 && message->payload.size() >= 2) {
            page.send(RawPage::frame(8, message->payload.substr(0, 2)));
            return static_cast<uint8_t>(message->payload[0]) << 8 | static_cast<uint8_t>(message->payload[1]);
        }
    }
    return -1;
}

// Every message a page sends counts against its budget, pings too, and one past the
// size bound ends it; the page is cut off and the others follow every frame meanwhile.
TEST(ServeBounds, APageThatFloodsIsCutOffWhileTheOthersFollowEveryFrame)
{
    const fs::path dir = work_dir("serve-floods");
    ServeProcess server(dir, {"--panel", default_panel(dir), "--scenario", every_gauge_moving()});
    ASSERT_TRUE(server.serving()) << server.err();
    RawPage follower(server.port(), server.token());
    ASSERT_TRUE(follower.open());
    ASSERT_TRUE(follows_every_frame(follower, 5));

    struct Case {
        const char* name;
        std::string message;
        int times;
        int close; // the close code the page gets, -1 where the connection is cut without one
    };
    const Case cases[] = {
        {"pings", RawPage::frame(9, ""), 1000, -1},
        {"pongs", RawPage::frame(10, ""), 1000, -1},
        {"presses", RawPage::frame_of_text("release"), 1000, 1008},
        {"words no page sends", RawPage::frame_of_text("view 2"), 1000, 1008},
        {"binary messages", RawPage::frame(2, "ack 1"), 1000, 1008},
        {"a message past 256 bytes", RawPage::frame_of_text("press " + std::string(300, '1') + " 1"), 1, 1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPage flooder(server.port(), server.token());
        ASSERT_TRUE(flooder.open());
        std::string flood;
        for (int i = 0; i < c.times; ++i)
            flood += c.message;
        flooder.send(flood);
        EXPECT_TRUE(follows_every_frame(follower, 18));
        if (c.close >= 0) {
            EXPECT_EQ(close_code(flooder), c.close);
        }
        EXPECT_TRUE(flooder.closed_within(std::chrono::duration_cast<std::chrono::milliseconds>(patience)));
    }
    // Within the budget (60 a second, bursts of 120) a page stays.
    RawPage steady(server.port(), server.token());
    ASSERT_TRUE(steady.open());
    std::string burst;
    for (int i = 0; i < 100; ++i)
        burst += RawPage::frame(9, "");
    steady.send(burst);
    EXPECT_TRUE(follows_every_frame(steady, 18));
    EXPECT_FALSE(steady.closed());
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// A page that stops reading (asleep, or on a link that died without a word) holds no
// other page back: the server's writes to it wait, the rest go on.
TEST(ServeBounds, APageThatStopsReadingHoldsNoOtherBack)
{
    const fs::path dir = work_dir("serve-stalled");
    ServeProcess server(dir, {"--panel", default_panel(dir), "--scenario", every_gauge_moving()});
    ASSERT_TRUE(server.serving()) << server.err();
    RawPage follower(server.port(), server.token());
    ASSERT_TRUE(follower.open());
    RawPage stalled(server.port(), server.token());
    ASSERT_TRUE(stalled.open());
    // It says it drew every frame, so that frames keep coming to it, and reads none.
    std::atomic<bool> stop = false;
    std::thread acks([&] {
        for (int frame = 0; !stop && frame < 100000; ++frame) {
            stalled.send(RawPage::frame_of_text("ack " + std::to_string(frame)));
            std::this_thread::sleep_for(20ms);
        }
    });
    int64_t last = 0;
    EXPECT_TRUE(follows_every_frame(follower, 90, &last));
    stop = true;
    acks.join();
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// Connections are bounded: 8 from one address and 32 in all. One past a bound is told
// why (HTTP 503) and closed; a connection that waits for its next request with nothing
// sent gives its place to a new one from its own address.
TEST(ServeBounds, ConnectionsAreBoundedByAddressAndInAllWithAReason)
{
    const fs::path dir = work_dir("serve-connections");
    ServeProcess server(dir, {"--panel", default_panel(dir)});
    ASSERT_TRUE(server.serving()) << server.err();
    const int port = server.port();
    const std::string with_token = "GET /?token=" + server.token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   std::to_string(port) + "\r\n\r\n";
    // Requests begun and not finished: none of them gives way.
    auto begun = [&](const std::string& from, int count) {
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(std::make_unique<RawConnection>(port, from));
            held.back()->send("GET / HTTP/1.1\r\n");
        }
        // Each read by the server before the next connection comes.
        std::this_thread::sleep_for(300ms);
        return held;
    };

    {
        SCOPED_TRACE("from one address");
        auto held = begun("127.0.0.2", 8);
        RawConnection ninth(port, "127.0.0.2");
        EXPECT_EQ(ninth.status_line(10s), "HTTP/1.1 503 Service Unavailable");
        EXPECT_NE(ninth.input().find("Too many connections from this address"), std::string::npos) << ninth.input();
        EXPECT_TRUE(ninth.closed_within(10s));
        // Another address is served meanwhile.
        RawConnection other(port, "127.0.0.3");
        other.send(with_token);
        EXPECT_EQ(other.status_line(10s), "HTTP/1.1 200 OK");
    }
    {
        SCOPED_TRACE("waiting connections give way");
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 8; ++i)
            idle.push_back(std::make_unique<RawConnection>(port, "127.0.0.4"));
        std::this_thread::sleep_for(300ms);
        RawConnection ninth(port, "127.0.0.4");
        ninth.send(with_token);
        EXPECT_EQ(ninth.status_line(10s), "HTTP/1.1 200 OK");
        size_t closed = 0;
        for (auto& connection : idle)
            closed += connection->closed_within(100ms);
        EXPECT_EQ(closed, 1u);
    }
    {
        SCOPED_TRACE("in all");
        std::vector<std::vector<std::unique_ptr<RawConnection>>> held;
        for (int address = 5; address < 9; ++address)
            held.push_back(begun("127.0.0." + std::to_string(address), 8));
        RawConnection more(port, "127.0.0.9");
        EXPECT_EQ(more.status_line(10s), "HTTP/1.1 503 Service Unavailable");
        EXPECT_NE(more.input().find("Too many connections; try again"), std::string::npos) << more.input();
        held.clear();
        // The places come free as the connections close.
        ASSERT_TRUE(eventually([&] {
            RawConnection again(port, "127.0.0.9");
            again.send(with_token);
            return again.status_line(10s) == "HTTP/1.1 200 OK";
        }));
    }
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// SIGTERM ends serve promptly and cleanly whatever pages send meanwhile: floods of
// pings and messages from pages that come back as soon as they are cut off.
TEST(ServeBounds, ServeEndsOnSigtermWhateverPagesSend)
{
    const fs::path dir = work_dir("serve-sigterm");
    ServeProcess server(dir, {"--panel", default_panel(dir), "--scenario", every_gauge_moving()});
    ASSERT_TRUE(server.serving()) << server.err();
    std::atomic<bool> stop = false;
    std::vector<std::thread> flooders;
    for (int opcode : {1, 9}) {
        flooders.emplace_back([&, opcode] {
            const std::string message = opcode == 9 ? RawPage::frame(9, "") : RawPage::frame_of_text("release");
            std::string flood;
            for (int i = 0; i < 200; ++i)
                flood += message;
            while (!stop) {
                RawPage page(server.port(), server.token());
                while (!stop && page.send(flood)) {
                }
            }
        });
    }
    std::this_thread::sleep_for(1s);
    const auto signalled = std::chrono::steady_clock::now();
    server.signal(SIGTERM);
    const int status = server.ended_within(std::chrono::duration_cast<std::chrono::milliseconds>(patience));
    const auto took = std::chrono::steady_clock::now() - signalled;
    stop = true;
    for (std::thread& flooder : flooders)
        flooder.join();
    EXPECT_EQ(status, 0) << server.err();
    // The time it took is measured by make bench; here it only has to end.
    std::cerr << "serve ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms after SIGTERM\n";
}

} // namespace

namespace {

// serve's own options: the kept token (and --new-token), --qr, --window, --listen.
TEST(ServeOptions, TheTokenIsKeptAcrossRunsAndReplacedOnlyWhenAsked)
{
    const fs::path dir = work_dir("serve-token");
    const std::string panel = default_panel(dir);
    std::string first;
    {
        ServeProcess server(dir, {"--panel", panel});
        ASSERT_TRUE(server.serving()) << server.err();
        first = server.token();
    }
    EXPECT_EQ(read_text(dir / "config" / "panelhost" / "access-token"), first + "\n");
    {
        ServeProcess again(dir, {"--panel", panel});
        ASSERT_TRUE(again.serving()) << again.err();
        EXPECT_EQ(again.token(), first);
    }
    ServeProcess renewed(dir, {"--panel", panel, "--new-token", "--qr", (dir / "link.png").string()});
    ASSERT_TRUE(renewed.serving()) << renewed.err();
    EXPECT_NE(renewed.token(), first);
    EXPECT_EQ(read_text(dir / "config" / "panelhost" / "access-token"), renewed.token() + "\n");
    // The old link no longer opens the page.
    RawConnection old(renewed.port());
    old.send("GET /?token=" + first + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(renewed.port()) + "\r\n\r\n");
    EXPECT_EQ(old.status_line(10s), "HTTP/1.1 403 Forbidden");

    // The QR code is of the address printed, 8 pixels a module with the quiet zone.
    auto code = make_qr_code(renewed.url());
    ASSERT_TRUE(code.ok()) << code.error().message;
    const Picture png = read_png(dir / "link.png");
    ASSERT_EQ(png.width, (code->size + 2 * qr_quiet_zone) * 8);
    for (int y = 0; y < code->size; ++y)
        for (int x = 0; x < code->size; ++x)
            ASSERT_EQ(png.at((x + qr_quiet_zone) * 8 + 4, (y + qr_quiet_zone) * 8 + 4), code->at(x, y) ? 0u : 0xffffffu);
    EXPECT_NE(renewed.err().find("wrote " + (dir / "link.png").string()), std::string::npos) << renewed.err();
}

TEST(ServeOptions, AWrongOptionIsRefusedBeforeAnythingIsServed)
{
    const fs::path dir = work_dir("serve-options");
    const std::string panel = default_panel(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {{"--window", "7"}, 1, "panel.ini: no [Window07] section for --window"},
        {{"--window", "seven"}, 2, "--window"},
        {{"--listen", "0.0.0.0:8018"}, 2, "--listen '0.0.0.0:8018'"},
        {{"--listen", "127.0.0.1"}, 2, "--listen '127.0.0.1'"},
        {{"--qr", (dir / "link.txt").string()}, 2, "--qr"},
        {{"--qr", (dir / "missing" / "link.png").string()}, 2, "--qr"},
        {{"--new-token", "yes"}, 2, ""},
    };
    for (const Case& c : cases) {
        std::string command = shell_quote(PANELHOST) + " serve --panel " + shell_quote(panel);
        if (c.args[0] != "--listen")
            command += " --listen 127.0.0.1:0";
        for (const std::string& arg : c.args)
            command += " " + shell_quote(arg);
        const CommandOutput output = run_command("XDG_CONFIG_HOME=" + shell_quote((dir / "config").string()) + " timeout 20 " + command);
        EXPECT_EQ(output.exit_code, c.status) << command << "\n" << output.err;
        EXPECT_NE(output.err.find(c.error), std::string::npos) << command << "\n" << output.err;
        EXPECT_EQ(output.err.find("serving"), std::string::npos) << command;
    }
    // No token was kept by a serve that never started.
    EXPECT_FALSE(fs::exists(dir / "config" / "panelhost" / "access-token"));
}

} // namespace
