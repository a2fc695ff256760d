/*
 * Serves the live panel over HTTP and WebSocket from one Boost.Asio io_context that the live panel
 * loop drives. show_frame encodes each frame, refreshes the spots and status texts, pumps every
 * page and polls the network for a bounded time; wait_for_input runs the network between frames.
 * Each accepted connection is checked against per-address and total counts. It is then answered as
 * plain HTTP by HttpSession or refused with a 503 by Refusal. A /live upgrade that passes the
 * access check becomes a LiveSession, which sends the layout, assets, spots, status and then frame
 * diffs, keeps few frames unacknowledged, and turns press, wheel and show messages into panel
 * input.
 */
#include "panel_server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "access_token.h"
#include "image_files.h"
#include "json.h"
#include "live_status.h"
#include "mouse_areas.h"
#include "number_text.h"
#include "page_messages.h"
#include "page_updates.h"
#include "panel_renderer.h"
#include "printable.h"
#include "qr_code.h"
#include "serve_access.h"
#include "web_files.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// A request must arrive whole within this; an idle kept-alive connection closes after it.
constexpr auto request_timeout = std::chrono::seconds(15);
// A page that sends nothing (not even the answer to a ping) for this long is dropped.
constexpr auto page_idle_timeout = std::chrono::seconds(20);
// Used as the WebSocket handshake timeout, which bounds the opening and the closing handshake
// alike.
constexpr auto page_close_timeout = std::chrono::seconds(5);
// A refused connection gets this long to read why before it is closed, and so many
// are answered at once; past that they are closed unanswered.
constexpr auto refusal_timeout = std::chrono::seconds(2);
constexpr size_t max_refusals = 64;
// The sides of the icons a home screen takes, drawn from the panel.
constexpr int icon_sides[] = {192, 512};

