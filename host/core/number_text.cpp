#include "number_text.h"

#include <cctype>

#include <charconv>
#include <cstdlib>
#include <string>

bool parse_number(std::string_view text, double& value)
{
    // strtod would also take leading spaces and hexadecimal ("0x1p4"), which no one
    // writes on purpose in a panel, a scenario or an option.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return false;
    const std::string_view digits = text.substr(text.front() == '-' || text.front() == '+' ? 1 : 0);
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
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
