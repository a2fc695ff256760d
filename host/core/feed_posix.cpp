// Feeds on POSIX systems: standard input read without blocking through poll(), and
// UDP sockets; addresses parsed by the system and judged against its interfaces.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "feed.h"
#include "feed_record.h"
#include "input_file.h"

namespace {

// Describes errno as it stands, so it is only meaningful directly after the failing call and
// before any other call that may change errno.
std::string system_reason()
{
    return std::strerror(errno);
}

// Whether a read on `fd` would not block now, waiting at most `timeout_ms`.
bool readable(int fd, int timeout_ms)
{
    pollfd wanted{fd, POLLIN, 0};
    int ready = 0;
    // A poll interrupted by a signal is retried with the same timeout, so a signal can stretch the
    // total wait. A timeout and any other poll failure both give false. A hang-up or error on fd
    // also counts as ready, so the read that follows sees the end or the failure instead of
    // blocking.
    do
        ready = ::poll(&wanted, 1, timeout_ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Reads an IPv4 or IPv6 socket address into a NetAddress, with the port in host order. Every
// family other than AF_INET is read as IPv6, so callers pass only those two families. Only the
// IPv6 branch sets the version and the scope; the IPv4 branch keeps what NetAddress starts with.
NetAddress from_sockaddr(const sockaddr* address)
{
    NetAddress parsed;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        std::memcpy(parsed.bytes.data(), &v4->sin_addr, 4);
        parsed.port = ntohs(v4->sin_port);
    } else {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        parsed.version = 6;
        std::memcpy(parsed.bytes.data(), &v6->sin6_addr, 16);
        parsed.port = ntohs(v6->sin6_port);
        parsed.scope = v6->sin6_scope_id;
    }
    return parsed;
}

// Builds the socket address for bind or sendto and returns the length to pass with it. The whole
// storage is zeroed first, so padding and the IPv6 flow label are zero. Any version other than 4
// is built as IPv6.
socklen_t to_sockaddr(const NetAddress& address, sockaddr_storage& out)
{
    out = {};
    if (address.version == 4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
        std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
        return sizeof *v4;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.port);
    v6->sin6_scope_id = address.scope;
    std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
    return sizeof *v6;
}

// Uses the steady clock, so a change to the wall clock cannot make times jump or run backwards.
double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Creates a feed record with its header written: under a new temporary name beside
// `path` (never through a link planted there), renamed into place once the header is
// on disk, so that the datagrams that follow land in a file that is already where it
// was asked for. What is at `path` and is not a regular file (or a link) is refused,
// so a FIFO cannot hold the feed up and a device is never replaced.
Result<std::FILE*> create_record(const std::string& path)
{
    const std::string what = "--record " + path;
    struct stat found {};
    // lstat looks at the name itself, not through a link. A missing path passes. An existing link
    // also passes, because the rename below replaces the link rather than writing through it.
    if (::lstat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISLNK(found.st_mode))
        return Error{what + ": " + not_a_regular_file(path).value_or("it is no regular file") +
                     "; a record is written to a regular file"};
    const std::filesystem::path target(path);
    // Builds a hidden name in the same directory, so the rename stays on one file system. For
    // example, logs/feed.rec with process id 4242 gives logs/.feed.rec.part-4242. The file name is
    // cut to 200 characters so that the suffix still fits common name limits.
    const std::string base = "." + target.filename().string().substr(0, 200) + ".part-" + std::to_string(::getpid());
    std::filesystem::path temporary;
    int fd = -1;
    // O_EXCL with O_NOFOLLOW only ever creates a fresh file and fails on anything already there, a
    // link included. Only EEXIST moves on to the next name (base-1 up to base-99). Any other
    // failure ends the search at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target.parent_path() / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Error{what + ": cannot write it: " + system_reason()};
    // If fdopen fails, the descriptor is still open, which is why the cleanup below closes fd
    // directly in that case.
    std::FILE* file = ::fdopen(fd, "w");
    const std::string header = std::string(feed_record_header) + "\n";
    const bool written = file != nullptr && std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
                         std::fflush(file) == 0;
    // Captured at once, since rename, fclose and unlink below may change errno. It holds the cause
    // when the header could not be written.
    const std::string reason = system_reason();
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0)
        return file;
    // When the header was written, the only step left that can fail is the rename, so errno now
    // describes that.
    const std::string rename_reason = written ? system_reason() : reason;
    if (file != nullptr)
        std::fclose(file);
    else
        ::close(fd);
    ::unlink(temporary.c_str());
    return Error{what + ": cannot write it: " + rename_reason};
}

// Treats standard input as a feed. One LineSplitter lives across polls, so a line that arrives
// split over two reads is still joined.
class StandardInputFeed final : public Feed {
public:
    Status poll(std::vector<FeedLine>& lines) override
    {
        size_t taken = 0;
        // Reads only while poll says data is waiting, so a call never blocks. The byte cap is
        // checked before each read, so one call can take up to feed_poll_bytes plus 16383 bytes.
        while (!m_ended && taken < feed_poll_bytes && readable(STDIN_FILENO, 0)) {
            char buffer[16384];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0) {
                // An interrupted or would-block read ends this round without an error; the next
                // poll tries again.
                if (errno == EINTR || errno == EAGAIN)
                    break;
                return Error{"feed: cannot read standard input: " + system_reason()};
            }
            if (got == 0) {
                // At end of input, finish is called once, so whatever m_lines still holds is
                // handed on, and the feed stays ended from then on.
                m_ended = true;
                m_lines.finish(lines);
                break;
            }
            taken += static_cast<size_t>(got);
            m_lines.add(std::string_view(buffer, static_cast<size_t>(got)), lines);
        }
        return done();
    }

