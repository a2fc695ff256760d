// Fuzzing what a served page sends: bytes as they come over the live connection after
// its handshake, read as WebSocket frames by a server stream with the live panel's
// bounds (a message at most 256 bytes, control frames seen), and every message read,
// as the server reads it. The first byte chooses: even, the rest is one message's text;
// odd, the rest is what the page sends.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "page_messages.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// A message read is one the page could send, and reads back the same as written.
void check_message(std::string_view text)
{
    const auto message = read_page_message(text);
    if (!message)
        return;
    if (!std::isfinite(message->x) || !std::isfinite(message->y) || std::abs(message->x) > max_page_coordinate ||
        std::abs(message->y) > max_page_coordinate)
        __builtin_trap();
    if (message->kind == PageMessage::Kind::Wheel && (message->steps == 0 || std::abs(message->steps) > 10))
        __builtin_trap();
    if (message->kind == PageMessage::Kind::Show && (message->window < -1 || message->window > max_page_window))
        __builtin_trap();
    if (message->kind == PageMessage::Kind::Ack && message->frame < 0)
        __builtin_trap();
    const std::string written = page_message_text(*message);
    const auto again = read_page_message(written);
    if (!again || page_message_text(*again) != written)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        check_message(rest);
        return 0;
    }

    boost::asio::io_context io;
    beast::test::stream server(io);
    beast::test::stream page(io);
    server.connect(page);
    websocket::stream<beast::test::stream&> live(server);
    live.read_message_max(256);
    live.auto_fragment(false);
    size_t control_frames = 0;
    live.control_callback([&](websocket::frame_type, beast::string_view) { ++control_frames; });

    http::request<http::empty_body> upgrade{http::verb::get, "/live", 11};
    upgrade.set(http::field::host, "127.0.0.1:8018");
    upgrade.set(http::field::connection, "Upgrade");
    upgrade.set(http::field::upgrade, "websocket");
    upgrade.set(http::field::sec_websocket_version, "13");
    upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    beast::error_code error;
    live.accept(upgrade, error);
    if (error)
        __builtin_trap();
    page.append(beast::string_view(rest.data(), rest.size()));
    page.close();
    beast::flat_buffer buffer;
    for (size_t messages = 0; messages < 100000; ++messages) {
        live.read(buffer, error);
        if (error)
            break;
        // A message past the bound is never taken.
        if (buffer.size() > 256)
            __builtin_trap();
        check_message(beast::buffers_to_string(buffer.data()));
        buffer.consume(buffer.size());
    }
    return 0;
}
