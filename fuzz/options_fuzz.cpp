// Fuzzing the command line: whatever the words, the option scanner gives back only
// options it knows, each single one once and every required one; and whatever the
// text, a numeric value accepted lies within its option's range and reads back the same.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "input_limits.h"
#include "number_text.h"
#include "tokens.h"

namespace {

// The input as words split at NUL bytes, scanned as a command with an operand, a
// required option, a flag, a repeated option and one of two.
void scan_words(const std::string& text)
{
    static const OptionsHelp options = {
        {{"panel", "FILE", "", Need::Required},
         {"hotspots", "", ""},
         {"set", "TOKEN=VALUE", "", Need::Repeated},
         {"scenario", "FILE", ""},
         {"feed", "SOURCE", ""}},
        "MODULE",
        "module file",
        {{"scenario", "feed"}}};
    std::vector<std::string> words;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\0', start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    auto scanned = scan_arguments(words, options);
    if (!scanned) {
        if (scanned.error().message.empty())
            __builtin_trap();
        return;
    }
    size_t given[5] = {};
    for (const GivenOption& option : scanned->given) {
        if (option.option >= options.options.size())
            __builtin_trap();
        ++given[option.option];
    }
    if (scanned->operands.size() != 1 || given[0] != 1 || given[1] > 1 || given[3] > 1 || given[4] > 1 ||
        given[3] + given[4] == 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    scan_words(text);

    // Whole numbers (--frames, --frame, --fps, --quit-after ...), in ranges of each kind.
    static constexpr int64_t ranges[][2] = {
        {1, max_frame}, {0, max_frame}, {1, 18}, {INT64_MIN, INT64_MAX}, {-5, 5}};
    for (const auto& range : ranges) {
        auto whole = parse_whole(text, "--n", range[0], range[1]);
        if (!whole)
            continue;
        if (whole.value() < range[0] || whole.value() > range[1])
            __builtin_trap();
        int64_t again = 0;
        if (!parse_whole_number(std::to_string(whole.value()), range[0], range[1], again) || again != whole.value())
            __builtin_trap();
    }

    // --at SECONDS: a frame a run may reach.
    if (auto frame = parse_seconds_as_frame(text, "--at"); frame && (frame.value() < 0 || frame.value() > max_frame))
        __builtin_trap();

    // --scale: a finite number in range.
    if (auto scale = parse_scale(text, "--scale", 16.0);
        scale && !(std::isfinite(scale.value()) && scale.value() >= min_picture_scale && scale.value() <= 16.0))
        __builtin_trap();

    // Any number read prints and reads back to itself.
    double number = 0.0;
    if (parse_number(text, number) && std::isfinite(number)) {
        char printed[40];
        std::snprintf(printed, sizeof printed, "%.17g", number);
        double again = 0.0;
        if (!parse_number(printed, again) || again != number)
            __builtin_trap();
    }

    // --set TOKEN=VALUE: a setting names a known token.
    if (auto setting = parse_token_setting(text, "--set"); setting && setting->token == nullptr)
        __builtin_trap();
    return 0;
}
