// A small JSON reader for tests: enough to check the host's JSON output by key.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One struct serves every JSON type. `type` says which of the fields below hold the value; the
// others keep their defaults.
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members; // in document order

    // The members are searched in order and the first match wins, so for duplicate keys the
    // earliest one is returned. A missing key returns a shared Null value, so chained lookups on
    // absent keys do not throw.
    const JsonValue& operator[](const std::string& key) const
    {
        static const JsonValue missing;
        for (const auto& [name, value] : members)
            if (name == key)
                return value;
        return missing;
    }
    // `at` throws std::out_of_range for an index past the end.
    const JsonValue& operator[](size_t index) const { return items.at(index); }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> names;
        for (const auto& member : members)
            names.push_back(member.first);
        return names;
    }
};

// Parses one JSON document; sets `ok` false on malformed input.
class JsonReader {
public:
    static JsonValue parse(const std::string& text, bool& ok)
    {
        JsonReader reader(text);
        JsonValue value = reader.value();
        reader.skip_space();
        // The document is well formed only if nothing but whitespace follows the first value; "1
        // 2" fails this check.
        ok = reader.m_ok && reader.m_at == text.size();
        return value;
    }

private:
    explicit JsonReader(const std::string& text) : m_text(text) {}

    void skip_space()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    // Skips whitespace first, so callers can ask for a delimiter right after any spacing.
    bool take(char c)
    {
        skip_space();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    std::string string()
    {
        std::string out;
        if (!take('"')) {
            m_ok = false;
            return out;
        }
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            char c = m_text[m_at++];
            if (c == '\\' && m_at < m_text.size()) {
                char e = m_text[m_at++];
                if (e == 'u' && m_at + 4 <= m_text.size()) {
                    out += static_cast<char>(std::strtol(m_text.substr(m_at, 4).c_str(), nullptr, 16));
                    m_at += 4;
                } else {
                    out += e == 'n' ? '\n' : e;
                }
            } else {
                out += c;
            }
        }
        // If the text ended before a closing quote, the string is malformed; otherwise the
        // increment steps past that quote.
        m_ok = m_ok && m_at < m_text.size();
        ++m_at;
        return out;
    }
    JsonValue value()
    {
        JsonValue v;
        skip_space();
        if (m_at >= m_text.size()) {
            m_ok = false;
            return v;
        }
        const char c = m_text[m_at];
        if (c == '{') {
            v.type = JsonValue::Type::Object;
            ++m_at;
            if (take('}'))
                return v;
            // Each key must be followed by a colon. Members are appended even when malformed, and
            // the loop stops once `m_ok` is false.
            do {
                std::string key = string();
                if (!take(':'))
                    m_ok = false;
                v.members.emplace_back(key, value());
            } while (m_ok && take(','));
            if (!take('}'))
                m_ok = false;
        } else if (c == '[') {
            v.type = JsonValue::Type::Array;
            ++m_at;
            if (take(']'))
                return v;
            do
                v.items.push_back(value());
            while (m_ok && take(','));
            if (!take(']'))
                m_ok = false;
        } else if (c == '"') {
            v.type = JsonValue::Type::String;
            v.text = string();
        } else if (m_text.compare(m_at, 4, "true") == 0 || m_text.compare(m_at, 5, "false") == 0) {
            v.type = JsonValue::Type::Bool;
            v.boolean = m_text[m_at] == 't';
            m_at += v.boolean ? 4 : 5;
        } else if (m_text.compare(m_at, 4, "null") == 0) {
            m_at += 4;
        } else {
            // Any other character is read as a number. `text` keeps the exact spelling so tests
            // can compare digits, and a strtod that consumes nothing marks the input malformed.
            v.type = JsonValue::Type::Number;
            const char* start = m_text.c_str() + m_at;
            char* end = nullptr;
            v.number = std::strtod(start, &end);
            v.text = std::string(start, static_cast<const char*>(end));
            if (end == start)
                m_ok = false;
            m_at += static_cast<size_t>(end - start);
        }
        return v;
    }

    // A reference to the caller's text: the reader must not outlive the string it parses, which
    // `parse` ensures by keeping the reader local.
    const std::string& m_text;
    size_t m_at = 0;
    bool m_ok = true;
};

// The lines of `text` parsed as JSON documents; `ok` false if any is malformed.
inline std::vector<JsonValue> json_lines(const std::string& text, bool& ok)
{
    std::vector<JsonValue> lines;
    ok = true;
    size_t start = 0;
    // Each newline-separated piece is parsed as one document. A final newline adds no empty
    // document, because the loop ends once `start` reaches the size; an empty line in the middle
    // fails to parse.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        bool line_ok = false;
        lines.push_back(JsonReader::parse(text.substr(start, end - start), line_ok));
        ok = ok && line_ok;
        start = end + 1;
    }
    return lines;
}