uint64_t now_ms()
{
    // Steady clock time, so a change of the wall clock neither stalls nor floods the heartbeat.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Messages a connection may send: a steady rate with some room for bursts.
class MessageBudget {
public:
    // Takes one message from the budget; false when it is spent.
    bool take()
    {
        // A token bucket: tokens refill at page_messages_per_second for the seconds since the last
        // call, up to page_message_burst, and each message spends one. At a rate of 10, 0.3 s
        // after the last take adds 3 tokens.
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        m_tokens = std::min(page_message_burst, m_tokens + seconds * page_messages_per_second);
        // A refusal keeps the tokens just refilled, so a sender that pauses gets its budget back.
        if (m_tokens < 1.0)
            return false;
        m_tokens -= 1.0;
        return true;
    }

private:
    // Starts full, so a new connection may send a burst at once.
    double m_tokens = page_message_burst;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

class PanelServer;
class HttpSession;

using Request = http::request<http::empty_body>;

// Gathers the target with its query and the cookie, origin and host headers. An absent header
// stays an empty optional, not an empty string, so the access check can tell the two apart.
RequestAccess request_access(const Request& request)
{
    auto header = [&request](http::field field) -> std::optional<std::string> {
        const auto found = request.find(field);
        if (found == request.end())
            return std::nullopt;
        return std::string(found->value());
    };
    return RequestAccess{std::string(request.target()), header(http::field::cookie), header(http::field::origin),
                         header(http::field::host)};
}

// One page's live connection: what it has been sent of the panel, and what it does
// with the pointer.
class LiveSession : public std::enable_shared_from_this<LiveSession> {
public:
    // The budget comes from the HTTP connection that upgraded, so the upgrade request and the
    // messages after it draw on one bucket.
    LiveSession(tcp::socket socket, PanelServer& server, ConnectionSlot slot, MessageBudget budget)
        : m_ws(std::move(socket)), m_server(server), m_slot(std::move(slot)), m_budget(budget)
    {
    }
    ~LiveSession();

    void start(Request request);
    // Sends what is due, if the page is ready for it.
    void pump();
    void close();

    // What the page has been sent, by the server's counts.
    uint64_t panel_sent = 0;
    uint64_t assets_sent = 0;
    uint64_t spots_sent = 0;
    uint64_t status_sent = 0;
    // Frame messages are diffs from this state; null makes the next one carry every item.
    std::shared_ptr<const PageState> state_sent;
    int window = -1; // the one the page shows, -1 for all

private:
    void read();
    void on_read(beast::error_code error);
    void handle(std::string_view message);
    void write(std::shared_ptr<const std::string> message, bool binary);
    void over_budget();

    websocket::stream<beast::tcp_stream> m_ws;
    PanelServer& m_server;
    ConnectionSlot m_slot;
    MessageBudget m_budget;
    beast::flat_buffer m_buffer;
    // Held until the write completes, because the asynchronous write reads from this buffer and
    // does not copy it.
    std::shared_ptr<const std::string> m_outgoing;
    bool m_open = false;
    // At most one write is pending, and pump does nothing while this is set.
    bool m_writing = false;
    std::deque<int64_t> m_in_flight; // frames sent and not yet drawn there, oldest first
    // The live frame number last sent, so a new frame goes out even when no item changed.
    int64_t m_frame_sent = -1;
    // When the last frame went, for the heartbeat that sends one after page_heartbeat.
    uint64_t m_last_frame_ms = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, PanelServer& server, ConnectionSlot slot)
        : m_stream(std::move(socket)), m_server(server), m_slot(std::move(slot))
    {
    }
    ~HttpSession();
    void start();
    // Between requests, with nothing of the next one read: a new connection from the
    // same address may take its place.
    bool idle() const { return m_waiting && !m_parser->got_some() && m_buffer.size() == 0; }
    // Closes the connection and lets its place go at once.
    void give_way();
    const net::ip::address& address() const { return m_slot.address(); }

private:
    void read();
    void on_read(beast::error_code error);
    void respond(http::response<http::string_body> response, bool keep_alive);

    beast::tcp_stream m_stream;
    PanelServer& m_server;
    ConnectionSlot m_slot;
    MessageBudget m_budget;
    beast::flat_buffer m_buffer;
    // A new parser is made for each request, since a parser reads one message.
    std::optional<http::request_parser<http::empty_body>> m_parser;
    http::response<http::string_body> m_response;
    // True from the start of a read until it completes; idle() relies on it.
    bool m_waiting = false;
};

// A connection refused for a reason: it is told why (HTTP 503) and closed.
class Refusal : public std::enable_shared_from_this<Refusal> {
public:
    // Counts itself in the server's refusal count for as long as it lives, so admit can cap how
    // many are answered at once. The length counts the reason and its newline.
    Refusal(tcp::socket socket, size_t& count, std::string reason)
        : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_count(count),
          m_answer("HTTP/1.1 503 Service Unavailable\r\nServer: panelhost\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
                   std::to_string(reason.size() + 1) + "\r\n\r\n" + reason + "\n")
    {
        ++m_count;
    }
    ~Refusal() { --m_count; }

    void start()
    {
        // The timer closes the socket after refusal_timeout, however far the write and drain have
        // got; drain's end cancels the wait, which also closes it.
        m_timer.expires_after(refusal_timeout);
        m_timer.async_wait([self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            self->m_socket.close(ignored);
        });
        net::async_write(m_socket, net::buffer(m_answer), [self = shared_from_this()](beast::error_code error, size_t) {
            if (error)
                return;
            // What the client sent is read and dropped until it closes, so that the
            // answer is not lost to a reset.
            beast::error_code ignored;
            self->m_socket.shutdown(tcp::socket::shutdown_send, ignored);
            self->drain();
        });
    }

private:
    void drain()
    {
        // Reads and drops bytes until the peer closes or a read fails, then cancels the timer and
        // closes the socket.
        m_socket.async_read_some(net::buffer(m_sink), [self = shared_from_this()](beast::error_code error, size_t) {
            if (!error)
                return self->drain();
            self->m_timer.cancel();
            beast::error_code ignored;
            self->m_socket.close(ignored);
        });
    }

    tcp::socket m_socket;
    net::steady_timer m_timer;
    size_t& m_count;
    std::string m_answer;
    char m_sink[1024];
};

class PanelServer final : public LiveFrontEnd {
public:
    PanelServer(const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed, const ServeOptions& options)
        : m_live(open_panel, scenario, feed, options.run), m_feed(feed), m_options(options),
          m_access(options.token), m_acceptor(m_io), m_accept_pause(m_io), m_signals(m_io, SIGINT, SIGTERM)
    {
    }

    Status run();

    void panel_opened() override;
    void panel_closing() override;
    Status show_frame(int64_t frame, bool last) override;
    Status wait_for_input(uint64_t wait_ms) override;

    // For the sessions.
    LivePanel& live() { return m_live; }
    const ServeAccess& access() const { return m_access; }
    ConnectionCounts& counts() { return m_counts; }
    http::response<http::string_body> answer(const Request& request);
    void upgrade(tcp::socket socket, Request request, ConnectionSlot slot, MessageBudget budget);
    void add(LiveSession* session) { m_sessions.insert(session); }
    void remove(LiveSession* session);
    void add(HttpSession* session) { m_http.insert(session); }
    void remove(HttpSession* session) { m_http.erase(session); }

    // What a page is sent, each with a count that grows when it changes.
    uint64_t panel_version() const { return m_panel_version; }
    const std::string& panel_text() const { return m_panel_text; }
    uint64_t assets_version() const { return m_assets.version(); }
    std::string assets_text() const { return m_assets.json(); }
    uint64_t spots_version() const { return m_spots_version; }
    const std::string& spots_text() const { return m_spots; }
    uint64_t status_version() const { return m_status_version; }
    const std::string& status_text() const { return m_status_text; }
    // The state pages are brought to, null while no panel is open.
    const std::shared_ptr<const PageState>* state() const { return m_frames ? &m_frames->state() : nullptr; }
    // The frame message from `since` to the state now for a page showing `window`,
    // made once for every page at the same place.
    std::shared_ptr<const std::string> frame_message(const PageState* since, int window);
    // The page that holds the button down, if any: only it releases the button.
    LiveSession* holder = nullptr;

private:
    void accept();
    void admit(tcp::socket socket);
    void update_spots();
    void update_status();
    void report(const std::string& problem);
    // Runs what the network has ready, for at most `budget`.
    void run_ready_handlers(std::chrono::milliseconds budget);
    Result<std::string> icon_png(int side);
    std::string manifest_text(const Request& request) const;

    LivePanel m_live;
    LiveFeed* m_feed;
    ServeOptions m_options;
    ServeAccess m_access;
    ConnectionCounts m_counts;
    size_t m_refusals = 0;
    std::set<LiveSession*> m_sessions;
    std::set<HttpSession*> m_http;

    DrawList m_list;
    TextLayout m_text;
    PageAssets m_assets;
    std::unique_ptr<PageFrames> m_frames;
    // Keyed by the page's state pointer and window, so pages that share both share one string.
    std::map<std::pair<const PageState*, int>, std::shared_ptr<const std::string>> m_messages; // this frame's
    uint64_t m_panel_version = 0;
    std::string m_panel_text;
    uint64_t m_spots_version = 0;
    std::string m_spots;
    uint64_t m_status_version = 0;
    std::string m_status_text;
    std::map<int, std::string> m_icons; // by side, drawn at their first request
    // Problems already said, so each is printed only once.
    std::set<std::string> m_reported;
    // Last, so that it goes first: the connections it still holds end while the
    // server they report to is whole.
    net::io_context m_io;
    tcp::acceptor m_acceptor;
    net::steady_timer m_accept_pause;
    net::signal_set m_signals;
};

// --- the page's connection --------------------------------------------------------

LiveSession::~LiveSession()
{
    // Runs once the last handler holding the session ends; if this page held the button, remove
    // lets it go.
    m_server.remove(this);
}

void LiveSession::start(Request request)
{
    // Beast's suggested server timeouts, then this file's handshake and idle limits, with
    // keep-alive pings so that a silent page is noticed.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    // A page that does not answer a close in this time is cut off.
    timeouts.handshake_timeout = page_close_timeout;
    timeouts.idle_timeout = page_idle_timeout;
    timeouts.keep_alive_pings = true;
    m_ws.set_option(timeouts);
    // A larger message fails the read, which ends the session.
    m_ws.read_message_max(max_page_message_bytes);
    // Each message is sent as a single frame.
    m_ws.auto_fragment(false);
    // Pings and pongs count against the budget as every other message does.
    m_ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind != websocket::frame_type::close && !m_budget.take())
            over_budget();
    });
    // Added before the handshake; pump does nothing until m_open is set.
    m_server.add(this);
    m_ws.async_accept(request, [self = shared_from_this()](beast::error_code error) {
        // A failed handshake leaves no handler holding the session, so it is destroyed and removes
        // itself.
        if (error)
            return;
        self->m_open = true;
        // Reading starts before the first pump, so acks and input are heard while the layout is
        // still being written.
        self->read();
        self->pump();
    });
}

