// Who the served panel lets in: requests that show the access token (in the address
// or in the cookie an earlier answer set) from a page of the server's own origin, and
// no more connections than the bounds allow, from one address and in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/ip/address.hpp>

// The value of `name` in a query ("a=1&token=x", separator '&') or a cookie header
// ("a=1; token=x", separator ';'); empty where it has none.
std::string_view field_value(std::string_view text, std::string_view name, char separator);

// What a request shows of its right to be served.
struct RequestAccess {
    std::string target;                // "/path?query"
    std::optional<std::string> cookie; // the Cookie header
    std::optional<std::string> origin; // the Origin header
    std::optional<std::string> host;   // the Host header
};

class ServeAccess {
public:
    explicit ServeAccess(std::string token) : m_token(std::move(token)) {}

    // The port the server listens on names its cookie, so that another service on the
    // same machine never receives it.
    void set_port(uint16_t port) { m_port = port; }
    const std::string& token() const { return m_token; }
    // "panelhost_8018".
    std::string cookie_name() const;
    // The Set-Cookie value that lets the page's later requests in without the token in
    // their address: for every path, never sent by another site's pages, and out of
    // reach of the page's scripts.
    std::string cookie() const;

    enum class Verdict { Refused, ByQuery, ByCookie };
    // A request is let in by the token in its query (`token=`) or in the server's
    // cookie; one that names an origin must come from the server's own ("http://" and
    // the Host it asked for), so that another site's page cannot act in the user's name.
    Verdict judge(const RequestAccess& request) const;
    bool admits(const RequestAccess& request) const { return judge(request) != Verdict::Refused; }

private:
    std::string m_token;
    uint16_t m_port = 0;
};

// The connections held, by address and in all.
class ConnectionCounts {
public:
    enum class Refusal { None, FromAddress, Overall };
    // Why one more connection from `address` is refused, if it is: past
    // max_connections_per_address from it, or max_connections in all.
    Refusal refusal(const boost::asio::ip::address& address) const;
    void add(const boost::asio::ip::address& address);
    void remove(const boost::asio::ip::address& address);
    size_t total() const { return m_total; }
    size_t from(const boost::asio::ip::address& address) const;

private:
    std::map<boost::asio::ip::address, size_t> m_by_address;
    size_t m_total = 0;
};

// Counts a connection for as long as it lives, or until it lets its place go.
class ConnectionSlot {
public:
    ConnectionSlot(ConnectionCounts& counts, boost::asio::ip::address address)
        : m_counts(&counts), m_address(std::move(address))
    {
        m_counts->add(m_address);
    }
    ConnectionSlot(ConnectionSlot&& other) noexcept
        : m_counts(std::exchange(other.m_counts, nullptr)), m_address(other.m_address)
    {
    }
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ~ConnectionSlot() { release(); }

    void release()
    {
        if (m_counts != nullptr)
            m_counts->remove(m_address);
        m_counts = nullptr;
    }
    bool held() const { return m_counts != nullptr; }
    const boost::asio::ip::address& address() const { return m_address; }

private:
    ConnectionCounts* m_counts;
    boost::asio::ip::address m_address;
};