    // Sleeps until input arrives or the timeout passes. The result is dropped because poll checks
    // again itself.
    void wait(int timeout_ms) override
    {
        if (!m_ended)
            (void)readable(STDIN_FILENO, timeout_ms);
    }
    bool ended() const override { return m_ended; }
    // Standard input has nowhere to send a reply, so text given back is dropped.
    void send_back(std::string_view) override {}
    std::string name() const override { return "standard input"; }

private:
    LineSplitter m_lines;
    bool m_ended = false;
};

// Treats a UDP socket as a feed. Each datagram is cut into lines stamped with its arrival time and
// is optionally written to a record. The sender of the latest datagram is where send_back replies.
class UdpFeed final : public Feed {
public:
    explicit UdpFeed(int socket) : m_socket(socket) {}
    // Owns both the socket and the record file. Copying is deleted so that neither is closed
    // twice.
    ~UdpFeed() override
    {
        ::close(m_socket);
        if (m_record != nullptr)
            std::fclose(m_record);
    }
    UdpFeed(const UdpFeed&) = delete;
    UdpFeed& operator=(const UdpFeed&) = delete;

    static Result<std::unique_ptr<Feed>> open(const FeedSource& source, const FeedOptions& options)
    {
        // The socket family follows the address version, so an IPv4 address gets an AF_INET
        // socket.
        const NetAddress address = without_ipv4_mapping(source.address);
        sockaddr_storage bind_to{};
        const socklen_t length = to_sockaddr(address, bind_to);
        const std::string given = "udp:" + address.text();
        const int fd = ::socket(bind_to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Error{"feed " + given + ": cannot make a socket: " + system_reason()};
        // The feed is made right after the socket exists, so every error return below closes the
        // descriptor through the destructor.
        auto feed = std::make_unique<UdpFeed>(fd);
        if (address.version == 6) {
            // Makes the IPv6 socket take IPv6 traffic only. The setsockopt result is not checked.
            const int only = 1;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        }
        // A nonzero interface index marks the address as a multicast group to join on that
        // interface.
        const bool group = source.interface_index != 0;
        if (group) {
            // Bound to the group itself (never to every address), and shared: each
            // panel on this machine that joins the group gets every datagram.
            const int reuse = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            // An IPv6 group is bound with the interface as its scope, which link-local groups
            // need.
            if (address.version == 6)
                reinterpret_cast<sockaddr_in6*>(&bind_to)->sin6_scope_id = source.interface_index;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&bind_to), length) != 0)
            return Error{"feed " + given + ": cannot listen there: " + system_reason()};
        if (group) {
            int joined = 0;
            // Both IPv4 (ip_mreqn) and IPv6 (ipv6_mreq) join by interface index, not by interface
            // address.
            if (address.version == 4) {
                ip_mreqn request{};
                std::memcpy(&request.imr_multiaddr, address.bytes.data(), 4);
                request.imr_ifindex = static_cast<int>(source.interface_index);
                joined = ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
            } else {
                ipv6_mreq request{};
                std::memcpy(&request.ipv6mr_multiaddr, address.bytes.data(), 16);
                request.ipv6mr_interface = source.interface_index;
                joined = ::setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request);
            }
            if (joined != 0)
                return Error{"feed " + given + "@" + source.interface_name + ": cannot join the group there: " +
                             system_reason() + " (does the interface take multicast, with a route for the group?)"};
        }
        // Asks the kernel what was bound, so that a requested port of 0 shows in the name as the
        // port actually chosen.
        sockaddr_storage bound{};
        socklen_t bound_length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);
        feed->m_name = "udp:" + from_sockaddr(reinterpret_cast<sockaddr*>(&bound)).text() +
                       (group ? "@" + source.interface_name : "");
        // The record is opened last, once listening works, so a socket failure leaves no record
        // file behind. If creating the record fails, TRY returns its error and the feed's
        // destructor closes the socket.
        if (!options.record_path.empty())
            feed->m_record = TRY(create_record(options.record_path));
        // Record times and line times count from this moment.
        feed->m_start = std::chrono::steady_clock::now();
        return std::unique_ptr<Feed>(std::move(feed));
    }

    Status poll(std::vector<FeedLine>& lines) override
    {
        size_t taken = 0;
        // Takes at most feed_poll_datagrams datagrams and about feed_poll_bytes per call, since
        // the byte cap is checked before each receive. It stops early when nothing is waiting or
        // the feed has ended.
        for (size_t count = 0; count < feed_poll_datagrams && taken < feed_poll_bytes && !m_ended; ++count) {
            const ssize_t got = receive(lines);
            if (got < 0)
                break;
            taken += static_cast<size_t>(got);
        }
        // Reported after this round's datagrams are already in lines. The flag is never cleared,
        // so every later poll returns the same error.
        if (m_record_failed)
            return Error{"--record: cannot write the record: " + m_record_reason};
        return done();
    }

    void wait(int timeout_ms) override
    {
        if (!m_ended)
            (void)readable(m_socket, timeout_ms);
    }
    bool ended() const override { return m_ended; }

    void send_back(std::string_view text) override
    {
        // Replies go to the sender of the most recent datagram, without blocking. A reply that
        // cannot go out at once is dropped. Before any datagram has arrived, nothing is sent.
        if (m_sender_length == 0)
            return;
        (void)::sendto(m_socket, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&m_sender),
                       m_sender_length);
    }

    std::string name() const override { return m_name; }

