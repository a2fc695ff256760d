// Feeds on POSIX systems: standard input read without blocking through poll(), and
// a UDP socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "feed.h"

namespace {

std::string system_reason()
{
    return std::strerror(errno);
}

// Whether a read on `fd` would not block now.
bool readable(int fd, int timeout_ms)
{
    pollfd wanted{fd, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&wanted, 1, timeout_ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

class StandardInputFeed final : public Feed {
public:
    Result<std::vector<FeedLine>> poll() override
    {
        std::vector<FeedLine> lines;
        while (!m_ended && readable(STDIN_FILENO, 0)) {
            if (Status read = read_once(lines); !read)
                return read.error();
        }
        return lines;
    }

    Result<std::vector<FeedLine>> read_to_end() override
    {
        std::vector<FeedLine> lines;
        while (!m_ended) {
            if (Status read = read_once(lines); !read)
                return read.error();
        }
        return lines;
    }

    void send_back(std::string_view) override {}
    std::string name() const override { return "standard input"; }

private:
    Status read_once(std::vector<FeedLine>& lines)
    {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                return done();
            return Error{"feed: cannot read standard input: " + system_reason()};
        }
        if (got == 0) {
            m_ended = true;
            m_lines.finish(lines);
        } else {
            m_lines.add(std::string_view(buffer, static_cast<size_t>(got)), lines);
        }
        return done();
    }

    LineSplitter m_lines;
    bool m_ended = false;
};

class UdpFeed final : public Feed {
public:
    explicit UdpFeed(int socket) : m_socket(socket) {}
    ~UdpFeed() override { ::close(m_socket); }
    UdpFeed(const UdpFeed&) = delete;
    UdpFeed& operator=(const UdpFeed&) = delete;

    static Result<std::unique_ptr<Feed>> open(const FeedSource& source)
    {
        sockaddr_storage address{};
        socklen_t length = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        const std::string given = "udp:" + source.address + ":" + std::to_string(source.port);
        if (::inet_pton(AF_INET, source.address.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(source.port);
            length = sizeof *v4;
        } else if (::inet_pton(AF_INET6, source.address.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(source.port);
            length = sizeof *v6;
        } else {
            return Error{"feed " + given + ": not an IPv4 or IPv6 address"};
        }
        const int fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Error{"feed " + given + ": cannot make a socket: " + system_reason()};
        auto feed = std::make_unique<UdpFeed>(fd);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
            return Error{"feed " + given + ": cannot listen there: " + system_reason()};
        sockaddr_storage bound{};
        socklen_t bound_length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);
        const uint16_t port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                               : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
        feed->m_name = bound.ss_family == AF_INET6 ? "udp:[" + source.address + "]:" + std::to_string(port)
                                                   : "udp:" + source.address + ":" + std::to_string(port);
        return std::unique_ptr<Feed>(std::move(feed));
    }

    Result<std::vector<FeedLine>> poll() override
    {
        std::vector<FeedLine> lines;
        while (readable(m_socket, 0))
            receive(lines);
        return lines;
    }

    Result<std::vector<FeedLine>> read_to_end() override
    {
        std::vector<FeedLine> lines;
        bool ended = false;
        while (!ended) {
            if (readable(m_socket, -1))
                ended = !receive(lines);
        }
        return lines;
    }

    void send_back(std::string_view text) override
    {
        if (m_sender_length == 0)
            return;
        // A reply that cannot go out is dropped, as a datagram may be.
        (void)::sendto(m_socket, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&m_sender),
                       m_sender_length);
    }

    std::string name() const override { return m_name; }

private:
    // One datagram's lines; false for an empty datagram, the end of the feed.
    bool receive(std::vector<FeedLine>& lines)
    {
        char buffer[65536];
        sockaddr_storage sender{};
        socklen_t sender_length = sizeof sender;
        const ssize_t got = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&sender), &sender_length);
        if (got < 0)
            return true;
        m_sender = sender;
        m_sender_length = sender_length;
        if (got == 0)
            return false;
        LineSplitter split;
        split.add(std::string_view(buffer, static_cast<size_t>(got)), lines);
        split.finish(lines);
        return true;
    }

    int m_socket;
    std::string m_name;
    sockaddr_storage m_sender{};
    socklen_t m_sender_length = 0;
};

} // namespace

Result<std::unique_ptr<Feed>> open_feed(const FeedSource& source)
{
    if (source.kind == FeedSource::Kind::StandardInput)
        return std::unique_ptr<Feed>(std::make_unique<StandardInputFeed>());
    return UdpFeed::open(source);
}
