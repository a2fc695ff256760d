#include "panel_server.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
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
#include "json.h"
#include "mouse_areas.h"
#include "number_text.h"
#include "panel_renderer.h"
#include "picture_changes.h"
#include "printable.h"
#include "web_files.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// A request must arrive whole within this; an idle kept-alive connection closes after it.
constexpr auto request_timeout = std::chrono::seconds(15);
// A page that answers no ping for this long is dropped.
constexpr auto page_idle_timeout = std::chrono::seconds(20);
// Frames sent to a page and not yet drawn there: past this, the page gets nothing more
// until it catches up, and then the latest picture.
constexpr int max_frames_in_flight = 2;

// Messages a connection may send: a steady rate with some room for bursts.
class MessageBudget {
public:
    // Takes one message from the budget; false when it is spent.
    bool take()
    {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        m_tokens = std::min(page_message_burst, m_tokens + seconds * page_messages_per_second);
        if (m_tokens < 1.0)
            return false;
        m_tokens -= 1.0;
        return true;
    }

private:
    double m_tokens = page_message_burst;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

class PanelServer;

// Counts a connection against max_connections for as long as it lives.
class ConnectionSlot {
public:
    explicit ConnectionSlot(size_t& count) : m_count(&count) { ++*m_count; }
    ConnectionSlot(ConnectionSlot&& other) noexcept : m_count(std::exchange(other.m_count, nullptr)) {}
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ~ConnectionSlot()
    {
        if (m_count != nullptr)
            --*m_count;
    }

private:
    size_t* m_count;
};

using Request = http::request<http::empty_body>;

// One page's live connection: the picture at the page's scale, what changed since the
// page last drew, and what the page does with the pointer.
class LiveSession : public std::enable_shared_from_this<LiveSession> {
public:
    LiveSession(tcp::socket socket, PanelServer& server, ConnectionSlot slot, MessageBudget budget)
        : m_ws(std::move(socket)), m_server(server), m_slot(std::move(slot)), m_budget(budget)
    {
    }
    ~LiveSession();

    void start(Request request);
    // Sends what is due, if the page is ready for it.
    void pump();
    void close();

    // Set by the server.
    struct View* view = nullptr;
    std::optional<double> asked_scale;
    ChangedTiles pending;
    bool send_view = false;
    bool send_spots = true;

private:
    void read();
    void on_read(beast::error_code error);
    void handle(std::string_view message);
    void write(std::string message, bool binary);

    websocket::stream<beast::tcp_stream> m_ws;
    PanelServer& m_server;
    ConnectionSlot m_slot;
    MessageBudget m_budget;
    beast::flat_buffer m_buffer;
    std::string m_outgoing;
    bool m_open = false;
    bool m_writing = false;
    bool m_send_hello = true;
    int m_in_flight = 0;
};

// A picture of the panel at one scale, shared by the pages that show it at that scale.
struct View {
    double scale = 1.0;
    std::unique_ptr<PanelRenderer> renderer;
    cairo_surface_t* picture = nullptr;
    PictureChanges changes;
    size_t pages = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, PanelServer& server, ConnectionSlot slot)
        : m_stream(std::move(socket)), m_server(server), m_slot(std::move(slot))
    {
    }
    void start() { read(); }

private:
    void read();
    void on_read(beast::error_code error);
    void respond(http::response<http::string_body> response, bool keep_alive);

    beast::tcp_stream m_stream;
    PanelServer& m_server;
    ConnectionSlot m_slot;
    MessageBudget m_budget;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    http::response<http::string_body> m_response;
};

class PanelServer final : public LiveFrontEnd {
public:
    PanelServer(const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed, const ServeOptions& options,
                std::string token)
        : m_live(open_panel, scenario, feed, options.run), m_options(options), m_token(std::move(token)),
          m_acceptor(m_io), m_signals(m_io, SIGINT, SIGTERM)
    {
    }

    Status run();

    void panel_opened() override;
    void panel_closing() override;
    Status show_frame(int64_t frame, bool last) override;
    Status wait_for_input(uint64_t wait_ms) override;

