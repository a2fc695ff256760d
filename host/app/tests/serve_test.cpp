// panelhost serve seen from a real browser: Debian's chromium, headless, driven over
// its DevTools protocol on a pipe, showing pages of a server on loopback. Every wait
// is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cairo.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include "json_value.h"
#include "live_process.h"
#include "run_command.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// panelhost serve on a free loopback port; its output in files of its folder.
class Server {
public:
    Server(const fs::path& dir, const std::vector<std::string>& args) : m_dir(dir)
    {
        std::vector<std::string> words = {PANELHOST, "serve", "--listen", "127.0.0.1:0"};
        words.insert(words.end(), args.begin(), args.end());
        m_pid = start_process(words, dir / "out.txt", dir / "err.txt");
        eventually([&] {
            std::smatch match;
            const std::string text = err();
            if (std::regex_search(text, match, std::regex("at (http://127\\.0\\.0\\.1:([0-9]+)/)\\?token=([0-9a-f]+)"))) {
                m_base = match[1];
                m_port = std::stoi(match[2]);
                m_token = match[3];
            }
            return !m_base.empty() || waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        });
    }
    ~Server() { stop(); }

    bool serving() const { return !m_base.empty(); }
    std::string url() const { return m_base + "?token=" + m_token; }
    const std::string& base() const { return m_base; }
    const std::string& token() const { return m_token; }
    int port() const { return m_port; }
    std::string out() const { return read_text(m_dir / "out.txt"); }
    std::string err() const { return read_text(m_dir / "err.txt"); }
    int stop()
    {
        const int status = stop_process(m_pid);
        m_pid = -1;
        return status;
    }

private:
    fs::path m_dir;
    pid_t m_pid = -1;
    std::string m_base;
    std::string m_token;
    int m_port = 0;
};

std::string json_quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Headless chromium, its DevTools protocol on file descriptors 3 (to it) and 4 (from
// it), one JSON message per NUL-ended piece.
class Browser {
public:
    explicit Browser(const fs::path& dir)
    {
        int to_browser[2];
        int from_browser[2];
        if (pipe(to_browser) != 0 || pipe(from_browser) != 0)
            return;
        const std::vector<std::string> words = {
            "chromium", "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
            "--user-data-dir=" + (dir / "profile").string(), "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-default-apps", "--disable-extensions", "--mute-audio", "--hide-scrollbars",
            "about:blank"};
        m_pid = start_process(words, dir / "chromium-out.txt", dir / "chromium-err.txt", [&] {
            setenv("HOME", dir.c_str(), 1);
            // Out of the way first: the pipes may have been given 3 or 4 themselves.
            const int reading = fcntl(to_browser[0], F_DUPFD, 100);
            const int writing = fcntl(from_browser[1], F_DUPFD, 100);
            for (int fd : {to_browser[0], to_browser[1], from_browser[0], from_browser[1]})
                close(fd);
            dup2(reading, 3);
            dup2(writing, 4);
            close(reading);
            close(writing);
        });
        close(to_browser[0]);
        close(from_browser[1]);
        m_to = to_browser[1];
        m_from = from_browser[0];
        fcntl(m_from, F_SETFL, O_NONBLOCK);
        signal(SIGPIPE, SIG_IGN);
    }
    ~Browser()
    {
        if (m_to >= 0)
            close(m_to);
        if (m_from >= 0)
            close(m_from);
        stop_process(m_pid);
    }

    bool running() const { return m_pid > 0 && call("Browser.getVersion", "{}").ok; }

    struct Reply {
        bool ok = false;
        JsonValue result;
        std::string text;
    };

    // Sends a command and waits for its answer (events meanwhile are dropped).
    Reply call(const std::string& method, const std::string& params, const std::string& session = "") const
    {
        const int id = ++m_next_id;
        std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
        if (!session.empty())
            message += ",\"sessionId\":\"" + session + "\"";
        message += "}";
        message.push_back('\0');
        if (write(m_to, message.data(), message.size()) != static_cast<ssize_t>(message.size()))
            return {};
        const auto give_up = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < give_up) {
            const size_t end = m_input.find('\0');
            if (end == std::string::npos) {
                pollfd ready{m_from, POLLIN, 0};
                poll(&ready, 1, 200);
                char buffer[65536];
                const ssize_t got = read(m_from, buffer, sizeof buffer);
                if (got == 0)
                    return {};
                if (got > 0)
                    m_input.append(buffer, static_cast<size_t>(got));
                continue;
            }
            const std::string piece = m_input.substr(0, end);
            m_input.erase(0, end + 1);
            bool ok = false;
            JsonValue value = JsonReader::parse(piece, ok);
            if (!ok || value["id"].number != id)
                continue;
            Reply reply;
            reply.ok = value["error"].type == JsonValue::Type::Null;
            reply.result = value["result"];
            reply.text = piece.substr(0, 400);
            return reply;
        }
        return {};
    }

    // A new tab showing `url` in a window of the size and pixel ratio given.
    std::string open_page(const std::string& url, int width, int height, double pixel_ratio) const
    {
        const Reply target = call("Target.createTarget", "{\"url\":\"about:blank\"}");
        const Reply attached = call("Target.attachToTarget",
                                    "{\"targetId\":\"" + target.result["targetId"].text + "\",\"flatten\":true}");
        const std::string session = attached.result["sessionId"].text;
        call("Emulation.setDeviceMetricsOverride",
             "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                 ",\"deviceScaleFactor\":" + std::to_string(pixel_ratio) + ",\"mobile\":false}",
             session);
        call("Page.navigate", "{\"url\":" + json_quoted(url) + "}", session);
        return session;
    }

    // The value of a JavaScript expression (awaited if a promise).
    JsonValue evaluate(const std::string& session, const std::string& expression) const
    {
        return call("Runtime.evaluate",
                    "{\"expression\":" + json_quoted(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}",
                    session)
            .result["result"]["value"];
    }

    void mouse(const std::string& session, const std::string& type, double x, double y,
               const std::string& extra = "") const
    {
        call("Input.dispatchMouseEvent",
             "{\"type\":\"" + type + "\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                 ",\"button\":\"left\",\"clickCount\":1" + extra + "}",
             session);
    }

private:
    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
    mutable int m_next_id = 0;
    mutable std::string m_input;
};

