// A live feed into a running panel: lines from standard input, a UDP port or a recorded
// flight, turned into scenario actions without their time; the key events the gauges
// send go back to the feed's sender or to an address given.
//
//   -                               standard input, our action lines
//   udp:127.0.0.1:49001             a UDP port on a loopback or local address (port 0: any free one)
//   udp:[::1]:49001
//   udp:239.1.2.3:5600@lo           a multicast group joined on a local interface
//   flightgear:udp:127.0.0.1:5600   FlightGear's generic-protocol output, its fields as a map says (sims/flightgear/c172p.map)
//   flightgear:replay:FILE          a FlightGear feed recorded with --record, replayed by arrival time
//   replay:FILE                     our action lines recorded the same way
//
// Whatever arrives, a feed is read a bounded amount at a time and each line is decoded
// and applied as it is read, so memory stays flat and frames keep their pace.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net_address.h"
#include "panel_host.h"
#include "result.h"
#include "scenario.h"


class FlightGearMap;
class FlightGearDecoder;

struct FeedSource {
    enum class Kind { StandardInput, Udp, Replay };
    enum class Format { Text, FlightGear };
    Kind kind = Kind::StandardInput;
    Format format = Format::Text;
    NetAddress address; // Udp: where to listen, or the multicast group to join
    // A multicast group's interface, as given ("lo") and its index.
    std::string interface_name;
    uint32_t interface_index = 0;
    std::string path;   // Replay
};

// Any of the forms above; an address is judged as parse_net_address judges it.
Result<FeedSource> parse_feed_source(std::string_view text);
// "udp:ADDRESS:PORT" where key events go: a unicast address and a port from 1.
Result<NetAddress> parse_events_to(std::string_view text);

// Lines longer than this are reported and skipped.
inline constexpr size_t max_feed_line = 4096;
// What one poll reads at most; the rest waits in the pipe or the socket's buffer.
inline constexpr size_t feed_poll_bytes = 64 * 1024;
inline constexpr size_t feed_poll_datagrams = 64;
// A click from a feed holds at most this many frames (10 s).
inline constexpr int64_t max_feed_hold_frames = 180;

struct FeedLine {
    std::string text; // without its line end; cut to max_feed_line
    bool too_long = false;
    double seconds = 0.0; // replays: when it arrived, from the feed's start
};

class Feed {
public:
    virtual ~Feed() = default;
    // Appends the lines that have arrived, up to feed_poll_bytes and feed_poll_datagrams,
    // without waiting. A replay gives its lines in order, as many as that allows.
    [[nodiscard]] virtual Status poll(std::vector<FeedLine>& lines) = 0;
    // Waits until something can be read or the feed has ended, at most `timeout_ms`
    // milliseconds (negative: no limit).
    virtual void wait(int timeout_ms) = 0;
    // The end of standard input, an empty datagram, or the end of a replay.
    virtual bool ended() const = 0;
    // Whether lines carry the time they arrived (replays).
    virtual bool timed() const { return false; }
    // Sends one datagram to the address the last datagram came from (nothing before
    // the first, nor for standard input and replays).
    virtual void send_back(std::string_view text) = 0;
    // Where the feed listens, for messages: "standard input", "udp:127.0.0.1:49001".
    virtual std::string name() const = 0;
    // Replays: the time of the last datagram.
    virtual double last_arrival() const { return 0.0; }
};

struct FeedOptions {
    std::string record_path; // UDP feeds: every datagram with its arrival time
};

Result<std::unique_ptr<Feed>> open_feed(const FeedSource& source, const FeedOptions& options = {});

// Datagrams to one address (--events-to); one that cannot go out is dropped, as a
// datagram may be.
class DatagramSender {
public:
    virtual ~DatagramSender() = default;
    virtual void send(std::string_view text) = 0;
};
Result<std::unique_ptr<DatagramSender>> open_sender(const NetAddress& to);

// Reports about a feed's lines, on their way to the terminal: control bytes escaped,
// and after a bounded number only counted.
class FeedReports {
public:
    using Sink = std::function<void(const std::string& message)>;
    explicit FeedReports(Sink sink, int shown = 20) : m_sink(std::move(sink)), m_left(shown) {}
    ~FeedReports() { finish(); }
    FeedReports(const FeedReports&) = delete;
    FeedReports& operator=(const FeedReports&) = delete;

