/*
 * Turns the text of a panel file into a PanelConfig in one pass. A Parser reads the text line by
 * line, tracks the open section and the keys already seen in it, and hands each KEY=VALUE to the
 * handler for [Host], a window or [Start]. After the last line, check() judges the panel as a
 * whole: every window has a size, no two windows overlap, gauges are put in number order, and some
 * gauge is placed. The first error stops parsing and comes back with the "file:line: " prefix.
 */
#include "panel_config.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "input_file.h"
#include "input_limits.h"
#include "number_text.h"

namespace {

// Bounds on what a panel may ask for, in pixels.
constexpr int64_t max_panel_extent = 16384;

// Strips spaces, tabs and carriage returns from both ends, so CRLF files read like LF files. For
// example, " a b\r" gives "a b", and a string of blanks alone gives an empty string.
std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    // std::getline drops an empty field after a final separator, so it is added back. For example,
    // "1,2," gives "1", "2" and "", and a caller that wants two parts rejects it. Empty text gives
    // no parts.
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(trimmed(part));
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// "A,B" or "A,B,C": whole numbers from `low` to `high`.
bool parse_ints(const std::string& text, size_t count, int64_t low, int64_t high, std::vector<int64_t>& values)
{
    // The part count must match exactly, so "1,2,3" is not a size. If a part is bad, `values` may
    // still hold the parts read before it.
    const auto parts = split(text, ',');
    if (parts.size() != count)
        return false;
    values.clear();
    for (const std::string& part : parts) {
        int64_t value = 0;
        if (!parse_whole_number(part, low, high, value))
            return false;
        values.push_back(value);
    }
    return true;
}

// A module as a panel may name it: a plain file name in the module folder, never a path.
bool is_module_name(const std::string& name)
{
    // A leading '.' rules out "." and "..", and with no '/' or '\\' allowed the name cannot leave
    // the module folder: "RPM_DUAL" passes, "../RPM" does not.
    if (name.empty() || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.';
    });
}

bool overlap(const PanelWindow& a, const PanelWindow& b)
{
    // The rectangles are half-open, so windows that only share an edge do not overlap. One at x 0
    // with width 640 and one at x 640 give 640 < 640, which is false.
    return a.position.x < b.position.x + b.size.width && b.position.x < a.position.x + a.size.width &&
           a.position.y < b.position.y + b.size.height && b.position.y < a.position.y + a.size.height;
}

bool numbered(const std::string& name, const std::string& prefix, int& number)
{
    // The prefix is matched in any case and must be passed in lower case. The rest must be one to
    // three characters that parse as 0 to 999. "Window00" gives 0 and "GAUGE7" gives 7, while
    // "window" alone and "gauge1000" are not numbered.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 3 || lower(name.substr(0, prefix.size())) != prefix)
        return false;
    int64_t value = 0;
    if (!parse_whole_number(name.substr(prefix.size()), 0, 999, value))
        return false;
    number = static_cast<int>(value);
    return true;
}

class Parser {
public:
    // Carries state from line to line: the open section, the line of each section seen, the keys
    // of the open section, and the config being built. The config's module folder stays the
    // default until [Host] names one.
    Parser(const std::string& file, const std::filesystem::path& default_modules) : m_file(file)
    {
        m_config.file = file;
        m_config.modules = default_modules;
    }

    Result<PanelConfig> parse(std::string_view text)
    {
        // The byte order mark is removed before splitting, so a first line such as "[Host]" starts
        // with its '[' and is read as a header.
        std::istringstream lines{std::string(without_byte_order_mark(text))};
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            // Counting starts at 1 and includes blank and comment lines, so line numbers in
            // messages match an editor's.
            ++number;
            TRY(read_line(trimmed(line), number));
        }
        TRY(check());
        return std::move(m_config);
    }

