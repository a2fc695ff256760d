// A small JSON writer: objects and arrays written in order, numbers that read back
// to the same 64-bit float, non-finite numbers as the strings "nan", "inf", "-inf".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pieces the writer is made of, appended to `out`; the trace writes its lines
// with them directly.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, double number);
void append_json_integer(std::string& out, int64_t number);

// The same pieces written at `at`, which has room for them, returning their end: a
// number takes at most max_json_number_chars, a string at most max_json_string_chars.
inline constexpr size_t max_json_number_chars = 32;
constexpr size_t max_json_string_chars(size_t bytes)
{
    return 6 * bytes + 2;
}
char* write_json_string(char* at, std::string_view text);
char* write_json_number(char* at, double number);
char* write_json_integer(char* at, int64_t number);

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // The key of the next value inside an object.
    JsonWriter& key(std::string_view name);

    JsonWriter& value(double number);
    JsonWriter& value(int64_t number);
    JsonWriter& value(uint32_t number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(int32_t number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& null();

    const std::string& text() const { return m_text; }

private:
    void separate();

    std::string m_text;
    std::vector<bool> m_first; // per open container: nothing written in it yet
    bool m_after_key = false;
};

// The shortest text that reads back to the same 64-bit float.
std::string format_number(double number);