void LiveSession::read()
{
    m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code error, size_t) { self->on_read(error); });
}

void LiveSession::on_read(beast::error_code error)
{
    // On a read error no further read is queued, and the session ends once its pending write
    // finishes.
    if (error) {
        m_open = false;
        return;
    }
    // An over-budget message is not handled: the page gets a policy-error close, and reading
    // stops.
    if (!m_budget.take()) {
        m_open = false;
        m_ws.async_close(websocket::close_reason(websocket::close_code::policy_error, "too many messages"),
                         [self = shared_from_this()](beast::error_code) {});
        return;
    }
    const std::string text = beast::buffers_to_string(m_buffer.data());
    // The text is copied out and the buffer emptied, so the next read starts clean.
    m_buffer.consume(m_buffer.size());
    handle(text);
    // The next read is queued only after handling, so messages are taken one at a time and in
    // order.
    read();
}

// A page past its budget in control frames is cut off: from outside the read that
// found it, which the closing ends.
void LiveSession::over_budget()
{
    if (!m_open)
        return;
    m_open = false;
    // Closing the socket in a posted handler, outside the callback, makes the pending read fail,
    // and its handler then stops.
    net::post(m_ws.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        beast::get_lowest_layer(self->m_ws).socket().close(ignored);
    });
}