private:
    // One datagram's lines: its size, or -1 when none is waiting.
    ssize_t receive(std::vector<FeedLine>& lines)
    {
        // 64 KiB is more than the largest UDP payload IPv4 allows (65507 bytes). Being static, it
        // is one buffer shared by every UdpFeed.
        static char buffer[65536];
        sockaddr_storage sender{};
        socklen_t sender_length = sizeof sender;
        const ssize_t got = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&sender), &sender_length);
        if (got < 0)
            return -1;
        const double seconds = seconds_since(m_start);
        // Every datagram, an empty one included, makes its source the reply address for send_back.
        m_sender = sender;
        m_sender_length = sender_length;
        const std::string_view datagram(buffer, static_cast<size_t>(got));
        // The record takes every datagram, the empty one too, and is flushed each time so the file
        // keeps up with the feed. After the first write failure, nothing more is written.
        if (m_record != nullptr && !m_record_failed) {
            const std::string line = feed_record_line(seconds, datagram);
            if (std::fwrite(line.data(), 1, line.size(), m_record) != line.size() || std::fflush(m_record) != 0) {
                m_record_failed = true;
                m_record_reason = system_reason();
            }
        }
        // An empty datagram ends the feed; a replayed record ends the same way.
        if (got == 0) {
            m_ended = true;
            return 0;
        }
        const size_t first = lines.size();
        // Uses a fresh splitter per datagram and finishes it at once, so a line never continues
        // into the next datagram.
        LineSplitter split;
        split.add(datagram, lines);
        split.finish(lines);
        for (size_t i = first; i < lines.size(); ++i)
            lines[i].seconds = seconds;
        return got;
    }

    int m_socket;
    std::string m_name;
    sockaddr_storage m_sender{};
    socklen_t m_sender_length = 0;
    bool m_ended = false;
    std::chrono::steady_clock::time_point m_start;
    std::FILE* m_record = nullptr;
    bool m_record_failed = false;
    std::string m_record_reason;
};

