// Fuzzing the address check as a property: whatever text is given, an address taken to
// listen on is a loopback address or one of this machine's, and no address taken for
// either use means every interface, a multicast group or a broadcast.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feed.h"

namespace {

bool is_loopback(const NetAddress& address)
{
    if (address.version == 4)
        return address.bytes[0] == 127;
    for (size_t i = 0; i < 15; ++i)
        if (address.bytes[i] != 0)
            return false;
    return address.bytes[15] == 1;
}

bool is_never_usable(const NetAddress& address)
{
    const uint8_t* b = address.bytes.data();
    if (address.version == 4)
        return b[0] == 0 || b[0] >= 224;
    bool zero = true;
    for (size_t i = 0; i < 16; ++i)
        zero = zero && b[i] == 0;
    bool mapped = true;
    for (size_t i = 0; i < 10; ++i)
        mapped = mapped && b[i] == 0;
    mapped = mapped && b[10] == 0xff && b[11] == 0xff;
    // What is bound or sent to is never an IPv4-mapped form: it is turned to IPv4 first.
    return zero || b[0] == 0xff || mapped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<LocalAddress> local = [] {
        auto found = local_addresses();
        // A network card as on a panel PC, whatever this machine has.
        LocalAddress card;
        card.address.bytes = {192, 168, 1, 20};
        card.broadcast = NetAddress{};
        card.broadcast->bytes = {192, 168, 1, 255};
        found.push_back(card);
        return found;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const AddressUse use : {AddressUse::Listen, AddressUse::SendTo}) {
        auto parsed = parse_net_address(text, use, "fuzz", local);
        if (!parsed)
            continue;
        const NetAddress& address = parsed.value();
        if (is_never_usable(address))
            __builtin_trap();
        for (const LocalAddress& mine : local)
            if (mine.broadcast && *mine.broadcast == address)
                __builtin_trap();
        if (use == AddressUse::Listen) {
            bool ours = is_loopback(address);
            for (const LocalAddress& mine : local)
                ours = ours || mine.address == address;
            if (!ours)
                __builtin_trap();
        }
        // The address written back reads as the same address.
        auto again = parse_net_address(address.text(), use, "fuzz", local);
        if (!again || !(again.value() == address) || again->port != address.port)
            __builtin_trap();
    }
    return 0;
}