    void report(const std::string& message);
    // Says how many reports were not shown, if any.
    void finish();
    // The last report made, shown or only counted (empty before the first).
    const std::string& last() const { return m_last; }

private:
    Sink m_sink;
    std::string m_last;
    int m_left;
    int64_t m_unshown = 0;
};

// Turns one line of a feed into actions, reporting what it cannot use.
class FeedDecoder {
public:
    virtual ~FeedDecoder() = default;
    virtual void decode(const FeedLine& line, std::vector<ScenarioAction>& actions) = 0;
};

// Our action lines. A click on a gauge that is not placed, or held longer than
// max_feed_hold_frames, is reported and skipped; a set or ramp applies every name it
// knows, and each unknown name is reported once per feed.
class TextDecoder final : public FeedDecoder {
public:
    TextDecoder(const PanelHost& host, FeedReports& reports) : m_host(host), m_reports(reports) {}
    void decode(const FeedLine& line, std::vector<ScenarioAction>& actions) override;

private:
    const PanelHost& m_host;
    FeedReports& m_reports;
    int64_t m_line = 0;
    std::set<std::string> m_unknown_names;
};

// The decoder of a format; a FlightGear feed's reads the map given (null: the built-in).
std::unique_ptr<FeedDecoder> make_feed_decoder(FeedSource::Format format, const PanelHost& host, FeedReports& reports,
                                               const FlightGearMap* map = nullptr);

// Actions read before a run, all for frame 0, kept as what they come to: the latest
// setting or ramp per token, the latest failure state per key and the first clicks.
// Its size is bounded by the token catalogue and the caps below, however long the feed.
class FrameZeroActions {
public:
    static constexpr size_t max_clicks = 64;
    static constexpr size_t max_failure_keys = 4096;
    explicit FrameZeroActions(FeedReports& reports) : m_reports(reports) {}
    void add(ScenarioAction action);
    // In an order that does what the actions did in theirs.
    std::vector<ScenarioAction> actions() const;

private:
    struct TokenState {
        std::optional<double> set;
        std::optional<std::pair<double, int64_t>> ramp; // to, frames
    };
    FeedReports& m_reports;
    std::vector<uint32_t> m_token_order;
    std::map<uint32_t, TokenState> m_tokens;
    std::map<uint32_t, bool> m_failures; // key: failed
    std::vector<ScenarioAction> m_clicks;
    bool m_clicks_reported = false;
    bool m_failures_reported = false;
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

// One key event as a JSON line:
// {"frame":12,"placement":"gauge02","gauge":"cdiva_nb","event":65717,"value":42}.
std::string key_event_json(int64_t frame, const Placement& placement, const KeyEvent& event);
// Key events a window sends at most per frame; more are dropped.
inline constexpr size_t max_key_events_per_frame = 16;

// The frame a line that arrived `seconds` into a recorded feed applies at.
int64_t arrival_frame(double seconds);

// A live feed's state, as the window's status line and the served page show it.
struct FeedStatus {
    std::string failure;        // the read error that ended the feed, if one did
    bool receiving = false;     // lines came in the last two seconds
    int64_t lines_per_second = 0;
    double silent_seconds = 0;  // since the last line (or since the feed opened)
    bool unpowered = false;     // the feed timed out: the instruments are without power
    std::string hint;           // what to check, for a simulator's feed silent a while
    std::vector<std::string> missing; // properties the simulator seems not to have
    std::string last_report;    // the last bad line or other report
};
// "feed 18 lines/s", "feed: no data for 12 s, instruments unpowered", ... with what is
// missing and the last report.
std::string feed_status_text(const FeedStatus& status);

struct LiveFeedOptions {
    // Seconds without data after which the instruments lose power; none: never.
    std::optional<double> timeout;
    // FlightGear feeds: what the fields carry (null: the built-in map).
    std::shared_ptr<const FlightGearMap> map;
    // Seconds on a steady clock, for live feeds (null: the system's); replays keep
    // their own time, their frames.
    std::function<double()> clock;
};

// A feed as a running panel takes it: read a bounded amount at a time, decoded, with
// the key events the gauges send going out to --events-to or the feed's sender.
//
// A key event that sets a token (a course knob) acts on the panel's token at once;
// the feed's values for that token are then set aside until the feed shows the new
// value, or for a second, so that the simulator's echo of the old value, still on its
// way, never undoes a step. A FlightGear map's input line goes out with every such
// key event and every move of a gauge source (the directional gyro's offset), and once
// when the feed starts or comes back. A feed silent for its timeout takes the instruments' power
// away (their flags show) until its next line.
class LiveFeed {
public:
    // Actions waiting to be applied at most; beyond, reading waits.
    static constexpr size_t max_pending_actions = 4096;
    // Feed clicks applied per frame at most; more are reported and skipped.
    static constexpr int max_clicks_per_frame = 8;
    // How long the feed's values of a token a key event set are set aside at most.
    static constexpr int64_t echo_hold_frames = 18;
    // The tokens that give the instruments power, set to 0 while the feed is silent.
    static constexpr uint32_t power_tokens[] = {773};
    // After this long without a line, a FlightGear feed's status says what to check.
    static constexpr double hint_after_seconds = 10.0;

