// What a served page sends, one WebSocket text message each: "press X Y" and
// "wheel X Y STEPS" in panel pixels, "release", "ack FRAME" when it has drawn every
// frame up to that one,
// "show WINDOW" for the window it shows (its index in the panel file, -1 for all).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct PageMessage {
    enum class Kind { Ack, Press, Release, Wheel, Show };
    Kind kind = Kind::Ack;
    double x = 0.0; // press, wheel: finite, within max_page_coordinate
    double y = 0.0;
    int steps = 0;     // wheel: -10 to 10, not 0
    int64_t frame = 0; // ack
    int window = -1;   // show: -1 to max_page_window
};

// Points further out than this lie on no panel.
inline constexpr double max_page_coordinate = 1e6;
inline constexpr int max_page_window = 999;

// The message, or nothing for one that is none of these (a newer page may know more
// words: those are left for the caller to ignore).
std::optional<PageMessage> read_page_message(std::string_view text);

// The message as the page writes it; read_page_message reads it back the same.
std::string page_message_text(const PageMessage& message);
