#include "number_text.h"

#include <charconv>
#include <cstdlib>
#include <string>

bool parse_number(std::string_view text, double& value)
{
    if (text.empty())
        return false;
    std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

bool parse_whole_number(std::string_view text, int64_t low, int64_t high, int64_t& value)
{
    const char* end = text.data() + text.size();
    int64_t number = 0;
    // from_chars takes a leading '-' and nothing else before the digits.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop != end || number < low || number > high)
        return false;
    value = number;
    return true;
}