void LiveSession::handle(std::string_view text)
{
    // Anything else is ignored: a newer page may know more words.
    const auto message = read_page_message(text);
    if (!message)
        return;
    LivePanel& live = m_server.live();
    switch (message->kind) {
    case PageMessage::Kind::Ack:
        // The page has drawn every frame up to this one.
        while (!m_in_flight.empty() && m_in_flight.front() <= message->frame)
            m_in_flight.pop_front();
        // An ack can free room for another frame, so pump runs again.
        pump();
        break;
    case PageMessage::Kind::Press:
        // A press on a gauge takes the hold, even from another page; a press outside every gauge
        // lets go of a hold this page had.
        if (auto hit = live.gauge_at(message->x, message->y)) {
            live.press(*hit->first, hit->second);
            m_server.holder = this;
        } else if (m_server.holder == this) {
            live.release();
            m_server.holder = nullptr;
        }
        break;
    case PageMessage::Kind::Release:
        // A release from a page that does not hold the button lets nothing go.
        if (m_server.holder == this) {
            live.release();
            m_server.holder = nullptr;
        }
        break;
    case PageMessage::Kind::Wheel:
        // A wheel turn needs no hold and acts on the gauge under the point at once.
        if (auto hit = live.gauge_at(message->x, message->y))
            live.wheel(*hit->first, hit->second, message->steps);
        break;
    case PageMessage::Kind::Show:
        // The page starts the window afresh: every item of it comes again.
        window = message->window;
        state_sent = nullptr;
        pump();
        break;
    }
}

void LiveSession::pump()
{
    // Sends at most one message per call; the write's completion calls pump again, so whatever is
    // due goes out in this order.
    if (!m_open || m_writing)
        return;
    auto text = [](const std::string& message) { return std::make_shared<const std::string>(message); };
    // The layout goes first, because a page reads every later frame's items against it; a new
    // layout also clears the state sent, so the next frame holds every item.
    if (panel_sent != m_server.panel_version()) {
        // Version 0 means no layout has been made yet, and nothing is sent before one.
        if (m_server.panel_version() == 0)
            return;
        panel_sent = m_server.panel_version();
        state_sent = nullptr;
        write(text(m_server.panel_text()), false);
    } else if (assets_sent != m_server.assets_version()) {
        assets_sent = m_server.assets_version();
        write(text(m_server.assets_text()), false);
    } else if (spots_sent != m_server.spots_version()) {
        spots_sent = m_server.spots_version();
        write(text(m_server.spots_text()), false);
    } else if (status_sent != m_server.status_version()) {
        status_sent = m_server.status_version();
        write(text(m_server.status_text()), false);
    } else if (const auto* state = m_server.state(); state != nullptr && m_in_flight.size() < max_frames_in_flight &&
                                                       (state_sent != *state || m_server.live().frame() != m_frame_sent ||
                                                        now_ms() - m_last_frame_ms >= uint64_t(page_heartbeat.count()))) {
        // Every frame, with what changed in it or nothing: the page keeps the panel's time.
        auto message = m_server.frame_message(state_sent.get(), window);
        // The page counts as holding the new state once the message is queued; a failed write ends
        // the session in any case.
        state_sent = *state;
        m_frame_sent = m_server.live().frame();
        // Stays in flight until an ack at or past this frame arrives.
        m_in_flight.push_back(m_frame_sent);
        m_last_frame_ms = now_ms();
        write(std::move(message), true);
    }
}

void LiveSession::write(std::shared_ptr<const std::string> message, bool binary)
{
    m_writing = true;
    m_outgoing = std::move(message);
    // Set for each write, since the stream has one mode: frames go binary, the other messages as
    // text.
    m_ws.binary(binary);
    m_ws.async_write(net::buffer(*m_outgoing), [self = shared_from_this()](beast::error_code error, size_t) {
        self->m_writing = false;
        self->m_outgoing.reset();
        if (error) {
            self->m_open = false;
            return;
        }
        // Pump again to send whatever became due during the write.
        self->pump();
    });
}

void LiveSession::close()
{
    if (!m_open)
        return;
    m_open = false;
    beast::error_code ignored;
    // Shutting down and closing the socket cancels the pending read and write, and their handlers
    // then let the session go.
    beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(m_ws).socket().close(ignored);
}

// --- plain requests -----------------------------------------------------------------

HttpSession::~HttpSession()
{
    m_server.remove(this);
}

void HttpSession::start()
{
    m_server.add(this);
    read();
}

void HttpSession::give_way()
{
    // The slot is released first, so the connection being admitted finds the place free. The
    // pending read then fails, and on_read, seeing no slot held, answers nothing.
    m_slot.release();
    m_waiting = false;
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.socket().close(ignored);
}

void HttpSession::read()
{
    // Each request gets a fresh parser, limited to max_request_header_bytes of header and no body.
    m_parser.emplace();
    m_parser->header_limit(max_request_header_bytes);
    m_parser->body_limit(0);
    m_stream.expires_after(request_timeout);
    m_waiting = true;
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = shared_from_this()](beast::error_code error, size_t) { self->on_read(error); });
}

