/*
 * Writes JSON text piece by piece: escaped strings, shortest round-trip numbers and integers,
 * either at a pointer into a caller's buffer or appended to a std::string. The append functions
 * write into a buffer sized by the max_json_*_chars bounds and copy it out. JsonWriter builds on
 * them and keeps, for each open object or array, whether anything has been written in it yet, so
 * commas fall between siblings but never after a key.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Bytes a JSON string cannot hold as they are: quotes, backslashes, control
// characters and everything outside printable ASCII.
bool needs_escape(unsigned char byte)
{
    return byte < 0x20 || byte >= 0x7f || byte == '"' || byte == '\\';
}

char* write_escaped(char* at, unsigned char byte)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    *at++ = '\\';
    switch (byte) {
    case '"':
    case '\\':
        *at++ = static_cast<char>(byte);
        return at;
    case '\n':
        *at++ = 'n';
        return at;
    default:
        const char escaped[5] = {'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
        std::memcpy(at, escaped, sizeof escaped);
        return at + sizeof escaped;
    }
}

// memcpy of nothing from a null pointer is undefined; an empty text may have one.
char* copy_bytes(char* at, const char* from, size_t count)
{
    if (count != 0)
        std::memcpy(at, from, count);
    return at + count;
}

} // namespace

std::string format_number(double number)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    // On a conversion error the text is "0".
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

char* write_json_string(char* at, std::string_view text)
{
    *at++ = '"';
    // Runs of bytes that need no escape are copied in one go, from plain_from up to the next byte
    // that does; the run after the last such byte is copied after the loop.
    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!needs_escape(byte))
            continue;
        at = write_escaped(copy_bytes(at, text.data() + plain_from, i - plain_from), byte);
        plain_from = i + 1;
    }
    at = copy_bytes(at, text.data() + plain_from, text.size() - plain_from);
    *at++ = '"';
    return at;
}

char* write_json_number(char* at, double number)
{
    // JSON has no NaN or infinity, so these are written as quoted strings, which a reader takes as
    // strings, not numbers.
    if (std::isnan(number)) {
        std::memcpy(at, "\"nan\"", 5);
        return at + 5;
    }
    if (std::isinf(number)) {
        if (number > 0) {
            std::memcpy(at, "\"inf\"", 5);
            return at + 5;
        }
        std::memcpy(at, "\"-inf\"", 6);
        return at + 6;
    }
    // Whole numbers below 100000 print as their digits in the shortest form too
    // (from 100000 on, a number with trailing zeros can be shorter with an exponent),
    // and the integer conversion is much the quicker. Negative zero keeps its sign.
    if (std::abs(number) < 100000.0 && number == std::trunc(number) && !(number == 0.0 && std::signbit(number)))
        return write_json_integer(at, static_cast<int64_t>(number));
    // The shortest form of a finite double takes at most 24 characters.
    auto [end, error] = std::to_chars(at, at + max_json_number_chars, number);
    if (error != std::errc()) {
        *at = '0';
        return at + 1;
    }
    return end;
}

char* write_json_integer(char* at, int64_t number)
{
    // The longest 64-bit integer, with its sign, takes 20 characters, within
    // max_json_number_chars.
    return std::to_chars(at, at + max_json_number_chars, number).ptr;
}

void append_json_string(std::string& out, std::string_view text)
{
    char buffer[256];
    // The worst case fits the 256-byte buffer for up to 42 bytes of text (6 × 42 + 2 = 254);
    // longer text is written into a string of the worst-case size, which is then cut to what was
    // written.
    if (max_json_string_chars(text.size()) > sizeof buffer) {
        std::string written(max_json_string_chars(text.size()), '\0');
        written.resize(static_cast<size_t>(write_json_string(written.data(), text) - written.data()));
        out += written;
        return;
    }
    out.append(buffer, write_json_string(buffer, text));
}

void append_json_number(std::string& out, double number)
{
    char buffer[max_json_number_chars];
    out.append(buffer, write_json_number(buffer, number));
}

void append_json_integer(std::string& out, int64_t number)
{
    char buffer[max_json_number_chars];
    out.append(buffer, write_json_integer(buffer, number));
}

void JsonWriter::separate()
{
    // A value right after a key takes no comma, since the key already took one before itself.
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    // With no container open nothing is separated; otherwise the first child of a container clears
    // its flag and each later child gets a comma first.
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
    // Popping the container's flag lets the enclosing container's next child get its comma through
    // separate.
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
    // The name is written as a string value, which takes the separating comma; the flag then keeps
    // the value that follows from adding another.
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
