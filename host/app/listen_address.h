// Where serve listens: a loopback address, or one of this machine's own when named.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

struct ListenAddress {
    std::string address = "127.0.0.1"; // numeric
    uint16_t port = 8018;              // 0: any free port
};

// "ADDRESS:PORT" or "[IPv6]:PORT": a loopback address or one of this machine's own.
// Every-interface, multicast, broadcast and IPv4-mapped addresses are refused, as are
// names other than localhost; an address that is not this machine's fails to bind.
Result<ListenAddress> parse_listen_address(std::string_view text);