http::response<http::string_body> plain_response(http::status status, std::string text)
{
    // HTTP/1.1, with the text ending in a newline.
    http::response<http::string_body> response{status, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(text) + "\n";
    return response;
}

void HttpSession::on_read(beast::error_code error)
{
    m_waiting = false;
    if (!m_slot.held())
        return; // gave way
    if (error == http::error::header_limit) {
        respond(plain_response(http::status::request_header_fields_too_large, "Request header too large."), false);
        return;
    }
    if (error == http::error::body_limit) {
        respond(plain_response(http::status::payload_too_large, "This server takes no request bodies."), false);
        return;
    }
    if (error) {
        // A connection that closed, timed out or sent nothing is dropped silently; a request that
        // began and did not parse gets 400.
        if (error != http::error::end_of_stream && error != beast::error::timeout && m_parser->got_some())
            respond(plain_response(http::status::bad_request, "Bad request."), false);
        return;
    }
    // Every request spends one token of the connection's budget, as a page's messages do.
    if (!m_budget.take()) {
        respond(plain_response(http::status::too_many_requests, "Too many requests."), false);
        return;
    }
    Request request = m_parser->release();
    // Only a /live upgrade that passes the access check leaves this session: its socket, slot and
    // budget move to a LiveSession. Every other request, upgrade or not, is answered as plain
    // HTTP.
    if (websocket::is_upgrade(request) && request.target().starts_with("/live")) {
        if (m_server.access().admits(request_access(request))) {
            // The stream's timer is turned off before the socket is taken, so it cannot cut the
            // live connection.
            m_stream.expires_never();
            m_server.upgrade(m_stream.release_socket(), std::move(request), std::move(m_slot), m_budget);
            return;
        }
    }
    respond(m_server.answer(request), request.keep_alive());
}

void HttpSession::respond(http::response<http::string_body> response, bool keep_alive)
{
    response.set(http::field::server, "panelhost");
    // A response that set its own caching keeps it, and the rest are marked no-store.
    if (response.find(http::field::cache_control) == response.end())
        response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(keep_alive);
    response.prepare_payload();
    // Kept in the session, because the asynchronous write reads it until it completes.
    m_response = std::move(response);
    http::async_write(m_stream, m_response, [self = shared_from_this(), keep_alive](beast::error_code error, size_t) {
        if (!error && keep_alive) {
            self->read();
            return;
        }
        beast::error_code ignored;
        // Without keep-alive, the send side is shut and no read is queued, so the session ends
        // when this handler returns.
        self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
}

// --- the server ---------------------------------------------------------------------

std::string cache_forever = "private, max-age=31536000, immutable";

http::response<http::string_body> PanelServer::answer(const Request& request)
{
    // Every path, static files included, needs the access verdict first.
    const ServeAccess::Verdict verdict = m_access.judge(request_access(request));
    if (verdict == ServeAccess::Verdict::Refused)
        return plain_response(http::status::forbidden,
                              "Forbidden: open the panel by the link panelhost printed, with its access token.");
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return plain_response(http::status::method_not_allowed, "Only GET is served.");
    std::string_view path(request.target().data(), request.target().size());
    // The query is cut off before matching, so /?token=X serves the index.
    path = path.substr(0, path.find('?'));
    if (path == "/live")
        return plain_response(http::status::upgrade_required, "The live panel is a WebSocket.");

    http::response<http::string_body> response{http::status::ok, 11};
    // Built-in files are tried first, then the manifest, the icons, and last the hashed assets.
    if (const WebFile* file = find_web_file(path == "/" ? "/index.html" : path)) {
        response.set(http::field::content_type, std::string(file->content_type));
        response.body() = std::string(file->bytes);
    } else if (path == "/manifest.webmanifest") {
        response.set(http::field::content_type, "application/manifest+json");
        response.body() = manifest_text(request);
    } else if (path.starts_with("/icon-") && path.ends_with(".png")) {
        // Only sides in icon_sides are served; /icon-100.png gets 404.
        const auto side = std::find_if(std::begin(icon_sides), std::end(icon_sides), [&](int each) {
            return path == "/icon-" + std::to_string(each) + ".png";
        });
        if (side == std::end(icon_sides))
            return plain_response(http::status::not_found, "Not found.");
        auto png = icon_png(*side);
        if (!png)
            return plain_response(http::status::service_unavailable, png.error().message);
        response.set(http::field::content_type, "image/png");
        // no-cache, since an icon shows the panel as it stood and is drawn again after another
        // panel opens.
        response.set(http::field::cache_control, "no-cache");
        response.body() = std::move(png.value());
    } else {
        auto asset = m_assets.file(path);
        if (!asset) {
            // The problem is said once on the server's output, and the page gets only a short 500.
            report(asset.error().message);
            return plain_response(http::status::internal_server_error, "Cannot make that file.");
        }
        if (asset.value() == nullptr)
            return plain_response(http::status::not_found, "Not found.");
        response.set(http::field::content_type, asset.value()->content_type);
        // Asset paths are named by hashes, so each may be cached as never changing.
        response.set(http::field::cache_control, cache_forever);
        response.body() = asset.value()->bytes;
    }
    response.set("Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
                                            "frame-ancestors 'none'");
    // Access granted by the token in the query sets the cookie, so the page's later requests may
    // come without the token.
    if (verdict == ServeAccess::Verdict::ByQuery)
        response.set(http::field::set_cookie, m_access.cookie());
    // HEAD keeps the headers but sends no body.
    if (request.method() == http::verb::head)
        response.body().clear();
    return response;
}

// The app's manifest: its start address carries the token and the window the page
// that asked for it shows, so that a home-screen icon opens that page.
std::string PanelServer::manifest_text(const Request& request) const
{
    std::string_view target(request.target().data(), request.target().size());
    const size_t question = target.find('?');
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    // The start address always carries the token. It carries the window only when the request's
    // own query names one from 0 to max_page_window.
    std::string start = "/?token=" + m_access.token();
    int64_t window = 0;
    if (parse_whole_number(field_value(query, "window", '&'), 0, max_page_window, window))
        start += "&window=" + std::to_string(window);
    JsonWriter json;
    json.begin_object().key("name").value("panelhost: " + m_options.title).key("short_name").value("panel");
    json.key("start_url").value(start).key("scope").value("/").key("display").value("fullscreen");
    json.key("orientation").value("any").key("background_color").value("#000000").key("theme_color").value("#000000");
    json.key("icons").begin_array();
    for (int side : icon_sides) {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        // Each icon address carries the token too, since answer checks access for icons as for
        // every path.
        json.begin_object().key("src").value("/icon-" + std::to_string(side) + ".png?token=" + m_access.token());
        json.key("sizes").value(size).key("type").value("image/png").key("purpose").value("any").end_object();
    }
    return json.end_array().end_object().text();
}

// An icon of the whole panel as it stands, fitted to a square of the grey outside it.
Result<std::string> PanelServer::icon_png(int side)
{
    // Kept by side until panel_opened clears the map.
    if (auto found = m_icons.find(side); found != m_icons.end())
        return found->second;
    const Panel* panel = m_live.panel();
    if (panel == nullptr)
        return Error{"The panel is not open."};
    const PixelSize size = panel->size();
    // The larger side fills the square: a 1024 by 768 panel in a 512 icon is drawn at 0.5, as 512
    // by 384.
    const double scale = static_cast<double>(side) / std::max(size.width, size.height);
    PanelRenderer renderer(*panel, PanelDrawOptions{.scale = scale});
    cairo_surface_t* picture = TRY(renderer.draw());
    SurfacePtr icon(cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side));
    ContextPtr context = make_context(icon.get());
    cairo_set_source_rgb(context.get(), panel_outside_grey, panel_outside_grey, panel_outside_grey);
    cairo_paint(context.get());
    // Centred, with the offset floored to whole pixels: (512 - 384) / 2 leaves 64 rows above.
    cairo_set_source_surface(context.get(), picture, std::floor((side - cairo_image_surface_get_width(picture)) / 2.0),
                             std::floor((side - cairo_image_surface_get_height(picture)) / 2.0));
    cairo_paint(context.get());
    // Flushed so cairo's drawing reaches the pixels before they are encoded.
    cairo_surface_flush(icon.get());
    const std::vector<uint8_t> png = TRY(png_bytes(icon.get()));
    return m_icons[side] = std::string(png.begin(), png.end());
}

void PanelServer::upgrade(tcp::socket socket, Request request, ConnectionSlot slot, MessageBudget budget)
{
    // The session keeps itself alive through the shared pointers its handlers hold, and nothing
    // else owns it.
    auto session = std::make_shared<LiveSession>(std::move(socket), *this, std::move(slot), budget);
    session->start(std::move(request));
}

void PanelServer::remove(LiveSession* session)
{
    m_sessions.erase(session);
    // A page that goes while holding the button lets it go, so the panel is not left pressed.
    if (holder == session) {
        m_live.release();
        holder = nullptr;
    }
}

void PanelServer::accept()
{
    m_acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        // Aborted means run closed the acceptor, and no new accept follows.
        if (error == net::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors, say: a moment's pause rather than a spin.
            m_accept_pause.expires_after(std::chrono::milliseconds(100));
            m_accept_pause.async_wait([this](beast::error_code waited) {
                if (!waited)
                    accept();
            });
            return;
        }
        // The next accept is queued after each admit, so the server keeps accepting.
        admit(std::move(socket));
        accept();
    });
}

