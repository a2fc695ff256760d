// A served page without a browser: a socket of its own on loopback (from any loopback
// address), speaking HTTP and the WebSocket framing by hand, so that a test can send
// what no browser sends (pings, floods, oversized messages) and stop reading at will.
// Every read is bounded in time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

class RawConnection {
public:
    // Connects to 127.0.0.1:`port` from `from` (any 127.x.y.z address).
    RawConnection(int port, const std::string& from = "127.0.0.1")
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }
    // Bytes received so far.
    size_t received() const { return m_received; }

    bool send(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t step = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (step <= 0)
                return false;
            sent += static_cast<size_t>(step);
        }
        return true;
    }

    // Whatever comes within `wait`, appended to what came before.
    bool receive(std::chrono::milliseconds wait)
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
            return false;
        char buffer[65536];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            m_closed = true;
            return false;
        }
        m_input.append(buffer, static_cast<size_t>(got));
        m_received += static_cast<size_t>(got);
        return true;
    }

    // Reads until the other side closes, or `wait` passes.
    bool closed_within(std::chrono::milliseconds wait)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (!m_closed && std::chrono::steady_clock::now() < end)
            receive(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
        return m_closed;
    }

    // The HTTP answer's status line, once its head has come.
    std::string status_line(std::chrono::milliseconds wait)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (m_input.find("\r\n\r\n") == std::string::npos && !m_closed && std::chrono::steady_clock::now() < end)
            receive(std::chrono::milliseconds(50));
        return m_input.substr(0, m_input.find("\r\n"));
    }

    std::string& input() { return m_input; }
    bool closed() const { return m_closed; }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_input;
    size_t m_received = 0;
};

// A WebSocket client of the live connection.
class RawPage : public RawConnection {
public:
    struct Message {
        int opcode = 0; // 1 text, 2 binary, 8 close, 9 ping, 10 pong
        std::string payload;
    };

    RawPage(int port, const std::string& token, const std::string& from = "127.0.0.1") : RawConnection(port, from)
    {
        send("GET /live?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
             "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        m_open = status_line(std::chrono::seconds(10)) == "HTTP/1.1 101 Switching Protocols";
        if (m_open)
            input().erase(0, input().find("\r\n\r\n") + 4);
    }

    bool open() const { return m_open; }

    // One frame from the client: masked, as the protocol wants.
    static std::string frame(int opcode, const std::string& payload)
    {
        std::string out;
        out += static_cast<char>(0x80 | opcode);
        const size_t size = payload.size();
        if (size < 126) {
            out += static_cast<char>(0x80 | size);
        } else {
            out += static_cast<char>(0x80 | 126);
            out += static_cast<char>(size >> 8);
            out += static_cast<char>(size & 0xff);
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        out.append(mask, 4);
        for (size_t i = 0; i < size; ++i)
            out += static_cast<char>(payload[i] ^ mask[i % 4]);
        return out;
    }

    // The next whole message from the server, within `wait`.
    std::optional<Message> next(std::chrono::milliseconds wait)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (true) {
            if (auto message = take())
                return message;
            if (closed() || std::chrono::steady_clock::now() >= end)
                return std::nullopt;
            receive(std::chrono::milliseconds(20));
        }
    }

    // The frame number of the next frame message (acknowledged at once), skipping the
    // text messages before it.
    std::optional<int64_t> next_frame(std::chrono::milliseconds wait, bool acknowledge = true)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (true) {
            const auto left = std::max(std::chrono::steady_clock::duration::zero(), end - std::chrono::steady_clock::now());
            auto message = next(std::chrono::duration_cast<std::chrono::milliseconds>(left));
            if (!message)
                return std::nullopt;
            if (message->opcode != 2 || message->payload.size() < 12)
                continue;
            const auto* bytes = reinterpret_cast<const uint8_t*>(message->payload.data());
            const int64_t frame = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | int64_t{bytes[7]} << 24;
            if (acknowledge)
                send(frame_of_text("ack " + std::to_string(frame)));
            return frame;
        }
    }

    static std::string frame_of_text(const std::string& text) { return frame(1, text); }

private:
    std::optional<Message> take()
    {
        const std::string& in = input();
        if (in.size() < 2)
            return std::nullopt;
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
        size_t size = byte(1) & 0x7f;
        size_t at = 2;
        if (size == 126) {
            if (in.size() < 4)
                return std::nullopt;
            size = size_t{byte(2)} << 8 | byte(3);
            at = 4;
        } else if (size == 127) {
            if (in.size() < 10)
                return std::nullopt;
            size = 0;
            for (int i = 0; i < 8; ++i)
                size = size << 8 | byte(2 + i);
            at = 10;
        }
        if (in.size() < at + size)
            return std::nullopt;
        Message message{byte(0) & 0x0f, in.substr(at, size)};
        input().erase(0, at + size);
        return message;
    }

    bool m_open = false;
};