std::string base64_decoded(const std::string& text)
{
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* found = std::strchr(digits, c);
        if (c == '=' || found == nullptr || c == '\0')
            continue;
        bits = bits << 6 | static_cast<uint32_t>(found - digits);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// A "data:image/png;base64," address's picture.
Picture picture_of_data_url(const std::string& url)
{
    const std::string bytes = base64_decoded(url.substr(url.find(',') + 1));
    struct Reading {
        const std::string* bytes;
        size_t at = 0;
    } reading{&bytes};
    return picture_of_surface(cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int size) {
            auto* r = static_cast<Reading*>(closure);
            if (r->at + size > r->bytes->size())
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes->data() + r->at, size);
            r->at += size;
            return CAIRO_STATUS_SUCCESS;
        },
        &reading));
}

// The default panel on the modules this build made.
std::string default_panel(const fs::path& dir)
{
    std::string text = read_text(fs::path(SOURCE_DIR) / "panels/default.ini");
    text = std::regex_replace(text, std::regex("\\[Host\\]"), "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR));
    write_text(dir / "panel.ini", text);
    return (dir / "panel.ini").string();
}

// What a page shows, read in one go so that the picture and its frame agree.
struct Shown {
    int64_t frame = -1;
    double scale = 0;
    Picture picture;
};

Shown shown(const Browser& browser, const std::string& page)
{
    const JsonValue value = browser.evaluate(
        page, "({frame: panelhost.frame, scale: panelhost.scale, png: document.getElementById('panel').toDataURL()})");
    Shown result;
    result.frame = static_cast<int64_t>(value["frame"].number);
    result.scale = value["scale"].number;
    if (result.frame >= 0)
        result.picture = picture_of_data_url(value["png"].text);
    return result;
}

double number(const Browser& browser, const std::string& page, const std::string& expression)
{
    return browser.evaluate(page, expression).number;
}

// The key events panelhost printed: the values sent, in order.
std::vector<int64_t> key_event_values(const std::string& out, std::vector<int64_t>* frames = nullptr)
{
    std::vector<int64_t> values;
    for (const PrintedKeyEvent& event : printed_key_events(out)) {
        if (event.gauge != "cdiva_nb" || event.event != 65717)
            continue;
        values.push_back(event.value);
        if (frames != nullptr)
            frames->push_back(event.frame);
    }
    return values;
}

#define REQUIRE_BROWSER(browser)                                                                                      \
    ASSERT_TRUE(browser.running()) << "headless chromium did not answer (tools/install-deps.sh installs chromium)"

// The page shows at the device's own pixels exactly what render draws of the same
// frame at that scale, while the default flight plays; what reaches it are the
// changed boxes, not whole pictures.
TEST(ServePage, ShowsWhatRenderDrawsOfTheSameFrameAtTheScreensPixels)
{
    const fs::path dir = work_dir("serve-picture");
    const std::string panel = default_panel(dir);
    const std::string flight = (fs::path(SOURCE_DIR) / "panels/default-flight.txt").string();
    Server server(dir, {"--panel", panel, "--scenario", flight, "--at", "40"});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    // 800 x 540 CSS pixels at 1.5 device pixels each: the 790 x 530 panel fits at
    // min(800/790, 540/530) x 1.5 = 1.519 device pixels per panel pixel.
    const std::string page = browser.open_page(server.url(), 800, 540, 1.5);
    ASSERT_TRUE(eventually([&] { return number(browser, page, "panelhost.frame") >= 40 * 18 + 36; }));
    const Shown seen = shown(browser, page);
    EXPECT_EQ(seen.scale, 1.519);
    EXPECT_NEAR(number(browser, page, "document.getElementById('panel').getBoundingClientRect().width * devicePixelRatio"),
                seen.picture.width, 0.01);

    const fs::path rendered = dir / "render.png";
    const CommandOutput render =
        run_command(shell_quote(PANELHOST) + " render --panel " + shell_quote(panel) + " --scenario " +
                    shell_quote(flight) + " --frame " + std::to_string(seen.frame) + " --scale 1.519 --out " +
                    shell_quote(rendered.string()));
    ASSERT_EQ(render.exit_code, 0) << render.err;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(rendered.c_str());
    const Picture expected = picture_of_surface(surface);
    ASSERT_EQ(seen.picture.width, expected.width);
    ASSERT_EQ(seen.picture.height, expected.height);
    size_t differing = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i)
        differing += seen.picture.pixels[i] != expected.pixels[i];
    EXPECT_EQ(differing, 0u) << "frame " << seen.frame;

    // While the flight plays on, the page gets far less than a whole picture for each
    // frame it moves on by. A page that falls behind (a loaded machine) gets several
    // frames' changes at once, which counts by the frames it moved on by, not by the
    // pictures it drew.
    const std::string progress = "({frame: panelhost.frame, pixels: panelhost.pixelsDrawn})";
    const JsonValue before = browser.evaluate(page, progress);
    ASSERT_TRUE(eventually([&] { return number(browser, page, "panelhost.frame") >= before["frame"].number + 20; }));
    const JsonValue after = browser.evaluate(page, progress);
    const double frames = after["frame"].number - before["frame"].number;
    const double pixels = after["pixels"].number - before["pixels"].number;
    EXPECT_LT(pixels, frames * expected.width * expected.height / 2) << "whole pictures were sent";
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// A click on the course knob turns the course (the key event goes out as the window
// sends it) and both pages show the turned card; holding repeats by the host's rule,
// the wheel steps, the pointer shows a plus.
TEST(ServePage, AClickOnTheCourseKnobTurnsTheCardOnEveryPage)
{
    const fs::path dir = work_dir("serve-knob");
    Server server(dir, {"--panel", default_panel(dir), "--frame", "60", "--set", "AVIONICS_POWER=1", "--set",
                        "NAV1_OBS=90"});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    const std::string first = browser.open_page(server.url(), 790, 530, 1);
    const std::string second = browser.open_page(server.url(), 790, 530, 1);
    for (const std::string& page : {first, second})
        ASSERT_TRUE(eventually([&] { return number(browser, page, "panelhost.frame") >= 62; }));
    const Picture before = shown(browser, first).picture;
    EXPECT_EQ(shown(browser, second).picture.pixels, before.pixels);

    // The increase rectangle of cdiva_nb's knob, from the mouse rectangles the page has.
    const JsonValue knob = browser.evaluate(first, R"(
        (() => { for (const g of panelhost.gauges) for (const s of g.spots)
                     if (s[4] === 1 && s[5].startsWith('cdiva_nb')) return {x: s[0] + s[2] / 2, y: s[1] + s[3] / 2};
                 return null; })())");
    ASSERT_EQ(knob.type, JsonValue::Type::Object);
    const double x = knob["x"].number;
    const double y = knob["y"].number;
    // The wheel reaches only the tab in front.
    browser.call("Page.bringToFront", "{}", first);
    browser.mouse(first, "mouseMoved", x, y, ",\"button\":\"none\"");
    EXPECT_NE(browser.evaluate(first, "document.getElementById('panel').style.cursor").text.find("url(\"data:image/png"),
              std::string::npos);

    browser.mouse(first, "mousePressed", x, y);
    browser.mouse(first, "mouseReleased", x, y);
    ASSERT_TRUE(eventually([&] { return key_event_values(server.out()).size() == 1; })) << server.out();
    EXPECT_EQ(key_event_values(server.out()).front(), 91);
    Picture turned;
    ASSERT_TRUE(eventually([&] {
        turned = shown(browser, first).picture;
        return turned.pixels != before.pixels && shown(browser, second).picture.pixels == turned.pixels;
    }));

    // Held: repeats 6 frames after the press, then every 2, until released.
    browser.mouse(first, "mousePressed", x, y);
    ASSERT_TRUE(eventually([&] { return key_event_values(server.out()).size() >= 5; })) << server.out();
    browser.mouse(first, "mouseReleased", x, y);
    std::this_thread::sleep_for(1s);
    std::vector<int64_t> frames;
    const size_t held = key_event_values(server.out(), &frames).size();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(key_event_values(server.out()).size(), held) << "repeats after the release";
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[2] - frames[1], 6);
    for (size_t i = 3; i < frames.size(); ++i)
        EXPECT_EQ(frames[i] - frames[i - 1], 2) << i;

    // Two notches of the wheel up: two steps.
    browser.call("Input.dispatchMouseEvent",
                 "{\"type\":\"mouseWheel\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                     ",\"deltaX\":0,\"deltaY\":-200}",
                 first);
    ASSERT_TRUE(eventually([&] { return key_event_values(server.out()).size() == held + 2; })) << server.out();
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// Raw HTTP on loopback: the status line of the answer to `request`.
std::string status_line(int port, const std::string& request)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!write(fd, request.data(), request.size());
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0)
            answer.assign(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// Without the token nothing is served, not the page nor the live connection; requests
// are bounded in size and a page in the messages it may send.
TEST(ServePage, WithoutTheTokenNothingIsServedAndRequestsAreBounded)
{
    const fs::path dir = work_dir("serve-refused");
    Server server(dir, {"--panel", default_panel(dir)});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    const std::string refused = browser.open_page(server.base(), 400, 300, 1);
    ASSERT_TRUE(eventually([&] {
        return browser.evaluate(refused, "document.body ? document.body.innerText : ''").text.find("Forbidden") !=
               std::string::npos;
    }));
    const std::string live_without_token = R"(new Promise((done) => {
        const socket = new WebSocket('ws://' + location.host + '/live');
        socket.onopen = () => done('open');
        socket.onerror = () => done('refused'); }))";
    EXPECT_EQ(browser.evaluate(refused, live_without_token).text, "refused");

    // A page with the token, flooding the live connection, is cut off.
    const std::string page = browser.open_page(server.url(), 400, 300, 1);
    ASSERT_TRUE(eventually([&] { return number(browser, page, "panelhost.frame") >= 0; }));
    const std::string flood = R"(new Promise((done) => {
        const socket = new WebSocket('ws://' + location.host + '/live' + location.search);
        socket.onopen = () => { for (let i = 0; i < 1000; ++i) socket.send('release'); };
        socket.onclose = (event) => done(event.code); }))";
    EXPECT_EQ(browser.evaluate(page, flood).number, 1008);

    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"no token", "GET / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 403 Forbidden"},
        {"a wrong token", "GET /?token=00000000000000000000000000000000 HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"an upgrade without the token",
         "GET /live HTTP/1.1\r\n" + host +
             "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"a header past 8 KiB", "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(9000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a body", "GET / HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n0123456789",
         "HTTP/1.1 413 Payload Too Large"},
        {"another method", "POST /?token=" + server.token() + " HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_line(server.port(), c.request), c.status) << c.name;
    EXPECT_EQ(server.stop(), 0) << server.err();
}

} // namespace