    LiveFeed(std::unique_ptr<Feed> feed, FeedSource::Format format, std::unique_ptr<DatagramSender> events_to,
             FeedReports::Sink sink, LiveFeedOptions options = {});
    ~LiveFeed();
    // With a (re)opened panel's host: clicks are checked against its gauges.
    void attach(const PanelHost& host);
    // What has arrived (for a replay: what is due by `frame`), appended to `actions`
    // until it holds max_pending_actions; a replay's further due lines wait in its file.
    // An error ends the feed; the panel runs on.
    Status read(int64_t frame, std::vector<ScenarioAction>& actions);
    // The key events the gauges sent this frame, sent on as JSON lines (or, for a
    // FlightGear feed, as the map's input line), at most max_key_events_per_frame; the
    // JSON lines are also appended to `printed`.
    void send_key_events(PanelHost& host, int64_t frame, std::vector<std::string>& printed);
    // Whether the last read stopped at its bound with lines still due (replays).
    bool more_due() const { return m_more_due; }
    // A replay's last frame (0 for others).
    int64_t last_frame() const;
    // Lines taken from the feed so far.
    int64_t lines_read() const { return m_lines_read; }
    // The read error that ended the feed, if one did.
    const std::string& failure() const { return m_failure; }
    // The state as of the latest read.
    FeedStatus status() const;
    std::string status_text() const { return feed_status_text(status()); }
    Feed& feed() { return *m_feed; }
    FeedReports& reports() { return m_reports; }

private:
    struct EchoHold {
        int32_t value;      // what the key event set
        int64_t last_frame; // held no later than this
    };

    double now(int64_t frame) const;
    void set_aside_stale_echoes(int64_t frame, std::vector<ScenarioAction>& decoded);
    void note_lines(int64_t count, std::vector<ScenarioAction>& actions);

    std::unique_ptr<Feed> m_feed;
    FeedSource::Format m_format;
    std::unique_ptr<DatagramSender> m_events_to;
    FeedReports m_reports;
    LiveFeedOptions m_options;
    const PanelHost* m_host = nullptr;
    std::unique_ptr<FeedDecoder> m_decoder;
    FlightGearDecoder* m_flightgear = nullptr; // m_decoder, for a FlightGear feed
    std::vector<FeedLine> m_lines; // read, not yet due (replays)
    size_t m_next_line = 0;
    bool m_more_due = false;
    bool m_failed = false;
    std::string m_failure;
    int64_t m_lines_read = 0;
    int64_t m_click_frame = -1;
    int m_clicks_in_frame = 0;
    bool m_key_events_reported = false;
    std::map<uint32_t, EchoHold> m_echo_holds;
    std::vector<double> m_gauge_sources; // the gauge sources of the map's inputs, as last sent
    bool m_send_inputs = false;          // the map's input line goes out after the next frame
    // Time: when the feed opened, the latest read, the latest line; lines by time.
    double m_opened = 0;
    double m_now = 0;
    std::optional<double> m_last_line;
    std::deque<std::pair<double, int64_t>> m_line_counts;
    bool m_unpowered = false;
    std::vector<double> m_power_before; // the power tokens' values when the feed fell silent
};

// Applies a recorded feed's lines at their frames as the player runs.
void play_timed_feed(ScenarioPlayer& player, LiveFeed& feed);

// Reads a feed that is not a replay to its end (or for `seconds`, when given) and gives
// its actions for frame 0, applied as read: what is kept is bounded whatever the feed's
// length (FrameZeroActions).
Result<std::vector<ScenarioAction>> read_feed_for_frame_zero(Feed& feed, FeedDecoder& decoder, FeedReports& reports,
                                                             std::optional<double> seconds);