private:
    enum class Section { None, Host, Window, Start };

    Error error(int line, const std::string& message) const { return Error{panel_where(m_file, line) + message}; }

    Status read_line(const std::string& line, int number)
    {
        if (line.empty() || line[0] == ';' || line[0] == '#')
            return done();
        if (line[0] == '[') {
            // "[Host" is refused here. "[" alone also fails, since its last character is '['
            // itself, and "[]" reaches open_section with an empty name, which is an unknown
            // section.
            if (line.back() != ']')
                return error(number, "a section header ends with ']'");
            return open_section(trimmed(std::string_view(line).substr(1, line.size() - 2)), number);
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            return error(number, "expected KEY=VALUE or [SECTION], not '" + line + "'");
        // [Start] gets the key as written, because token names pass unchanged to
        // parse_token_setting. Every other use takes the lower-case key, so "Size" and "size" are
        // one key.
        const std::string given_key = trimmed(std::string_view(line).substr(0, equals));
        const std::string key = lower(given_key);
        std::string value = trimmed(std::string_view(line).substr(equals + 1));
        // A ';' after a space or tab starts a comment to the end of the line.
        for (size_t at = 1; at < value.size(); ++at) {
            // The value is already trimmed, so a ';' can only follow a blank from index 1 on. "1 ;
            // note" keeps "1", while "a;b" keeps its ';'.
            if (value[at] == ';' && (value[at - 1] == ' ' || value[at - 1] == '\t')) {
                value = trimmed(std::string_view(value).substr(0, at));
                break;
            }
        }
        if (key.empty())
            return error(number, "a key is missing before '='");
        if (m_section == Section::None)
            return error(number, key + ": a key outside a section (open [Host], [Window00] or [Start] first)");
        // m_keys is cleared at each header, so a key may repeat across sections but not within
        // one. The check uses the lower-case key, so "Size=" after "size=" in one window is a
        // duplicate.
        if (auto seen = m_keys.find(key); seen != m_keys.end())
            return error(number, key + ": duplicate key (first on line " + std::to_string(seen->second) + ")");
        m_keys.emplace(key, number);
        switch (m_section) {
        case Section::Host:
            return host_key(key, value, number);
        case Section::Window:
            return window_key(key, value, number);
        case Section::Start:
            return start_key(given_key, value, number);
        case Section::None:
            break;
        }
        return done();
    }

    Status open_section(const std::string& name, int number)
    {
        // Non-window names are compared in lower case, so [HOST] after [Host] is a duplicate. A
        // name such as [Window] with no number is an unknown section. Clearing m_keys gives each
        // section its own key set.
        int window = 0;
        const bool is_window = numbered(name, "window", window);
        // A window is its number: [Window0] and [Window00] are one window.
        const std::string key = is_window ? "window" + std::to_string(window) : lower(name);
        if (auto seen = m_sections.find(key); seen != m_sections.end())
            return error(number, "[" + name + "]: duplicate section (first on line " + std::to_string(seen->second) + ")");
        m_sections.emplace(key, number);
        m_keys.clear();
        if (key == "host") {
            m_section = Section::Host;
        } else if (key == "start") {
            m_section = Section::Start;
        } else if (is_window) {
            if (m_config.windows.size() == max_panel_windows)
                return error(number, "[" + name + "]: a panel has at most " + std::to_string(max_panel_windows) +
                                         " windows");
            m_section = Section::Window;
            PanelWindow opened;
            opened.name = name;
            opened.line = number;
            m_config.windows.push_back(opened);
        } else {
            return error(number, "[" + name + "]: unknown section (expected [Host], [WindowNN] or [Start])");
        }
        return done();
    }

    Status host_key(const std::string& key, const std::string& value, int number)
    {
        if (key == "modules") {
            if (value.empty())
                return error(number, "modules: the folder is missing");
            const std::filesystem::path folder(value);
            // A relative folder is taken from the panel file's folder, not the working directory.
            // "../dist/native" in "panels/a.ini" gives "panels/../dist/native".
            m_config.modules = folder.is_absolute() ? folder : std::filesystem::path(m_file).parent_path() / folder;
            return done();
        }
        if (key == "named") {
            // An empty value has no items, so "named=" adds nothing, while a trailing comma gives
            // an empty item that fails as not NAME:TYPE. The type is matched in any case but the
            // name exactly, so "rpm" and "RPM" are two variables.
            for (const std::string& item : split(value, ',')) {
                const auto colon = item.find(':');
                const std::string name = trimmed(item.substr(0, colon));
                const std::string type = colon == std::string::npos ? "" : lower(trimmed(item.substr(colon + 1)));
                if (name.empty() || colon == std::string::npos)
                    return error(number, "named: '" + item + "' is not NAME:TYPE");
                if (type != "int32")
                    return error(number, "named: " + name + ": unknown type '" + type + "' (int32 is the one type)");
                if (std::find(m_config.named.begin(), m_config.named.end(), name) != m_config.named.end())
                    return error(number, "named: " + name + " is named twice");
                m_config.named.push_back(name);
            }
            return done();
        }
        if (key == "key_delay") {
            int64_t frames = 0;
            // "never" empties key_delay; any other value must be a frame count from 0 to
            // max_frame.
            if (lower(value) == "never")
                m_config.key_delay.reset();
            else if (parse_whole_number(value, 0, max_frame, frames))
                m_config.key_delay = frames;
            else
                return error(number, "key_delay: '" + value + "' is not a whole number of frames from 0 to " +
                                         std::to_string(max_frame) + " or 'never'");
            return done();
        }
        return error(number, key + ": unknown key in [Host] (expected modules, named or key_delay)");
    }

    // NAME=VALUE: a token by catalogue name or number and the value it starts at.
    Status start_key(const std::string& key, const std::string& value, int number)
    {
        // NAME=VALUE is rebuilt from the key as written, so the token can be given by name or by
        // number. The parser's own message is passed on with this line's prefix.
        auto setting = parse_token_setting(key + "=" + value, "[Start]");
        if (!setting)
            return error(number, setting.error().message);
        // Duplicates are judged by the token found, not by its spelling, so a token given once by
        // name and once by number is refused.
        for (const StartValue& earlier : m_config.start)
            if (earlier.setting.token == setting->token)
                return error(number, key + ": token " + std::string(setting->token->name) + " is given twice (first on line " +
                                         std::to_string(earlier.line) + ")");
        m_config.start.push_back({setting.value(), number});
        return done();
    }

    Status window_key(const std::string& key, const std::string& value, int number)
    {
        // m_section becomes Window only in the same step that pushes a window, so back() is the
        // window of the open section.
        PanelWindow& window = m_config.windows.back();
        std::vector<int64_t> values;
        if (key == "size") {
            // Sizes start at 1, so a width of 0 can only mean the window had no size= line, and
            // check() relies on this.
            if (!parse_ints(value, 2, 1, max_panel_extent, values))
                return error(number, "size: '" + value + "' is not W,H in pixels from 1 to " + std::to_string(max_panel_extent));
            window.size = {static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1])};
            return done();
        }
        if (key == "position") {
            if (!parse_ints(value, 2, 0, max_panel_extent, values))
                return error(number, "position: '" + value + "' is not X,Y in pixels from 0 to " + std::to_string(max_panel_extent));
            window.position = {static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1])};
            return done();
        }
        if (key == "background") {
            if (!parse_ints(value, 3, 0, 255, values))
                return error(number, "background: '" + value + "' is not R,G,B from 0 to 255");
            window.background = {static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]), static_cast<uint8_t>(values[2])};
            return done();
        }
        int gauge_number = 0;
        // "gauge0" and "gauge00" are different keys with the same number, and the stable sort in
        // check() keeps such lines in file order.
        if (numbered(key, "gauge", gauge_number))
            return gauge_key(window, key, value, number);
        return error(number, key + ": unknown key in [" + window.name + "] (expected size, position, background or gaugeNN)");
    }

    Status gauge_key(PanelWindow& window, const std::string& key, const std::string& value, int number)
    {
        // For example, "RPM!RPM, 10, 10, 300" gives module "RPM", gauge "RPM", x 10, y 10 and
        // width 300, with no height. A fifth part sets the height.
        const auto parts = split(value, ',');
        if (parts.size() != 4 && parts.size() != 5)
            return error(number, key + ": expected module!gauge, x, y, width[, height]");
        // The split is at the first '!', so the gauge part may itself contain '!'.
        const auto bang = parts[0].find('!');
        GaugeLine gauge;
        gauge.key = key;
        gauge.line = number;
        gauge.module = bang == std::string::npos ? "" : parts[0].substr(0, bang);
        gauge.gauge = bang == std::string::npos ? "" : parts[0].substr(bang + 1);
        // ".gau" in any case is dropped only when something comes before it. "rpm.GAU" becomes
        // "rpm", while ".gau" alone stays and is then refused for its leading '.'.
        if (gauge.module.size() > 4 && lower(gauge.module.substr(gauge.module.size() - 4)) == ".gau")
            gauge.module.resize(gauge.module.size() - 4);
        if (gauge.module.empty() || gauge.gauge.empty())
            return error(number, key + ": '" + parts[0] + "' is not module!gauge");
        if (!is_module_name(gauge.module))
            return error(number, key + ": module '" + gauge.module +
                                     "' is not a plain file name (letters, digits, _ - . only; no folders)");
        int64_t x = 0, y = 0, width = 0, height = 0;
        if (!parse_whole_number(parts[1], 0, max_panel_extent, x) || !parse_whole_number(parts[2], 0, max_panel_extent, y))
            return error(number, key + ": position '" + parts[1] + ", " + parts[2] + "' is not two whole numbers of pixels from 0");
        if (!parse_whole_number(parts[3], 1, max_panel_extent, width))
            return error(number, key + ": width '" + parts[3] + "' is not a whole number of pixels from 1");
        if (parts.size() == 5) {
            if (!parse_whole_number(parts[4], 1, max_panel_extent, height))
                return error(number, key + ": height '" + parts[4] + "' is not a whole number of pixels from 1");
            gauge.height = static_cast<int32_t>(height);
        }
        gauge.position = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
        gauge.width = static_cast<int32_t>(width);
        window.gauges.push_back(gauge);
        return done();
    }

    Status check()
    {
        if (m_config.windows.empty())
            return Error{m_file + ": no [WindowNN] section: the panel has no window"};
        size_t gauges = 0;
        for (size_t i = 0; i < m_config.windows.size(); ++i) {
            PanelWindow& window = m_config.windows[i];
            if (window.size.width == 0)
                return error(window.line, "[" + window.name + "]: no size=W,H");
            // Each window is compared only with earlier windows, so every pair is tested once and
            // the later window's header is the line reported.
            for (size_t j = 0; j < i; ++j) {
                const PanelWindow& other = m_config.windows[j];
                if (overlap(window, other))
                    return error(window.line, "[" + window.name + "]: overlaps [" + other.name + "] (line " +
                                                  std::to_string(other.line) + ")");
            }
            // Gauge lines may come in any order in the file. Sorting by number puts them in
            // drawing order, so gauge02 written before gauge01 is still drawn after it.
            std::stable_sort(window.gauges.begin(), window.gauges.end(), [](const GaugeLine& a, const GaugeLine& b) {
                int na = 0, nb = 0;
                numbered(a.key, "gauge", na);
                numbered(b.key, "gauge", nb);
                return na < nb;
            });
            gauges += window.gauges.size();
        }
        // The count spans all windows, so a window with no gauges is accepted as long as another
        // window places one.
        if (gauges == 0)
            return Error{m_file + ": no gaugeNN= line: the panel places no gauge"};
        return done();
    }

    std::string m_file;
    PanelConfig m_config;
    Section m_section = Section::None;
    std::map<std::string, int> m_sections; // lower-case name -> line
    std::map<std::string, int> m_keys;     // of the open section
};

} // namespace

std::string panel_where(const std::string& file, int line)
{
    return file + ":" + std::to_string(line) + ": ";
}

Result<PanelConfig> parse_panel_config(std::string_view text, const std::string& file,
                                       const std::filesystem::path& default_modules)
{
    return Parser(file, default_modules).parse(text);
}

Result<PanelConfig> load_panel_config(const std::filesystem::path& file, const std::filesystem::path& default_modules)
{
    // The read is capped at max_text_file_size, and a read failure is returned unchanged. The path
    // as a string names the file in later messages.
    auto bytes = TRY(read_input_file(file, "panel file", max_text_file_size));
    return parse_panel_config(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string(),
                              default_modules);
}
