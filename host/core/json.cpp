#include "json.h"

#include <charconv>
#include <cmath>

namespace {

// Bytes a JSON string cannot hold as they are: quotes, backslashes, control
// characters and everything outside printable ASCII.
bool needs_escape(unsigned char byte)
{
    return byte < 0x20 || byte >= 0x7f || byte == '"' || byte == '\\';
}

void append_escaped(std::string& out, unsigned char byte)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    default: {
        const char escaped[6] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
        out.append(escaped, sizeof escaped);
        return;
    }
    }
}

} // namespace

std::string format_number(double number)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!needs_escape(byte))
            continue;
        out.append(text.data() + plain_from, i - plain_from);
        append_escaped(out, byte);
        plain_from = i + 1;
    }
    out.append(text.data() + plain_from, text.size() - plain_from);
    out += '"';
}

void append_json_number(std::string& out, double number)
{
    if (std::isnan(number)) {
        out += "\"nan\"";
        return;
    }
    if (std::isinf(number)) {
        out += number > 0 ? "\"inf\"" : "\"-inf\"";
        return;
    }
    // Whole numbers below 100000 print as their digits in the shortest form too
    // (from 100000 on, a number with trailing zeros can be shorter with an exponent),
    // and the integer conversion is much the quicker. Negative zero keeps its sign.
    if (std::abs(number) < 100000.0 && number == std::trunc(number) && !(number == 0.0 && std::signbit(number))) {
        append_json_integer(out, static_cast<int64_t>(number));
        return;
    }
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc()) {
        out += '0';
        return;
    }
    out.append(buffer, end);
}

void append_json_integer(std::string& out, int64_t number)
{
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, end);
}

void JsonWriter::separate()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            m_text += ',';
        m_first.back() = false;
    }
}

JsonWriter& JsonWriter::begin_object()
{
    separate();
    m_text += '{';
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_object()
{
    m_text += '}';
    m_first.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_array()
{
    separate();
    m_text += '[';
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_array()
{
    m_text += ']';
    m_first.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    value(name);
    m_text += ':';
    m_after_key = true;
    return *this;
}

JsonWriter& JsonWriter::value(double number)
{
    separate();
    append_json_number(m_text, number);
    return *this;
}

JsonWriter& JsonWriter::value(int64_t number)
{
    separate();
    append_json_integer(m_text, number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag)
{
    separate();
    m_text += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text)
{
    separate();
    append_json_string(m_text, text);
    return *this;
}

JsonWriter& JsonWriter::null()
{
    separate();
    m_text += "null";
    return *this;
}