// Sends to one fixed destination over an unconnected socket. Sends never block, and a datagram
// that cannot go out at once is dropped without an error.
class UdpSender final : public DatagramSender {
public:
    UdpSender(int socket, const sockaddr_storage& to, socklen_t length) : m_socket(socket), m_to(to), m_length(length) {}
    ~UdpSender() override { ::close(m_socket); }
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    void send(std::string_view text) override
    {
        (void)::sendto(m_socket, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&m_to),
                       m_length);
    }

private:
    int m_socket;
    sockaddr_storage m_to;
    socklen_t m_length;
};

} // namespace

// Lists each IPv4 and IPv6 address of this machine's interfaces, with the port cleared. The
// broadcast address is added where the interface has one of the same family. If the system cannot
// list the interfaces, the result is empty.
std::vector<LocalAddress> local_addresses()
{
    std::vector<LocalAddress> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr ||
            (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
            continue;
        LocalAddress local{from_sockaddr(entry->ifa_addr), std::nullopt};
        local.address.port = 0;
        if ((entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr &&
            entry->ifa_broadaddr->sa_family == entry->ifa_addr->sa_family)
            local.broadcast = from_sockaddr(entry->ifa_broadaddr);
        found.push_back(local);
    }
    ::freeifaddrs(list);
    return found;
}

Result<NetAddress> parse_net_address(std::string_view text, AddressUse use, const std::string& what,
                                     std::span<const LocalAddress> local)
{
    // The last colon splits host from port, so the colons inside a bracketed IPv6 address stay
    // with the host. For example, [fe80::1]:9000 gives host [fe80::1] and port 9000.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return Error{what + " needs a port: ADDRESS:PORT"};
    const std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars accepts no sign or spaces, and the whole text must be digits. Port 0 passes the
    // range check.
    if (port_text.empty() || error != std::errc{} || end != port_text.data() + port_text.size() || port > 65535)
        return Error{what + ": port '" + std::string(port_text) + "' is not a number from 0 to 65535"};

    NetAddress address;
    address.port = static_cast<uint16_t>(port);
    const std::string name(host == "localhost" ? std::string_view("127.0.0.1") : host);
    // A NUL inside the text would cut c_str short and let inet_pton accept just the part before
    // it, so such text is refused.
    if (name.find('\0') == std::string::npos && ::inet_pton(AF_INET, name.c_str(), address.bytes.data()) == 1) {
        address.version = 4;
    } else if (name.size() >= 2 && name.front() == '[' && name.back() == ']' &&
               name.find('\0') == std::string::npos &&
               ::inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), address.bytes.data()) == 1) {
        // IPv6 is taken only in brackets. A bare IPv6 text fails both tests and ends in the error
        // below.
        address.version = 6;
    } else {
        return Error{what + ": '" + std::string(host) + "' is not a numeric address (IPv4, [IPv6]) or localhost"};
    }
    // address_refusal judges the address by its use and this machine's addresses. The loopback
    // hint is added only when listening.
    if (auto why = address_refusal(address, use, local))
        return Error{what + ": " + std::string(host) + " cannot be used: " + *why +
                     (use == AddressUse::Listen ? " (give a loopback or local address, e.g. 127.0.0.1 or [::1])" : "")};
    // A link-local address needs the interface it belongs to.
    for (const LocalAddress& mine : local)
        if (mine.address == address)
            address.scope = mine.address.scope;
    return without_ipv4_mapping(address);
}