// A new connection takes a place, or an idle kept-alive one of its address gives way
// to it, or it is refused with the reason.
void PanelServer::admit(tcp::socket socket)
{
    beast::error_code error;
    // A socket whose peer is already gone is closed when it goes out of scope.
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error)
        return;
    const net::ip::address address = peer.address();
    // When the address is at its limit, one idle kept-alive connection of that address gives way,
    // and the refusal is then asked again.
    if (m_counts.refusal(address) == ConnectionCounts::Refusal::FromAddress) {
        for (HttpSession* session : m_http) {
            if (session->address() == address && session->idle()) {
                session->give_way();
                break;
            }
        }
    }
    const ConnectionCounts::Refusal refusal = m_counts.refusal(address);
    if (refusal == ConnectionCounts::Refusal::None) {
        std::make_shared<HttpSession>(std::move(socket), *this, ConnectionSlot(m_counts, address))->start();
        return;
    }
    // Once max_refusals refusals are being answered, a socket is closed with no reason, so
    // refusals cannot pile up.
    if (m_refusals >= max_refusals) {
        socket.close(error);
        return;
    }
    std::make_shared<Refusal>(std::move(socket), m_refusals,
                              refusal == ConnectionCounts::Refusal::FromAddress
                                  ? "Too many connections from this address; close some pages and try again."
                                  : "Too many connections; try again in a moment.")
        ->start();
}