    // For the sessions.
    LivePanel& live() { return m_live; }
    bool authorized(const Request& request, bool* from_query = nullptr) const;
    http::response<http::string_body> answer(const Request& request);
    void upgrade(tcp::socket socket, Request request, ConnectionSlot slot, MessageBudget budget);
    void add(LiveSession* session) { m_sessions.insert(session); }
    void remove(LiveSession* session);
    // The page's picture at `scale` (its fit to the browser's window times the device's
    // pixel ratio), from the next frame on.
    void set_view(LiveSession& session, double scale);
    std::string hello_text() const;
    std::string view_text(const LiveSession& session) const;
    const std::string& spots_text() const { return m_spots; }
    Result<std::string> frame_text(LiveSession& session);
    // The page that holds the button down, if any: only it releases the button.
    LiveSession* holder = nullptr;
    size_t connections = 0;

private:
    void accept();
    View* view_at(double scale);
    void drop_unused_views();
    void update_spots();

    LivePanel m_live;
    ServeOptions m_options;
    std::string m_token;
    std::string m_cookie_name;
    std::set<LiveSession*> m_sessions;
    std::vector<std::unique_ptr<View>> m_views;
    std::string m_spots;
    // Last, so that it goes first: the connections it still holds end while the
    // server they report to is whole.
    net::io_context m_io;
    tcp::acceptor m_acceptor;
    net::signal_set m_signals;
};

// --- the page's connection --------------------------------------------------------

LiveSession::~LiveSession()
{
    m_server.remove(this);
}

void LiveSession::start(Request request)
{
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = page_idle_timeout;
    timeouts.keep_alive_pings = true;
    m_ws.set_option(timeouts);
    m_ws.read_message_max(max_page_message_bytes);
    m_ws.auto_fragment(false);
    m_server.add(this);
    m_ws.async_accept(request, [self = shared_from_this()](beast::error_code error) {
        if (error)
            return;
        self->m_open = true;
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
    if (error) {
        m_open = false;
        return;
    }
    if (!m_budget.take()) {
        m_open = false;
        m_ws.async_close(websocket::close_reason(websocket::close_code::policy_error, "too many messages"),
                         [self = shared_from_this()](beast::error_code) {});
        return;
    }
    const std::string text = beast::buffers_to_string(m_buffer.data());
    m_buffer.consume(m_buffer.size());
    handle(text);
    read();
}

// Reads "WORD NUMBER..." into the numbers; false when the count or a number is wrong.
bool numbers_after(std::string_view message, std::vector<double>& numbers, size_t count)
{
    numbers.clear();
    size_t at = message.find(' ');
    while (at != std::string_view::npos && numbers.size() <= count) {
        const size_t start = at + 1;
        at = message.find(' ', start);
        double number = 0.0;
        if (!parse_number(message.substr(start, at == std::string_view::npos ? at : at - start), number) ||
            !std::isfinite(number))
            return false;
        numbers.push_back(number);
    }
    return numbers.size() == count;
}

// Messages from the page, one a WebSocket message: "press X Y" and "wheel X Y STEPS"
// in panel pixels, "release", "ack FRAME" when a frame is drawn, "view SCALE".
void LiveSession::handle(std::string_view message)
{
    const std::string_view word = message.substr(0, message.find(' '));
    std::vector<double> numbers;
    LivePanel& live = m_server.live();
    if (word == "ack" && numbers_after(message, numbers, 1)) {
        m_in_flight = std::max(0, m_in_flight - 1);
        pump();
    } else if (word == "press" && numbers_after(message, numbers, 2)) {
        if (auto hit = live.gauge_at(numbers[0], numbers[1])) {
            live.press(*hit->first, hit->second);
            m_server.holder = this;
        } else if (m_server.holder == this) {
            live.release();
            m_server.holder = nullptr;
        }
    } else if (word == "release" && numbers_after(message, numbers, 0)) {
        if (m_server.holder == this) {
            live.release();
            m_server.holder = nullptr;
        }
    } else if (word == "wheel" && numbers_after(message, numbers, 3)) {
        if (auto hit = live.gauge_at(numbers[0], numbers[1]))
            live.wheel(*hit->first, hit->second, static_cast<int>(std::clamp(numbers[2], -10.0, 10.0)));
    } else if (word == "view" && numbers_after(message, numbers, 1)) {
        m_server.set_view(*this, numbers[0]);
        pump();
    }
    // Anything else is ignored: a newer page may know more words.
}

void LiveSession::pump()
{
    if (!m_open || m_writing)
        return;
    if (m_send_hello) {
        m_send_hello = false;
        write(m_server.hello_text(), false);
    } else if (send_view) {
        send_view = false;
        write(m_server.view_text(*this), false);
    } else if (send_spots && !m_server.spots_text().empty()) {
        send_spots = false;
        write(m_server.spots_text(), false);
    } else if (view != nullptr && m_in_flight < max_frames_in_flight && !pending.empty()) {
        auto message = m_server.frame_text(*this);
        if (!message) {
            say(message.error().message);
            close();
            return;
        }
        ++m_in_flight;
        write(std::move(message.value()), true);
    }
}

void LiveSession::write(std::string message, bool binary)
{
    m_writing = true;
    m_outgoing = std::move(message);
    m_ws.binary(binary);
    m_ws.async_write(net::buffer(m_outgoing), [self = shared_from_this()](beast::error_code error, size_t) {
        self->m_writing = false;
        if (error) {
            self->m_open = false;
            return;
        }
        self->pump();
    });
}

void LiveSession::close()
{
    if (!m_open)
        return;
    m_open = false;
    beast::error_code ignored;
    beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(m_ws).socket().close(ignored);
}

// --- plain requests -----------------------------------------------------------------

void HttpSession::read()
{
    m_parser.emplace();
    m_parser->header_limit(max_request_header_bytes);
    m_parser->body_limit(0);
    m_stream.expires_after(request_timeout);
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = shared_from_this()](beast::error_code error, size_t) { self->on_read(error); });
}