// Takes an interface by name first, and otherwise by one of its addresses, and returns its index.
// IF_NAMESIZE counts the terminating NUL, hence the strict less-than.
Result<uint32_t> local_interface(std::string_view name, const std::string& what)
{
    const std::string text(name);
    if (!text.empty() && text.find('\0') == std::string::npos && text.size() < IF_NAMESIZE) {
        if (const unsigned index = ::if_nametoindex(text.c_str()); index != 0)
            return static_cast<uint32_t>(index);
    }
    // One of this machine's addresses names its interface.
    NetAddress address;
    const std::string bare = text.size() >= 2 && text.front() == '[' && text.back() == ']' ? text.substr(1, text.size() - 2)
                                                                                          : text;
    const bool v4 = text.find('\0') == std::string::npos && ::inet_pton(AF_INET, bare.c_str(), address.bytes.data()) == 1;
    const bool v6 = !v4 && text.find('\0') == std::string::npos &&
                    ::inet_pton(AF_INET6, bare.c_str(), address.bytes.data()) == 1;
    if (v4 || v6) {
        address.version = v4 ? 4 : 6;
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            uint32_t found = 0;
            // Stops at the first interface whose address matches. If if_nametoindex then gives 0,
            // found stays 0 and the search goes on.
            for (const ifaddrs* entry = list; entry != nullptr && found == 0; entry = entry->ifa_next) {
                if (entry->ifa_addr != nullptr &&
                    (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6) &&
                    without_ipv4_mapping(from_sockaddr(entry->ifa_addr)) == without_ipv4_mapping(address))
                    found = ::if_nametoindex(entry->ifa_name);
            }
            ::freeifaddrs(list);
            if (found != 0)
                return found;
        }
    }
    // Reached when the text is neither an interface name nor an address, when no interface holds
    // the address, or when getifaddrs fails.
    return Error{what + ": '" + text + "' is no interface of this machine (give its name, e.g. lo, or one of its "
                                       "addresses)"};
}

Result<std::unique_ptr<Feed>> open_feed(const FeedSource& source, const FeedOptions& options)
{
    switch (source.kind) {
    case FeedSource::Kind::StandardInput:
        return std::unique_ptr<Feed>(std::make_unique<StandardInputFeed>());
    case FeedSource::Kind::Replay:
        return open_replay(source.path);
    // Udp leaves the switch, and so does any value the cases do not name; both go to
    // UdpFeed::open.
    case FeedSource::Kind::Udp:
        break;
    }
    return UdpFeed::open(source, options);
}

// Opens one unbound socket per destination, so the system picks the source address and port at the
// first send.
Result<std::unique_ptr<DatagramSender>> open_sender(const NetAddress& to)
{
    sockaddr_storage address{};
    const socklen_t length = to_sockaddr(without_ipv4_mapping(to), address);
    const int fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Error{"--events-to udp:" + to.text() + ": cannot make a socket: " + system_reason()};
    return std::unique_ptr<DatagramSender>(std::make_unique<UdpSender>(fd, address, length));
}
