#include "feed.h"

#include <charconv>

#include "json.h"

namespace {

bool is_ipv4(std::string_view text, uint8_t (&bytes)[4])
{
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
        unsigned part = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), part);
        if (error != std::errc{} || end == text.data() + at || part > 255)
            return false;
        at = static_cast<size_t>(end - text.data());
        bytes[i] = static_cast<uint8_t>(part);
    }
    return at == text.size();
}

} // namespace

Result<FeedSource> parse_feed_source(std::string_view text)
{
    const std::string quoted = "--feed '" + std::string(text) + "'";
    if (text == "-")
        return FeedSource{};
    if (text.substr(0, 4) != "udp:")
        return Error{quoted + " is not '-' (standard input) or udp:ADDRESS:PORT"};
    const std::string_view rest = text.substr(4);
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos)
        return Error{quoted + " needs a port: udp:ADDRESS:PORT"};
    std::string_view address = rest.substr(0, colon);
    const std::string_view port_text = rest.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port_text.empty() || error != std::errc{} || end != port_text.data() + port_text.size() || port > 65535)
        return Error{quoted + ": port '" + std::string(port_text) + "' is not a number from 0 to 65535"};

    FeedSource source{FeedSource::Kind::Udp, "", static_cast<uint16_t>(port)};
    if (address == "localhost") {
        source.address = "127.0.0.1";
        return source;
    }
    uint8_t v4[4];
    if (is_ipv4(address, v4)) {
        if (v4[0] == 0 || v4[0] >= 224)
            return Error{quoted + ": " + std::string(address) +
                         " is not an address of this machine (give a loopback or local address, e.g. 127.0.0.1)"};
        source.address = std::string(address);
        return source;
    }
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
        // Checked as an IPv6 address when the socket is bound; the wildcard and
        // multicast ranges are refused here.
        if (address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos || address.empty())
            return Error{quoted + ": '" + std::string(address) + "' is not an IPv6 address"};
        if (address.find_first_not_of("0:") == std::string_view::npos || address.substr(0, 2) == "ff" ||
            address.substr(0, 2) == "FF")
            return Error{quoted + ": " + std::string(address) +
                         " is not an address of this machine (give a loopback or local address, e.g. [::1])"};
        source.address = std::string(address);
        return source;
    }
    return Error{quoted + ": '" + std::string(address) +
                 "' is not a numeric address (IPv4, [IPv6]) or localhost"};
}

void LineSplitter::add(std::string_view bytes, std::vector<FeedLine>& lines)
{
    for (char c : bytes) {
        if (c == '\n') {
            if (!m_partial.text.empty() && m_partial.text.back() == '\r')
                m_partial.text.pop_back();
            lines.push_back(std::move(m_partial));
            m_partial = FeedLine{};
        } else if (m_partial.text.size() < max_feed_line) {
            m_partial.text.push_back(c);
        } else {
            m_partial.too_long = true;
        }
    }
}

void LineSplitter::finish(std::vector<FeedLine>& lines)
{
    if (!m_partial.text.empty() || m_partial.too_long)
        add("\n", lines);
}

std::vector<ScenarioAction> FeedReader::actions(const std::vector<FeedLine>& lines)
{
    std::vector<ScenarioAction> actions;
    for (const FeedLine& line : lines) {
        const std::string where = "feed line " + std::to_string(++m_line);
        if (line.too_long) {
            m_report(where + ": longer than " + std::to_string(max_feed_line) + " characters; skipped");
            continue;
        }
        auto action = parse_action_line(line.text, where);
        if (!action) {
            m_report(action.error().message + "; skipped '" + line.text + "'");
            continue;
        }
        if (!action.value())
            continue;
        if (action.value()->kind == ScenarioAction::Kind::Click && m_host.find_placement(action.value()->gauge) == nullptr) {
            m_report(where + ": no gauge '" + action.value()->gauge + "' is placed; skipped '" + line.text + "'");
            continue;
        }
        actions.push_back(std::move(*action.value()));
    }
    return actions;
}

std::string key_event_json(int64_t frame, const std::string& gauge, const KeyEvent& event)
{
    JsonWriter json;
    json.begin_object();
    json.key("frame").value(frame);
    json.key("gauge").value(gauge);
    json.key("event").value(event.id);
    json.key("value").value(event.value);
    json.end_object();
    return json.text();
}
