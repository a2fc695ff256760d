/*
 * Splits serve's --listen text at its last colon into a host and a port, then narrows the host to
 * one numeric address to listen on. The port must be plain decimal from 0 to 65535. The host must
 * be localhost, an IPv4 address, or an IPv6 address in brackets. Each refusal quotes the whole
 * --listen text.
 */
#include "listen_address.h"

#include <charconv>

#include <boost/asio/ip/address.hpp>

namespace net = boost::asio;

Result<ListenAddress> parse_listen_address(std::string_view text)
{
    const std::string quoted = "--listen '" + std::string(text) + "'";
    // The last colon, so "[::1]:8018" splits as "[::1]" and "8018"; an unbracketed "::1" splits as
    // "::" and "1" and is refused below.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return Error{quoted + ": give ADDRESS:PORT, e.g. 127.0.0.1:8018"};
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, problem] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars takes no sign and must use every character, so "80x" and "-1" both fail here.
    if (port_text.empty() || problem != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
        return Error{quoted + ": the port is not a number from 0 to 65535"};
    ListenAddress listen;
    listen.port = static_cast<uint16_t>(port);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        return Error{quoted + ": write an IPv6 address in brackets, e.g. [::1]:8018"};
    if (host == "localhost") {
        listen.address = "127.0.0.1";
        return listen;
    }
    boost::system::error_code error;
    const auto address = net::ip::make_address(std::string(host), error);
    if (error || address.is_v6() != bracketed)
        return Error{quoted + ": '" + std::string(host) + "' is not a numeric address (IPv4, [IPv6]) or localhost"};
    const bool mapped = address.is_v6() && address.to_v6().is_v4_mapped();
    const bool broadcast = address.is_v4() && address.to_v4() == net::ip::address_v4::broadcast();
    if (address.is_unspecified() || address.is_multicast() || mapped || broadcast)
        return Error{quoted + ": " + std::string(host) +
                     " is not an address of this machine (give a loopback or local address, e.g. 127.0.0.1)"};
    listen.address = address.to_string();
    return listen;
}

