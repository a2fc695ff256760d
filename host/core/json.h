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
