/*
 * Parses and writes the small text protocol a served page speaks. The first word picks the kind,
 * and the number of words after it must match that kind, with each number checked against its
 * range. read_page_message splits the text with words_after and then fills a PageMessage.
 * page_message_text writes the same fields back with enough digits that reading them gives equal
 * values.
 */
#include "page_messages.h"

#include <cmath>
#include <vector>

#include "number_text.h"

namespace {

// The words after the first, split at single spaces; false where there are more than
// `most` or a word is empty.
bool words_after(std::string_view text, std::vector<std::string_view>& words, size_t most)
{
    words.clear();
    // Each space starts a word, so a word with no space after it gives no words, and a doubled or
    // trailing space gives an empty word and a refusal: "wheel 1 2 3" gives 1, 2, 3, but "wheel 1
    // 2" fails.
    size_t at = text.find(' ');
    while (at != std::string_view::npos) {
        // Checked before the next word is added, so with most 3 a fourth word fails the whole text
        // instead of being dropped.
        if (words.size() == most)
            return false;
        const size_t start = at + 1;
        at = text.find(' ', start);
        const std::string_view word = text.substr(start, at == std::string_view::npos ? at : at - start);
        if (word.empty())
            return false;
        words.push_back(word);
    }
    return true;
}

bool coordinate(std::string_view text, double& value)
{
    // The text must parse, be finite and lie within plus or minus max_page_coordinate; 2e6 fails.
    return parse_number(text, value) && std::isfinite(value) && std::abs(value) <= max_page_coordinate;
}

} // namespace

std::optional<PageMessage> read_page_message(std::string_view text)
{
    const std::string_view word = text.substr(0, text.find(' '));
    std::vector<std::string_view> numbers;
    if (!words_after(text, numbers, 3))
        return std::nullopt;
    PageMessage message;
    if (word == "ack" && numbers.size() == 1) {
        message.kind = PageMessage::Kind::Ack;
        if (!parse_whole_number(numbers[0], 0, int64_t{1} << 53, message.frame))
            return std::nullopt;
    } else if (word == "press" && numbers.size() == 2) {
        message.kind = PageMessage::Kind::Press;
        if (!coordinate(numbers[0], message.x) || !coordinate(numbers[1], message.y))
            return std::nullopt;
    } else if (word == "release" && numbers.empty()) {
        message.kind = PageMessage::Kind::Release;
    } else if (word == "wheel" && numbers.size() == 3) {
        message.kind = PageMessage::Kind::Wheel;
        int64_t steps = 0;
        if (!coordinate(numbers[0], message.x) || !coordinate(numbers[1], message.y) ||
            !parse_whole_number(numbers[2], -10, 10, steps) || steps == 0)
            return std::nullopt;
        message.steps = static_cast<int>(steps);
    } else if (word == "show" && numbers.size() == 1) {
        message.kind = PageMessage::Kind::Show;
        int64_t window = 0;
        // -1 asks for every window.
        if (!parse_whole_number(numbers[0], -1, max_page_window, window))
            return std::nullopt;
        message.window = static_cast<int>(window);
    } else {
        return std::nullopt;
    }
    return message;
}

std::string page_message_text(const PageMessage& message)
{
    auto number = [](double value) {
        char text[32];
        // %.17g prints enough significant digits that the double reads back as the same value.
        std::snprintf(text, sizeof text, "%.17g", value);
        return std::string(text);
    };
    switch (message.kind) {
    case PageMessage::Kind::Ack:
        return "ack " + std::to_string(message.frame);
    case PageMessage::Kind::Press:
        return "press " + number(message.x) + " " + number(message.y);
    case PageMessage::Kind::Release:
        return "release";
    case PageMessage::Kind::Wheel:
        return "wheel " + number(message.x) + " " + number(message.y) + " " + std::to_string(message.steps);
    case PageMessage::Kind::Show:
        return "show " + std::to_string(message.window);
    }
    return {};
}
