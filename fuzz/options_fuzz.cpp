// Fuzzing the numeric command-line options: whatever the text, a value accepted lies
// within its option's range and reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "input_limits.h"
#include "number_text.h"
#include "tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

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