http::response<http::string_body> plain_response(http::status status, std::string text)
{
    http::response<http::string_body> response{status, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(text) + "\n";
    return response;
}

void HttpSession::on_read(beast::error_code error)
{
    if (error == http::error::header_limit) {
        respond(plain_response(http::status::request_header_fields_too_large, "Request header too large."), false);
        return;
    }
    if (error == http::error::body_limit) {
        respond(plain_response(http::status::payload_too_large, "This server takes no request bodies."), false);
        return;
    }
    if (error) {
        if (error != http::error::end_of_stream && error != beast::error::timeout && m_parser->got_some())
            respond(plain_response(http::status::bad_request, "Bad request."), false);
        return;
    }
    if (!m_budget.take()) {
        respond(plain_response(http::status::too_many_requests, "Too many requests."), false);
        return;
    }
    Request request = m_parser->release();
    if (websocket::is_upgrade(request) && request.target().starts_with("/live")) {
        if (m_server.authorized(request)) {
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
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(keep_alive);
    response.prepare_payload();
    m_response = std::move(response);
    http::async_write(m_stream, m_response, [self = shared_from_this(), keep_alive](beast::error_code error, size_t) {
        if (!error && keep_alive) {
            self->read();
            return;
        }
        beast::error_code ignored;
        self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
}

// --- the server ---------------------------------------------------------------------

// The value of `name` in a query ("a=1&token=x") or a cookie header ("a=1; token=x").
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

bool PanelServer::authorized(const Request& request, bool* from_query) const
{
    const std::string_view target(request.target().data(), request.target().size());
    const size_t question = target.find('?');
    if (question != std::string_view::npos &&
        token_matches(field_value(target.substr(question + 1), "token", '&'), m_token)) {
        if (from_query != nullptr)
            *from_query = true;
    } else {
        const auto cookie = request.find(http::field::cookie);
        if (cookie == request.end() ||
            !token_matches(field_value(std::string_view(cookie->value().data(), cookie->value().size()),
                                       m_cookie_name, ';'),
                           m_token))
            return false;
    }
    // A page of another site cannot open the live connection in the user's name.
    const auto origin = request.find(http::field::origin);
    const auto host = request.find(http::field::host);
    if (origin != request.end() &&
        (host == request.end() || origin->value() != "http://" + std::string(host->value())))
        return false;
    return true;
}

http::response<http::string_body> PanelServer::answer(const Request& request)
{
    bool from_query = false;
    if (!authorized(request, &from_query))
        return plain_response(http::status::forbidden,
                              "Forbidden: open the panel by the link panelhost printed, with its access token.");
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return plain_response(http::status::method_not_allowed, "Only GET is served.");
    std::string_view path(request.target().data(), request.target().size());
    path = path.substr(0, path.find('?'));
    if (path == "/live")
        return plain_response(http::status::upgrade_required, "The live panel is a WebSocket.");
    const WebFile* file = find_web_file(path == "/" ? "/index.html" : path);
    if (file == nullptr)
        return plain_response(http::status::not_found, "Not found.");
    http::response<http::string_body> response{http::status::ok, 11};
    response.set(http::field::content_type, std::string(file->content_type));
    response.set("Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
                                            "frame-ancestors 'none'");
    if (from_query)
        response.set(http::field::set_cookie,
                     m_cookie_name + "=" + m_token + "; Path=/; HttpOnly; SameSite=Strict");
    if (request.method() == http::verb::get)
        response.body() = std::string(file->bytes);
    return response;
}

void PanelServer::upgrade(tcp::socket socket, Request request, ConnectionSlot slot, MessageBudget budget)
{
    auto session = std::make_shared<LiveSession>(std::move(socket), *this, std::move(slot), budget);
    session->start(std::move(request));
}

void PanelServer::remove(LiveSession* session)
{
    m_sessions.erase(session);
    if (holder == session) {
        m_live.release();
        holder = nullptr;
    }
    if (session->view != nullptr)
        --session->view->pages;
    session->view = nullptr;
    drop_unused_views();
}

void PanelServer::accept()
{
    m_acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted)
            return;
        if (!error) {
            if (connections >= max_connections) {
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<HttpSession>(std::move(socket), *this, ConnectionSlot(connections))->start();
            }
        }
        accept();
    });
}

Status PanelServer::run()
{
    const NetAddress& listen = m_options.listen;
    net::ip::address address;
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
    if (address.is_v6())
        m_acceptor.set_option(net::ip::v6_only(true), error);
    if (m_acceptor.bind(wanted, error); error) {
        if (error == boost::system::errc::address_not_available)
            return Error{"cannot listen on " + given + ": not an address of this machine"};
        return Error{"cannot listen on " + given + ": " + error.message()};
    }
    if (m_acceptor.listen(static_cast<int>(max_connections), error); error)
        return Error{"cannot listen on " + given + ": " + error.message()};
    const uint16_t port = m_acceptor.local_endpoint().port();
    m_cookie_name = "panelhost_" + std::to_string(port);
    NetAddress bound = listen;
    bound.port = port;
    say("serving " + m_options.title + " at http://" + bound.text() + "/?token=" + m_token);
    accept();
    m_signals.async_wait([this](beast::error_code signalled, int) {
        if (!signalled)
            m_live.quit();
    });
    Status ran = m_live.run(*this);
    m_acceptor.close(error);
    m_signals.cancel(error);
    for (LiveSession* session : std::vector<LiveSession*>(m_sessions.begin(), m_sessions.end()))
        session->close();
    // Lets the closed connections finish and release what they hold.
    m_io.restart();
    m_io.run_for(std::chrono::milliseconds(200));
    m_io.stop();
    return ran;
}

void PanelServer::panel_opened()
{
    for (LiveSession* session : m_sessions) {
        if (session->asked_scale)
            set_view(*session, *session->asked_scale);
    }
    update_spots();
}

void PanelServer::panel_closing()
{
    for (LiveSession* session : m_sessions)
        session->view = nullptr;
    m_views.clear();
    holder = nullptr;
}

View* PanelServer::view_at(double scale)
{
    for (auto& view : m_views) {
        if (view->scale == scale)
            return view.get();
    }
    if (m_views.size() >= max_views) {
        auto nearest = std::min_element(m_views.begin(), m_views.end(), [&](const auto& a, const auto& b) {
            return std::abs(a->scale - scale) < std::abs(b->scale - scale);
        });
        return nearest->get();
    }
    auto view = std::make_unique<View>();
    view->scale = scale;
    view->renderer = std::make_unique<PanelRenderer>(*m_live.panel(), PanelDrawOptions{.scale = scale});
    auto drawn = view->renderer->draw();
    if (!drawn)
        return nullptr;
    view->picture = drawn.value();
    view->changes.update(view->picture);
    m_views.push_back(std::move(view));
    return m_views.back().get();
}

void PanelServer::drop_unused_views()
{
    std::erase_if(m_views, [](const auto& view) { return view->pages == 0; });
}

void PanelServer::set_view(LiveSession& session, double asked)
{
    if (m_live.panel() == nullptr)
        return;
    // Scales are kept to three decimals, so that pages on like screens share a picture.
    const PixelSize panel = m_live.panel()->size();
    const double largest = std::min({max_view_scale, 16384.0 / panel.width, 16384.0 / panel.height});
    const double scale = std::round(std::clamp(asked, 0.05, largest) * 1000.0) / 1000.0;
    session.asked_scale = scale;
    View* view = view_at(scale);
    if (view == nullptr)
        return;
    if (session.view != nullptr)
        --session.view->pages;
    ++view->pages;
    session.view = view;
    drop_unused_views();
    session.pending = ChangedTiles(scaled_size(panel, view->scale));
    session.pending.mark_all();
    session.send_view = true;
}

std::string PanelServer::hello_text() const
{
    JsonWriter json;
    json.begin_object().key("type").value("hello").key("title").value(m_options.title);
    if (m_live.panel() != nullptr) {
        const PixelSize size = m_live.panel()->size();
        json.key("width").value(size.width).key("height").value(size.height);
    }
    json.key("max_scale").value(max_view_scale);
    return json.end_object().text();
}

std::string PanelServer::view_text(const LiveSession& session) const
{
    JsonWriter json;
    json.begin_object().key("type").value("view");
    if (session.view != nullptr) {
        const PixelSize size = session.pending.picture();
        json.key("scale").value(session.view->scale).key("width").value(size.width).key("height").value(size.height);
    }
    return json.end_object().text();
}

Result<std::string> PanelServer::frame_text(LiveSession& session)
{
    auto message = frame_message(m_live.frame(), session.view->picture, session.pending.boxes());
    session.pending.clear();
    return message;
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
        const double x = window.position.x + gauge.box.x;
        const double y = window.position.y + gauge.box.y;
        const double sx = static_cast<double>(gauge.box.width) / std::max(1, gauge.face.width);
        const double sy = static_cast<double>(gauge.box.height) / std::max(1, gauge.face.height);
        json.begin_object().key("box").begin_array().value(x).value(y).value(int64_t{gauge.box.width})
            .value(int64_t{gauge.box.height}).end_array();
        json.key("spots").begin_array();
        for (const MouseSpot& spot : mouse_spots(*gauge.placement)) {
            const PixelBox& box = spot.child->box;
            json.begin_array().value(x + box.x * sx).value(y + box.y * sy).value(box.width * sx)
                .value(box.height * sy).value(spot.child->cursor)
                .value(mouse_spot_tooltip(*gauge.placement, spot)).end_array();
        }
        json.end_array().end_object();
    }
    std::string text = json.end_array().end_object().text();
    if (text == m_spots)
        return;
    m_spots = std::move(text);
    for (LiveSession* session : m_sessions)
        session->send_spots = true;
}

Status PanelServer::show_frame(int64_t /*frame*/, bool /*last*/)
{
    for (auto& view : m_views) {
        view->picture = TRY(view->renderer->draw());
        const ChangedTiles changed = view->changes.update(view->picture);
        if (changed.empty())
            continue;
        for (LiveSession* session : m_sessions) {
            if (session->view == view.get())
                session->pending.add(changed);
        }
    }
    update_spots();
    for (LiveSession* session : m_sessions)
        session->pump();
    // Starts the writes at once rather than at the next wait.
    m_io.poll();
    return done();
}

Status PanelServer::wait_for_input(uint64_t wait_ms)
{
    if (m_io.stopped())
        m_io.restart();
    m_io.run_for(std::chrono::milliseconds(wait_ms));
    return done();
}

} // namespace

NetAddress default_listen_address()
{
    NetAddress address;
    address.bytes[0] = 127;
    address.bytes[3] = 1;
    address.port = 8018;
    return address;
}

Status run_panel_server(const PanelOpener& open_panel, const Scenario& scenario, LiveFeed* feed,
                        const ServeOptions& options)
{
    PanelServer server(open_panel, scenario, feed, options, TRY(make_access_token()));
    return server.run();
}
