// A live feed into a running panel: scenario actions without their time, one a line,
// from standard input or a UDP port; the key events the gauges send go back to the
// address the last datagram came from.
//
//   -                       standard input
//   udp:127.0.0.1:49001     a UDP port on a loopback or local address (port 0: any free one)
//   udp:[::1]:49001
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel_host.h"
#include "result.h"
#include "scenario.h"

struct FeedSource {
    enum class Kind { StandardInput, Udp };
    Kind kind = Kind::StandardInput;
    std::string address; // numeric, as given ("localhost" becomes 127.0.0.1)
    uint16_t port = 0;
};

// "-" or "udp:ADDRESS:PORT". An address that means every interface (0.0.0.0, ::), a
// multicast or broadcast address, or a name other than localhost is refused: the
// feed listens where only this machine reaches it unless a local address is named.
Result<FeedSource> parse_feed_source(std::string_view text);

// Lines longer than this are reported and skipped.
inline constexpr size_t max_feed_line = 4096;

struct FeedLine {
    std::string text; // without its line end; cut to max_feed_line
    bool too_long = false;
};

class Feed {
public:
    virtual ~Feed() = default;
    // The lines that have arrived since the last call, without waiting.
    [[nodiscard]] virtual Result<std::vector<FeedLine>> poll() = 0;
    // Every line up to the feed's end: the end of standard input, or an empty datagram.
    [[nodiscard]] virtual Result<std::vector<FeedLine>> read_to_end() = 0;
    // Sends one datagram to the address the last datagram came from (nothing before
    // the first, nor for standard input).
    virtual void send_back(std::string_view text) = 0;
    // Where the feed listens, for messages: "standard input", "udp:127.0.0.1:49001".
    virtual std::string name() const = 0;
};

Result<std::unique_ptr<Feed>> open_feed(const FeedSource& source);

// Turns feed lines into actions, counting lines; a bad line (not an action, or a click
// on a gauge that is not placed) goes to `report` with its text and is skipped.
class FeedReader {
public:
    using Report = std::function<void(const std::string& message)>;
    FeedReader(const PanelHost& host, Report report) : m_host(host), m_report(std::move(report)) {}

    std::vector<ScenarioAction> actions(const std::vector<FeedLine>& lines);

private:
    const PanelHost& m_host;
    Report m_report;
    int64_t m_line = 0;
};

// Splits a byte stream into lines, holding back an unfinished last line. A line
// longer than max_feed_line comes out cut to that length, marked too long.
class LineSplitter {
public:
    void add(std::string_view bytes, std::vector<FeedLine>& lines);
    // The unfinished line at the end of the input, if any.
    void finish(std::vector<FeedLine>& lines);

private:
    FeedLine m_partial;
};

// One key event as a JSON line: {"frame":12,"gauge":"cdiva_nb","event":65717,"value":42}.
std::string key_event_json(int64_t frame, const std::string& gauge, const KeyEvent& event);
