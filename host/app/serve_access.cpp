/*
 * Decides which requests the served panel admits and counts the connections it holds. judge looks
 * for the token in the query first, then in the cookie named for the port, both through
 * field_value. Only once one of them matches does it check the Origin against the Host.
 * ConnectionCounts keeps a count per address and a total, and add and remove always move the two
 * together; ConnectionSlot in the header pairs each add with at most one remove.
 */
#include "serve_access.h"

#include "access_token.h"
#include "panel_server.h"

// Address bytes 0 and 3 become 127 and 1; the middle two keep whatever NetAddress starts them at.
NetAddress default_listen_address()
{
    NetAddress address;
    address.bytes[0] = 127;
    address.bytes[3] = 1;
    address.port = 8018;
    return address;
}

// Splits on the separator, drops leading spaces and needs '=' right after the name, so "tokens=x"
// never answers for "token". Example: "a=1; token=x" with ';' gives the pair "a=1", then "
// token=x", trimmed to "token=x", which returns "x". "token=" returns an empty value, the same as
// absence.
std::string_view field_value(std::string_view text, std::string_view name, char separator)
{
    while (!text.empty()) {
        const size_t end = text.find(separator);
        std::string_view pair = text.substr(0, end);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return {};
}

std::string ServeAccess::cookie_name() const
{
    // With no set_port call the port is 0, giving "panelhost_0".
    return "panelhost_" + std::to_string(m_port);
}

std::string ServeAccess::cookie() const
{
    return cookie_name() + "=" + m_token + "; Path=/; HttpOnly; SameSite=Strict";
}

ServeAccess::Verdict ServeAccess::judge(const RequestAccess& request) const
{
    const std::string_view target = request.target;
    const size_t question = target.find('?');
    Verdict verdict = Verdict::Refused;
    // A matching query token is tried before the cookie, so a request that carries both is judged
    // ByQuery.
    if (question != std::string_view::npos && token_matches(field_value(target.substr(question + 1), "token", '&'), m_token))
        verdict = Verdict::ByQuery;
    else if (request.cookie && token_matches(field_value(*request.cookie, cookie_name(), ';'), m_token))
        verdict = Verdict::ByCookie;
    if (verdict == Verdict::Refused)
        return verdict;
    if (request.origin && (!request.host || *request.origin != "http://" + *request.host))
        return Verdict::Refused;
    return verdict;
}

ConnectionCounts::Refusal ConnectionCounts::refusal(const boost::asio::ip::address& address) const
{
    // The per-address bound is checked first, so when both bounds are reached the answer is
    // FromAddress.
    if (from(address) >= max_connections_per_address)
        return Refusal::FromAddress;
    if (m_total >= max_connections)
        return Refusal::Overall;
    return Refusal::None;
}

void ConnectionCounts::add(const boost::asio::ip::address& address)
{
    ++m_by_address[address];
    ++m_total;
}

void ConnectionCounts::remove(const boost::asio::ip::address& address)
{
    auto found = m_by_address.find(address);
    // Removing an address that holds nothing changes neither its count nor the total.
    if (found == m_by_address.end())
        return;
    // An address whose count falls to zero leaves the map, so the map holds only addresses with
    // live connections.
    if (--found->second == 0)
        m_by_address.erase(found);
    --m_total;
}

size_t ConnectionCounts::from(const boost::asio::ip::address& address) const
{
    const auto found = m_by_address.find(address);
    return found == m_by_address.end() ? 0 : found->second;
}
