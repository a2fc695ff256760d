// Numeric IP addresses as the feed and the server take them: parsed by the system,
// judged on the address itself against this machine's interfaces.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

// A numeric IP address and port, as parsed.
struct NetAddress {
    int version = 4; // 4 or 6
    std::array<uint8_t, 16> bytes{}; // IPv4 in the first four
    uint16_t port = 0;
    uint32_t scope = 0; // IPv6 link-local: the interface

    bool operator==(const NetAddress& other) const
    {
        return version == other.version && bytes == other.bytes;
    }
    // "127.0.0.1:5600", "[::1]:5600".
    std::string text() const;
};

// One address of this machine's interfaces, with its broadcast address where it has one.
struct LocalAddress {
    NetAddress address;
    std::optional<NetAddress> broadcast;
};

// Listen: a unicast address of this machine; SendTo: any unicast address; Join: a
// multicast group.
enum class AddressUse { Listen, SendTo, Join };

// Why `address` may not be used so, or nothing when it may. Judged on the address
// itself, never on how it was written: IPv4-mapped IPv6 addresses are judged as the
// IPv4 address they carry. Unspecified, multicast and broadcast addresses are refused
// for both uses; a listening address must also be loopback or one of `local`.
std::optional<std::string> address_refusal(const NetAddress& address, AddressUse use,
                                           std::span<const LocalAddress> local);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as its IPv4 address; others unchanged.
NetAddress without_ipv4_mapping(const NetAddress& address);

// This machine's interface addresses (none where the platform cannot list them).
std::vector<LocalAddress> local_addresses();

// "ADDRESS:PORT" where ADDRESS is IPv4, [IPv6] or localhost; judged for `use` against
// this machine's addresses. `what` opens error messages ("--feed 'udp:...'").
Result<NetAddress> parse_net_address(std::string_view text, AddressUse use, const std::string& what);
// The same, judged against the addresses given (for tests and the fuzzer).
Result<NetAddress> parse_net_address(std::string_view text, AddressUse use, const std::string& what,
                                     std::span<const LocalAddress> local);

// Whether `address` is a multicast group (224.0.0.0/4, ff00::/8; IPv4-mapped forms too).
bool is_multicast(const NetAddress& address);

// A local interface, named ("lo", "eth0") or by one of its addresses: its index, or why
// there is none. `what` opens error messages.
Result<uint32_t> local_interface(std::string_view name, const std::string& what);
