// Debian's chromium, headless, driven over its DevTools protocol on a pipe: pages of a
// served panel for the tests, the benchmark and the README's screenshot. Every wait is
// bounded.
#pragma once

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json_value.h"
#include "live_process.h"

// Escapes only the quote, the backslash and the newline; every other character, control characters
// included, is copied as it is. Example: a"b gives "a\"b".
inline std::string json_quoted(const std::string& text)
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
    explicit Browser(const std::filesystem::path& dir)
    {
        int to_browser[2];
        int from_browser[2];
        // On failure the constructor returns early with m_pid still -1, so running() reports
        // false.
        if (pipe(to_browser) != 0 || pipe(from_browser) != 0)
            return;
        const std::vector<std::string> words = {
            "chromium", "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
            "--user-data-dir=" + (dir / "profile").string(), "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic",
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
        // The browser's ends are closed here so that a read sees end of file once the browser
        // exits, which call treats as a failure.
        close(to_browser[0]);
        close(from_browser[1]);
        m_to = to_browser[1];
        m_from = from_browser[0];
        // Non-blocking, so a read after poll times out returns at once instead of hanging past the
        // deadline.
        fcntl(m_from, F_SETFL, O_NONBLOCK);
        // A write to a browser that has gone away would otherwise raise SIGPIPE and end the test
        // process; with it ignored, the write fails and call returns an empty Reply.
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

    // A round trip, not just a live pid: the browser must answer a command.
    bool running() const { return m_pid > 0 && call("Browser.getVersion", "{}").ok; }

    struct Reply {
        bool ok = false;
        JsonValue result;
        std::string text;
    };

    // Sends a command and waits for its answer (events meanwhile are dropped).
    Reply call(const std::string& method, const std::string& params, const std::string& session = "") const
    {
        // Ids start at 1 and only grow, so each reply is matched to its command by id.
        const int id = ++m_next_id;
        std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
        if (!session.empty())
            message += ",\"sessionId\":\"" + session + "\"";
        message += "}";
        // Each message ends in a NUL, which marks the message boundary on the pipe.
        message.push_back('\0');
        if (write(m_to, message.data(), message.size()) != static_cast<ssize_t>(message.size()))
            return {};
        const auto give_up = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < give_up) {
            // m_input may already hold a complete message from an earlier read. Only when it holds
            // none is more read, after waits of at most 200 ms.
            const size_t end = m_input.find('\0');
            if (end == std::string::npos) {
                pollfd ready{m_from, POLLIN, 0};
                poll(&ready, 1, 200);
                char buffer[65536];
                const ssize_t got = read(m_from, buffer, sizeof buffer);
                // End of file: the browser has closed its end.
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
            // Pieces that do not parse or that carry another id are dropped, not kept for a later
            // call.
            if (!ok || value["id"].number != id)
                continue;
            Reply reply;
            // ok is true when the reply's error member reads as Null; text keeps the first 400
            // characters for use in failure messages.
            reply.ok = value["error"].type == JsonValue::Type::Null;
            reply.result = value["result"];
            reply.text = piece.substr(0, 400);
            return reply;
        }
        // The deadline passed with no matching reply, so the Reply is empty and ok is false.
        return {};
    }

    // A new tab showing `url` in a window of the size and pixel ratio given; with
    // `touch`, a phone's or tablet's screen that takes fingers.
    std::string open_page(const std::string& url, int width, int height, double pixel_ratio, bool touch = false) const
    {
        // The tab starts blank and is navigated only after its size and touch setting are in
        // place, so the page first loads at that size.
        const Reply target = call("Target.createTarget", "{\"url\":\"about:blank\"}");
        const Reply attached = call("Target.attachToTarget",
                                    "{\"targetId\":\"" + target.result["targetId"].text + "\",\"flatten\":true}");
        const std::string session = attached.result["sessionId"].text;
        // Kept so that close_page, which is given only the session, can name the target.
        m_targets[session] = target.result["targetId"].text;
        call("Emulation.setDeviceMetricsOverride",
             "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                 ",\"deviceScaleFactor\":" + std::to_string(pixel_ratio) + ",\"mobile\":" + (touch ? "true" : "false") + "}",
             session);
        if (touch)
            call("Emulation.setTouchEmulationEnabled", "{\"enabled\":true,\"maxTouchPoints\":5}", session);
        call("Page.navigate", "{\"url\":" + json_quoted(url) + "}", session);
        return session;
    }

    void close_page(const std::string& session) const
    {
        // A session that was not opened here gives an empty target id.
        call("Target.closeTarget", "{\"targetId\":\"" + m_targets[session] + "\"}");
    }

    // The value of a JavaScript expression (awaited if a promise).
    JsonValue evaluate(const std::string& session, const std::string& expression) const
    {
        return call("Runtime.evaluate",
                    "{\"expression\":" + json_quoted(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}",
                    session)
            .result["result"]["value"];
    }

    // extra is spliced in just before the closing brace, so it must begin with a comma.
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
    // Mutable because call, which advances the id and the input buffer, is const.
    mutable int m_next_id = 0;
    mutable std::map<std::string, std::string> m_targets; // by session
    // Bytes read past the last complete message, kept for the next call.
    mutable std::string m_input;
};

inline std::string base64_decoded(const std::string& text)
{
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* found = std::strchr(digits, c);
        // '=' padding and characters outside the table are skipped. The '\0' test is needed
        // because strchr finds the table's own terminator for it.
        if (c == '=' || found == nullptr || c == '\0')
            continue;
        // Each digit adds 6 bits, and a byte is taken whenever 8 or more are pending. Four digits
        // give 6 bits, then 12 (one byte, 4 left), then 10 (one byte, 2 left), then 8 (one byte, 0
        // left): three bytes. Older bits shift off the top of the 32-bit word, but no more than 13
        // bits are ever needed at once.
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
inline Picture picture_of_data_url(const std::string& url)
{
    // Decodes what follows the first comma. With no comma, find gives npos, which wraps to 0 when
    // 1 is added, and the whole string is decoded.
    return picture_of_surface(surface_of_png_bytes(base64_decoded(url.substr(url.find(',') + 1))));
}