Status PanelServer::run()
{
    const NetAddress& listen = m_options.listen;
    net::ip::address address;
    // The listen address is built from its bytes; IPv6 keeps its scope id.
    if (listen.version == 4) {
        net::ip::address_v4::bytes_type bytes;
        std::copy_n(listen.bytes.begin(), bytes.size(), bytes.begin());
        address = net::ip::address_v4(bytes);
    } else {
        net::ip::address_v6::bytes_type bytes;
        std::copy_n(listen.bytes.begin(), bytes.size(), bytes.begin());
        address = net::ip::address_v6(bytes, listen.scope);
    }
    const tcp::endpoint wanted(address, listen.port);
    const std::string given = listen.text();
    beast::error_code error;
    if (m_acceptor.open(wanted.protocol(), error); error)
        return Error{"cannot listen on " + given + ": " + error.message()};
    m_acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    // IPv6 only, so a v6 listener does not take v4 connections as well.
    if (address.is_v6())
        m_acceptor.set_option(net::ip::v6_only(true), error);
    if (m_acceptor.bind(wanted, error); error) {
        if (error == boost::system::errc::address_not_available)
            return Error{"cannot listen on " + given + ": not an address of this machine"};
        return Error{"cannot listen on " + given + ": " + error.message()};
    }
    // The backlog is the connection limit.
    if (m_acceptor.listen(static_cast<int>(max_connections), error); error)
        return Error{"cannot listen on " + given + ": " + error.message()};
    // The port actually bound, which differs from the one asked for when that was 0.
    const uint16_t port = m_acceptor.local_endpoint().port();
    // The access check is given the bound port before any connection is accepted.
    m_access.set_port(port);
    NetAddress bound = listen;
    bound.port = port;
    const std::string link = "http://" + bound.text() + "/?token=" + m_access.token();
    if (m_options.qr) {
        const QrCode code = TRY(make_qr_code(link));
        TRY(write_qr_code_png(code, *m_options.qr));
    }
    say("serving " + m_options.title + " at " + link);
    // The QR code and the loopback hint go to stderr only when it is a terminal.
    if (isatty(STDERR_FILENO)) {
        if (auto code = make_qr_code(link))
            std::fputs(qr_code_text(code.value()).c_str(), stderr);
        else
            say("no QR code of the address: " + code.error().message);
        if (address.is_loopback())
            say("only this machine can open that address; --listen with its network address lets a tablet in");
    }
    if (m_options.qr)
        say("wrote " + m_options.qr->string() + ", the address as a QR code");
    std::fflush(stderr);
    accept();
    // SIGINT or SIGTERM ask the live loop to quit, and a cancelled wait does nothing.
    m_signals.async_wait([this](beast::error_code signalled, int) {
        if (!signalled)
            m_live.quit();
    });
    // The live loop calls back into show_frame and wait_for_input, which drive the io_context, and
    // returns when the panel run ends.
    Status ran = m_live.run(*this);
    m_acceptor.close(error);
    m_signals.cancel(error);
    m_accept_pause.cancel();
    // Copied first, so the sets may change while their sessions are closed.
    for (LiveSession* session : std::vector<LiveSession*>(m_sessions.begin(), m_sessions.end()))
        session->close();
    for (HttpSession* session : std::vector<HttpSession*>(m_http.begin(), m_http.end()))
        session->give_way();
    // Lets the closed connections finish and release what they hold.
    m_io.restart();
    m_io.run_for(std::chrono::milliseconds(200));
    // Handlers still pending after the 200 ms are left for the io_context's destruction, which the
    // member order puts first.
    m_io.stop();
    return ran;
}

// The pages' items are made at the first frame, once the gauges are installed and
// their chains known.
void PanelServer::panel_opened()
{
    // What belonged to the previous panel is dropped, and the icons will be drawn from the new
    // one.
    m_frames.reset();
    m_messages.clear();
    m_icons.clear();
    update_spots();
}

void PanelServer::panel_closing()
{
    // The hold, the messages, the items and the bitmaps belong to the closing panel, and every
    // page will get all items afresh.
    holder = nullptr;
    m_messages.clear();
    m_frames.reset();
    m_assets.clear();
    for (LiveSession* session : m_sessions)
        session->state_sent = nullptr;
}

std::shared_ptr<const std::string> PanelServer::frame_message(const PageState* since, int window)
{
    // One message per state and window each frame: pages that last got the same state and show the
    // same window share one string.
    std::shared_ptr<const std::string>& message = m_messages[{since, window}];
    if (message == nullptr)
        message = std::make_shared<const std::string>(m_frames->message(m_live.frame(), since, window));
    return message;
}

