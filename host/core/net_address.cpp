/*
 * Formats addresses as text, strips IPv4 mapping, and decides whether an address may serve for
 * listening, sending or joining a group. Every judgement first unmaps with without_ipv4_mapping,
 * so ::ffff:a.b.c.d and a.b.c.d get the same answer. Equality compares version and bytes only, so
 * ports and scopes play no part in matching local or broadcast addresses.
 */
#include "net_address.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

using std::to_string;

bool is_ipv4_mapped(const NetAddress& address)
{
    // Ten zero bytes, then two 0xff bytes: the ::ffff:0:0/96 prefix.
    static constexpr uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return address.version == 6 && std::memcmp(address.bytes.data(), prefix, sizeof prefix) == 0;
}

bool all_zero(const NetAddress& address)
{
    const size_t size = address.version == 4 ? 4 : 16;
    return std::all_of(address.bytes.begin(), address.bytes.begin() + static_cast<ptrdiff_t>(size),
                       [](uint8_t byte) { return byte == 0; });
}

} // namespace

std::string NetAddress::text() const
{
    std::string text;
    if (version == 4) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                text += '.';
            text += to_string(bytes[i]);
        }
        return text + ":" + to_string(port);
    }
    // Groups in hexadecimal, the longest run of zero groups (two or more) as "::".
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    int best = -1;
    // Starting at 1 means only runs of two or more zero groups qualify, and the strict comparison
    // keeps the first of equally long runs.
    int best_length = 1;
    for (int i = 0; i < 8;) {
        int length = 0;
        while (i + length < 8 && groups[i + length] == 0)
            ++length;
        if (length > best_length) {
            best = i;
            best_length = length;
        }
        // Steps past a whole zero run at once, or past one nonzero group.
        i += std::max(length, 1);
    }
    char hex[8];
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            text += "::";
            // Jumps over the compressed run; the next group then sees the trailing ':' and adds no
            // separator, so 0:0:0:0:0:0:0:1 becomes "::1".
            i += best_length - 1;
            continue;
        }
        std::snprintf(hex, sizeof hex, "%x", groups[i]);
        if (!text.empty() && text.back() != ':')
            text += ":";
        text += hex;
    }
    return "[" + text + "]:" + to_string(port);
}

NetAddress without_ipv4_mapping(const NetAddress& address)
{
    if (!is_ipv4_mapped(address))
        return address;
    NetAddress v4;
    v4.version = 4;
    // The carried IPv4 address is the last four bytes; the scope keeps its default of zero.
    std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.bytes.begin());
    v4.port = address.port;
    return v4;
}

std::optional<std::string> address_refusal(const NetAddress& given, AddressUse use, std::span<const LocalAddress> local)
{
    const NetAddress address = without_ipv4_mapping(given);
    const uint8_t* b = address.bytes.data();
    if (use == AddressUse::Join)
        return is_multicast(address) && !(address.version == 4 && b[0] == 224 && b[1] == 0 && b[2] == 0 && b[3] == 0)
                   ? std::nullopt
                   : std::optional<std::string>("it is no multicast group (224.0.0.1 to 239.255.255.255, ff00::/8)");
    if (address.version == 4) {
        if (b[0] == 0)
            return std::string("it means every interface (or none)");
        if (b[0] >= 224 && b[0] < 240)
            return std::string("it is a multicast address");
        if (std::all_of(b, b + 4, [](uint8_t byte) { return byte == 255; }))
            return std::string("it is the broadcast address");
        if (b[0] >= 240)
            return std::string("it lies in the reserved range 240.0.0.0/4");
    } else {
        if (all_zero(address))
            return std::string("it means every interface (or none)");
        if (b[0] == 0xff)
            return std::string("it is a multicast address");
    }
    for (const LocalAddress& mine : local) {
        // Directed broadcast addresses of the local networks are refused for sending as well as
        // for listening.
        if (mine.broadcast && without_ipv4_mapping(*mine.broadcast) == address)
            return std::string("it is the broadcast address of one of this machine's networks");
    }
    if (use == AddressUse::SendTo)
        return std::nullopt;
    const bool loopback = address.version == 4
                              ? b[0] == 127
                              : std::all_of(b, b + 15, [](uint8_t byte) { return byte == 0; }) && b[15] == 1;
    if (loopback)
        return std::nullopt;
    // Any other listening address must equal one of the interface addresses after unmapping.
    for (const LocalAddress& mine : local) {
        if (without_ipv4_mapping(mine.address) == address)
            return std::nullopt;
    }
    return std::string("it is not a loopback address nor one of this machine's");
}

Result<NetAddress> parse_net_address(std::string_view text, AddressUse use, const std::string& what)
{
    // The interface list is read afresh on every call.
    const std::vector<LocalAddress> local = local_addresses();
    return parse_net_address(text, use, what, local);
}

bool is_multicast(const NetAddress& given)
{
    const NetAddress address = without_ipv4_mapping(given);
    return address.version == 4 ? address.bytes[0] >= 224 && address.bytes[0] < 240 : address.bytes[0] == 0xff;
}