void PanelServer::report(const std::string& problem)
{
    // insert's second is true only for a problem not yet said.
    if (m_reported.insert(problem).second)
        say(problem);
}

// Every mouse rectangle of every gauge in panel pixels, with its cursor and tooltip,
// so that a page shows the window's cursors and tooltips without asking.
void PanelServer::update_spots()
{
    const Panel* panel = m_live.panel();
    if (panel == nullptr)
        return;
    JsonWriter json;
    json.begin_object().key("type").value("spots").key("gauges").begin_array();
    for (const PanelGauge& gauge : panel->gauges()) {
        const auto& window = panel->config().windows[gauge.window];
        // Gauge boxes lie in window coordinates, and the window's position offsets them into panel
        // pixels.
        const double x = window.position.x + gauge.box.x;
        const double y = window.position.y + gauge.box.y;
        // Face-to-box scale on each axis, with max keeping a zero face from dividing: a 100-wide
        // face in a 200-wide box gives 2.
        const double sx = static_cast<double>(gauge.box.width) / std::max(1, gauge.face.width);
        const double sy = static_cast<double>(gauge.box.height) / std::max(1, gauge.face.height);
        json.begin_object().key("box").begin_array().value(x).value(y).value(int64_t{gauge.box.width})
            .value(int64_t{gauge.box.height}).end_array();
        json.key("help").value(gauge_help_tooltip(*gauge.placement));
        json.key("spots").begin_array();
        for (const MouseSpot& spot : mouse_spots(*gauge.placement)) {
            const PixelBox& box = spot.child->box;
            // Each spot is x, y, width, height, cursor and tooltip, its rectangle scaled from face
            // pixels to panel pixels.
            json.begin_array().value(x + box.x * sx).value(y + box.y * sy).value(box.width * sx)
                .value(box.height * sy).value(spot.child->cursor)
                .value(mouse_spot_tooltip(*gauge.placement, spot)).end_array();
        }
        json.end_array().end_object();
    }
    std::string text = json.end_array().end_object().text();
    // Unchanged text keeps its version, so pages are not sent it again.
    if (text == m_spots)
        return;
    m_spots = std::move(text);
    ++m_spots_version;
}

// The panel's state in the words the window's status line has.
void PanelServer::update_status()
{
    Panel* panel = m_live.panel();
    if (panel == nullptr)
        return;
    JsonWriter json;
    // The text is what live_state_text makes of the host's variables and the feed.
    json.begin_object().key("type").value("status").key("text").value(live_state_text(panel->host().vars(), m_feed));
    std::string text = json.end_object().text();
    if (text == m_status_text)
        return;
    m_status_text = std::move(text);
    ++m_status_version;
}

Status PanelServer::show_frame(int64_t /*frame*/, bool /*last*/)
{
    Panel& panel = *m_live.panel();
    // The layout and its version are made once per panel, since panel_opened resets m_frames.
    if (m_frames == nullptr) {
        m_frames = std::make_unique<PageFrames>(panel);
        int default_window = -1;
        // The default window is the index whose number matches the option; with no option or no
        // match it stays -1, every window.
        for (size_t w = 0; m_options.window && w < panel.config().windows.size(); ++w)
            if (window_number(panel.config().windows[w]) == *m_options.window)
                default_window = static_cast<int>(w);
        m_panel_text = m_frames->panel_json(m_options.title, default_window);
        ++m_panel_version;
    }
    m_list.update(panel);
    // An encoding failure is reported once, and the frame still goes on to the pages.
    if (Status updated = m_frames->update(m_list, m_assets, m_text); !updated)
        report(updated.error().message);
    // The messages of the last frame name its number: this frame's are made afresh.
    m_messages.clear();
    update_spots();
    update_status();
    // Each page is offered what is due now; the writes begun here proceed in the network time
    // below.
    for (LiveSession* session : m_sessions)
        session->pump();
    // The network gets at most network_time_per_frame of ready handlers, so serving does not hold
    // up the panel for long.
    run_ready_handlers(network_time_per_frame);
    return done();
}

void PanelServer::run_ready_handlers(std::chrono::milliseconds budget)
{
    // A stopped io_context runs no handlers, so it is restarted first.
    if (m_io.stopped())
        m_io.restart();
    const auto end = std::chrono::steady_clock::now() + budget;
    // Runs one handler at a time and checks the clock between them, so a long queue is cut off at
    // the budget.
    while (std::chrono::steady_clock::now() < end && m_io.poll_one() > 0) {
    }
}

Status PanelServer::wait_for_input(uint64_t wait_ms)
{
    if (m_io.stopped())
        m_io.restart();
    // Between frames the network runs for the whole wait, so input that arrives then is handled at
    // once.
    m_io.run_for(std::chrono::milliseconds(wait_ms));
    return done();
}

} // namespace

Status run_panel_server(const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed,
                        const ServeOptions& options)
{
    // The server lives for this call; run returns when the live loop ends.
    PanelServer server(open_panel, scenario, feed, options);
    return server.run();
}
