/*
 * Reads a text map in which each line names a FlightGear property, its unit, the tokens it sets
 * and a comma-separated chain of conversion steps; a line that begins with "input" instead names a
 * property FlightGear reads back and its source. FlightGearMap::parse checks every line and builds
 * the fields and inputs. After all lines are read, it turns the property names in combining steps
 * into field indices and rejects any cycle among them. value and settings run a field's steps over
 * one line's numbers, recursing into other fields for plus, minus, and, otherwise. protocol_xml
 * writes FlightGear's generic protocol from the same fields, and FlightGearDecoder turns each feed
 * line into one Set action.
 */
#include "flightgear_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "input_file.h"
#include "number_text.h"
#include "printable.h"

using std::to_string;

namespace {

// A map is a small text file.
constexpr uint64_t max_map_bytes = 1 << 20;
// Checked before a field is added, so up to 256 output properties are accepted; inputs are not
// counted.
constexpr size_t max_map_fields = 256;
// Checked after each step is added, so a 33rd step fails; "expect nonzero" is a flag, not a step,
// and never counts.
constexpr size_t max_steps_per_line = 32;
// At most 9 decimals, so a decimals step's stored multiplier is at most 1e9.
constexpr int max_decimals = 9;
// A gauge's chain index must lie from 0 to 255.
constexpr size_t max_gauge_element = 255;

// Only quoted in the unknown-step error, so it must be kept in step with the names parse_step
// accepts.
const char* const step_names = "factor, offset, clamp, wrap, decimals, threshold, plus, minus, and, otherwise or "
                               "expect nonzero";

// Splits on spaces, tabs and carriage returns, so CRLF line ends leave no stray byte in a word.
// The words are views into text and must not outlive it. Blank text gives no words.
std::vector<std::string_view> words_of(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos)
            return words;
        const size_t end = std::min(text.find_first_of(" \t\r", at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
}

// Properties and units go into FlightGear's XML as they are: only the characters its
// property paths use.
bool plain_name(std::string_view text)
{
    // Empty text is never a plain name.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.' || c == '/' || c == '[' || c == ']';
    });
}

// Infinity and NaN are rejected as well, so every finite_number result can be subtracted and
// compared safely.
Result<double> finite_number(std::string_view text, const std::string& where)
{
    double value = 0.0;
    if (!parse_number(text, value) || !std::isfinite(value))
        return Error{where + ": '" + std::string(text) + "' is not a number"};
    return value;
}

// Only the literal words inf and -inf give infinite values; only clamp uses bound, so a clamp can
// be one-sided, e.g. "clamp 0 inf". Wrap's ends stay finite because its span b - a must be finite.
Result<double> bound(std::string_view text, const std::string& where)
{
    if (text == "inf")
        return HUGE_VAL;
    if (text == "-inf")
        return -HUGE_VAL;
    return finite_number(text, where);
}

// A step's words; combining steps name their property, resolved once every line is read.
Result<MapStep> parse_step(const std::vector<std::string_view>& words, const std::string& where,
                           std::string& combines_with)
{
    // Callers pass at least one word (parse_steps skips empty parts), and words[0] names the step.
    // combines_with is written only for plus, minus, and and otherwise; it is left empty for the
    // other steps, and parse treats an empty name as a step that reads no other field.
    MapStep step;
    const std::string_view name = words[0];
    // Each step takes an exact number of values: "factor 2 3" fails with "'factor' takes 1 value".
    auto arguments = [&](size_t count) -> Status {
        if (words.size() != count + 1)
            return Error{where + ": '" + std::string(name) + "' takes " + to_string(count) +
                         (count == 1 ? " value" : " values")};
        return done();
    };
    if (name == "factor") {
        TRY(arguments(1));
        const std::string_view text = words[1];
        // "factor 9/5" gives a = 9 and b = 5; without a slash, substr(0, npos) takes the whole
        // text and b keeps its default 1.
        const size_t slash = text.find('/');
        step.kind = MapStep::Kind::Factor;
        step.a = TRY(finite_number(text.substr(0, slash), where));
        if (slash != std::string_view::npos) {
            step.b = TRY(finite_number(text.substr(slash + 1), where));
            // A zero divisor is refused here, so apply_step never divides by zero.
            if (step.b == 0.0)
                return Error{where + ": factor " + std::string(text) + " divides by 0"};
        }
    } else if (name == "offset") {
        TRY(arguments(1));
        step.kind = MapStep::Kind::Offset;
        step.a = TRY(finite_number(words[1], where));
    } else if (name == "clamp" || name == "wrap") {
        TRY(arguments(2));
        step.kind = name == "clamp" ? MapStep::Kind::Clamp : MapStep::Kind::Wrap;
        step.a = name == "clamp" ? TRY(bound(words[1], where)) : TRY(finite_number(words[1], where));
        step.b = name == "clamp" ? TRY(bound(words[2], where)) : TRY(finite_number(words[2], where));
        // Wrap needs low strictly below high, because a zero span would make fmod divide by zero.
        // Clamp also allows equal ends, e.g. "clamp 5 5" always gives 5. Either way std::clamp's
        // requirement that low not exceed high holds.
        if (!(step.a < step.b) && !(name == "clamp" && step.a == step.b))
            return Error{where + ": " + std::string(name) + " " + std::string(words[1]) + " " + std::string(words[2]) +
                         ": the low end must lie below the high end"};
    } else if (name == "decimals") {
        TRY(arguments(1));
        int64_t decimals = 0;
        if (!parse_whole_number(words[1], 0, max_decimals, decimals))
            return Error{where + ": decimals '" + std::string(words[1]) + "' is not a whole number from 0 to " +
                         to_string(max_decimals)};
        step.kind = MapStep::Kind::Decimals;
        // The power of ten is stored rather than the count: "decimals 2" stores 100, and
        // apply_step turns 3.14159 into round(314.159) / 100 = 3.14.
        step.a = std::pow(10.0, static_cast<double>(decimals));
    } else if (name == "threshold") {
        TRY(arguments(2));
        static const std::pair<std::string_view, MapStep::Compare> compares[] = {
            {">=", MapStep::Compare::AtLeast}, {">", MapStep::Compare::Above},  {"<=", MapStep::Compare::AtMost},
            {"<", MapStep::Compare::Below},    {"==", MapStep::Compare::Equal}, {"!=", MapStep::Compare::NotEqual}};
        const auto found = std::find_if(std::begin(compares), std::end(compares),
                                        [&](const auto& compare) { return compare.first == words[1]; });
        if (found == std::end(compares))
            return Error{where + ": threshold '" + std::string(words[1]) + "' is not one of >=, >, <=, <, ==, !="};
        step.kind = MapStep::Kind::Threshold;
        step.compare = found->second;
        step.a = TRY(finite_number(words[2], where));
    } else if (name == "plus" || name == "minus" || name == "and" || name == "otherwise") {
        TRY(arguments(1));
        step.kind = name == "plus"    ? MapStep::Kind::Plus
                    : name == "minus" ? MapStep::Kind::Minus
                    : name == "and"   ? MapStep::Kind::And
                                      : MapStep::Kind::Otherwise;
        // Only the property's name is known at this point; parse resolves it to a field index
        // after every line is read, since a step may name a property listed later.
        combines_with = std::string(words[1]);
    } else {
        return Error{where + ": unknown step '" + std::string(name) + "' (expected " + step_names + ")"};
    }
    return step;
}

bool holds(MapStep::Compare compare, double value, double against)
{
    switch (compare) {
    case MapStep::Compare::AtLeast:
        return value >= against;
    case MapStep::Compare::Above:
        return value > against;
    case MapStep::Compare::AtMost:
        return value <= against;
    case MapStep::Compare::Below:
        return value < against;
    case MapStep::Compare::Equal:
        return value == against;
    case MapStep::Compare::NotEqual:
        return value != against;
    }
    // Reached only if compare holds a value outside the enum.
    return false;
}

// One step on a value; `other` gives a combining step's field value.
double apply_step(const MapStep& step, double value, const std::function<double(size_t)>& other)
{
    switch (step.kind) {
    case MapStep::Kind::Factor:
        // With no divisor the multiply stands alone; "factor 9/5" on 100 gives 100 * 9 / 5 = 180.
        return step.b == 1.0 ? value * step.a : value * step.a / step.b;
    case MapStep::Kind::Offset:
        return value + step.a;
    case MapStep::Kind::Clamp:
        return std::clamp(value, step.a, step.b);
    // Maps the value into [a, b). For "wrap 0 360", -30 gives fmod -30, which is negative and so
    // becomes 330, and 370 gives 10. For "wrap -180 180", 190 gives fmod(370, 360) = 10, then
    // -170.
    case MapStep::Kind::Wrap: {
        const double span = step.b - step.a;
        const double wrapped = std::fmod(value - step.a, span);
        return (wrapped < 0 ? wrapped + span : wrapped) + step.a;
    }
    case MapStep::Kind::Decimals:
        return std::round(value * step.a) / step.a;
    case MapStep::Kind::Threshold:
        return holds(step.compare, value, step.a) ? 1.0 : 0.0;
    case MapStep::Kind::Plus:
        return value + other(step.field);
    case MapStep::Kind::Minus:
        return value - other(step.field);
    case MapStep::Kind::And:
        // Gives 1 only when both this value and the other field's value are non-zero, and 0
        // otherwise.
        return value != 0.0 && other(step.field) != 0.0 ? 1.0 : 0.0;
    case MapStep::Kind::Otherwise:
        // Keeps this value unless it is exactly 0, in which case the other field's converted value
        // takes its place.
        return value != 0.0 ? value : other(step.field);
    }
    return value;
}

// The steps after the first `skip` words of a line: comma-separated, each its words.
struct ParsedSteps {
    std::vector<MapStep> steps;
    std::vector<std::string> combines_with; // parallel: the property a combining step names
    bool expect_nonzero = false;
};

// A blank rest gives no steps and no flag. Otherwise rest is split at every comma; an empty part,
// as in "factor 2,,offset 1" or a trailing comma, is an error rather than being skipped.
Result<ParsedSteps> parse_steps(std::string_view rest, const std::string& where)
{
    ParsedSteps parsed;
    if (rest.find_first_not_of(" \t\r") == std::string_view::npos)
        return parsed;
    size_t at = 0;
    while (true) {
        const size_t comma = rest.find(',', at);
        const std::string_view part = rest.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        const auto words = words_of(part);
        if (words.empty())
            return Error{where + ": an empty step (two commas, or one at the end)"};
        // Only the exact two words "expect nonzero" set the flag; it may appear anywhere in the
        // chain and adds no step.
        if (words.size() == 2 && words[0] == "expect" && words[1] == "nonzero") {
            parsed.expect_nonzero = true;
        } else {
            std::string combines;
            parsed.steps.push_back(TRY(parse_step(words, where, combines)));
            parsed.combines_with.push_back(std::move(combines));
        }
        if (parsed.steps.size() > max_steps_per_line)
            return Error{where + ": more than " + to_string(max_steps_per_line) + " steps"};
        if (comma == std::string_view::npos)
            return parsed;
        at = comma + 1;
    }
}

// The chunk's name drops leading slashes and turns each /, [ and ] into a dash, so
// "/instrumentation/nav[1]/radials/selected-deg" becomes
// "instrumentation-nav-1--radials-selected-deg". Only output chunks get a format: %d for bool and
// %.6f for float. The node keeps the path as written.
std::string xml_chunk(std::string_view property, bool boolean, bool output)
{
    const size_t first = property.find_first_not_of('/');
    std::string name(first == std::string_view::npos ? "property" : property.substr(first));
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '[' || c == ']'; }, '-');
    std::string chunk = "   <chunk>\n    <name>" + name + "</name>\n    <type>" + (boolean ? "bool" : "float") + "</type>\n";
    if (output)
        chunk += std::string("    <format>") + (boolean ? "%d" : "%.6f") + "</format>\n";
    return chunk + "    <node>" + std::string(property) + "</node>\n   </chunk>\n";
}

} // namespace

Result<FlightGearMap> FlightGearMap::parse(std::string_view text, const std::string& name)
{
    // combines runs parallel to m_fields: one entry per field, each holding one name per step. It
    // is filled only for output lines, since input lines may not combine.
    FlightGearMap map;
    map.m_name = name;
    std::vector<std::vector<std::string>> combines; // per field, per step
    std::vector<std::vector<std::string>> input_combines;
    int number = 0;
    size_t at = 0;
    // The byte order mark is removed first, so the first line's property still starts with '/'.
    text = without_byte_order_mark(text);
    while (at < text.size()) {
        // A last line without a newline is still read; at then passes the end and stops the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        // The count includes blank and comment lines, so "name:number" points at the file's own
        // line.
        const std::string where = name + ":" + to_string(number);
        // '#' starts a comment anywhere on a line, so no property, token or step value can contain
        // one.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const auto words = words_of(line);
        if (words.empty())
            continue;
        const bool input = words[0] == "input";
        const size_t first = input ? 1 : 0;
        // Three words are needed after the optional "input": property, unit, and sets or source.
        if (words.size() < first + 3)
            return Error{where + ": expected " +
                         (input ? std::string("input PROPERTY UNIT SOURCE [STEP, ...]")
                                : std::string("PROPERTY UNIT SETS [STEP, ...]"))};
        const std::string_view property = words[first];
        const std::string_view unit = words[first + 1];
        // words is non-empty here, so property[0] exists. A path of nothing but slashes is
        // refused, which also keeps xml_chunk from falling back to a name of its own.
        if (property[0] != '/' || property.find_first_not_of('/') == std::string_view::npos || !plain_name(property))
            return Error{where + ": '" + printable(std::string(property)) +
                         "' is not a property path (/letters/digits/-_.[])"};
        if (!plain_name(unit))
            return Error{where + ": unit '" + printable(std::string(unit)) + "' has other than letters, digits and -_./[]"};
        // The steps are what follows the first words, up to the end of the line.
        const std::string_view last_word = words[first + 2];
        // The words are views into line, so the offset just past the third word marks where the
        // steps begin. Since words split at whitespace, a token list such as "a, b" would leave
        // "b" to be read as a step.
        const std::string_view rest = line.substr(static_cast<size_t>(last_word.data() + last_word.size() - line.data()));
        ParsedSteps steps = TRY(parse_steps(rest, where));
        if (input) {
            MapInput entry;
            entry.property = std::string(property);
            entry.unit = std::string(unit);
            entry.line = number;
            const std::string_view source = words[first + 2];
            // A colon makes the source GAUGE:INDEX, e.g. "hsi:2"; anything else must name a known
            // token.
            if (const size_t colon = source.find(':'); colon != std::string_view::npos) {
                int64_t element = 0;
                entry.gauge = std::string(source.substr(0, colon));
                if (!plain_name(entry.gauge) ||
                    !parse_whole_number(source.substr(colon + 1), 0, max_gauge_element, element))
                    return Error{where + ": source '" + printable(std::string(source)) +
                                 "' is neither a token nor GAUGE:INDEX (a chain index from 0 to " +
                                 to_string(max_gauge_element) + ")"};
                entry.element = static_cast<size_t>(element);
            } else {
                entry.token = find_token(source);
                if (entry.token == nullptr)
                    return Error{where + ": unknown token '" + printable(std::string(source)) +
                                 "' (`panelhost tokens` lists them)"};
            }
            // input_line gives combining steps 0 for the other field and never checks expect, so
            // input lines are limited to steps that use their own value alone.
            if (steps.expect_nonzero ||
                std::any_of(steps.combines_with.begin(), steps.combines_with.end(),
                            [](const std::string& other) { return !other.empty(); }))
                return Error{where + ": an input line converts its source alone (no plus, minus, and, otherwise or "
                                     "expect)"};
            entry.steps = std::move(steps.steps);
            map.m_inputs.push_back(std::move(entry));
            continue;
        }
        MapField field;
        field.property = std::string(property);
        field.unit = std::string(unit);
        // Only the unit spelled exactly "bool" marks a boolean field, which changes its XML type
        // and format.
        field.boolean = unit == "bool";
        field.line = number;
        field.expect_nonzero = steps.expect_nonzero;
        // "-" sets no token, but the field still holds its place in each line and can feed other
        // fields' combining steps.
        if (words[2] != "-") {
            const std::string_view sets = words[2];
            size_t from = 0;
            while (true) {
                const size_t comma = sets.find(',', from);
                const std::string_view token_name = sets.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
                const TokenInfo* token = find_token(token_name);
                if (token == nullptr)
                    return Error{where + ": unknown token '" + printable(std::string(token_name)) +
                                 "' (`panelhost tokens` lists them; '-' sets none)"};
                field.tokens.push_back(token);
                if (comma == std::string_view::npos)
                    break;
                from = comma + 1;
            }
        }
        // A property may be listed only once, so a combining step's name resolves to a single
        // field.
        for (const MapField& earlier : map.m_fields)
            if (earlier.property == field.property)
                return Error{where + ": " + field.property + " is listed already, on line " + to_string(earlier.line)};
        if (map.m_fields.size() == max_map_fields)
            return Error{where + ": more than " + to_string(max_map_fields) + " properties"};
        field.steps = std::move(steps.steps);
        // Pushed together with the field, so combines[i] and the field's steps stay index for
        // index.
        combines.push_back(std::move(steps.combines_with));
        map.m_fields.push_back(std::move(field));
    }
    // A map with only input lines is refused; there would be nothing to decode.
    if (map.m_fields.empty())
        return Error{name + ": lists no property FlightGear sends"};
    // Combining steps name other properties of the map; none may lead back to itself.
    for (size_t i = 0; i < map.m_fields.size(); ++i) {
        for (size_t s = 0; s < combines[i].size(); ++s) {
            if (combines[i][s].empty())
                continue;
            const auto found = std::find_if(map.m_fields.begin(), map.m_fields.end(),
                                            [&](const MapField& other) { return other.property == combines[i][s]; });
            if (found == map.m_fields.end())
                return Error{name + ":" + to_string(map.m_fields[i].line) + ": '" + printable(combines[i][s]) +
                             "' is no property of this map"};
            map.m_fields[i].steps[s].field = static_cast<size_t>(found - map.m_fields.begin());
        }
    }
    // Three-state depth-first search. Reaching a field that is still in progress means a cycle: if
    // A has "plus /b" and /b has "minus /a", visiting A leads to /b, which leads back to A in
    // state 1. value recurses through these links, so a cycle would never end. A field in state 2
    // was already shown free of cycles and is not walked again.
    std::vector<int> state(map.m_fields.size(), 0); // 0 unvisited, 1 in progress, 2 done
    std::function<bool(size_t)> acyclic = [&](size_t i) {
        if (state[i] != 0)
            return state[i] == 2;
        state[i] = 1;
        for (size_t s = 0; s < map.m_fields[i].steps.size(); ++s)
            if (!combines[i][s].empty() && !acyclic(map.m_fields[i].steps[s].field))
                return false;
        state[i] = 2;
        return true;
    };
    // The error names the first field, in map order, from which a cycle can be reached, which need
    // not itself lie on the cycle.
    for (size_t i = 0; i < map.m_fields.size(); ++i)
        if (!acyclic(i))
            return Error{name + ":" + to_string(map.m_fields[i].line) + ": " + map.m_fields[i].property +
                         "'s value depends on itself"};
    return map;
}

Result<FlightGearMap> FlightGearMap::read(const std::filesystem::path& path)
{
    // The file is refused past max_map_bytes, and its path becomes the name that errors begin
    // with.
    const std::vector<uint8_t> bytes = TRY(read_input_file(path, "map", max_map_bytes));
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.string());
}

// values must hold at least index + 1 numbers; settings checks the count, this does not. The raw
// value is first clamped to 1e9, then each step's result to 1e15. A combining step recomputes the
// other field from its own raw value and steps on every call, without caching. This always ends
// because parse rejected cycles.
double FlightGearMap::value(std::span<const double> values, size_t index) const
{
    double value = std::clamp(values[index], -max_field_magnitude, max_field_magnitude);
    for (const MapStep& step : m_fields[index].steps)
        value = std::clamp(apply_step(step, value, [&](size_t other) { return this->value(values, other); }),
                           -max_converted_magnitude, max_converted_magnitude);
    return value;
}

std::vector<TokenSetting> FlightGearMap::settings(std::span<const double> values) const
{
    std::vector<TokenSetting> settings;
    // A line shorter than the map sets nothing rather than reading past its values.
    if (values.size() < m_fields.size())
        return settings;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // Fields with no tokens are skipped here, but value still reads them when another field's
        // combining step names them.
        if (m_fields[i].tokens.empty())
            continue;
        const double converted = value(values, i);
        for (const TokenInfo* token : m_fields[i].tokens)
            settings.push_back({token, converted});
    }
    return settings;
}

std::string FlightGearMap::protocol_xml() const
{
    const std::string file = std::filesystem::path(m_name).filename().string();
    std::string xml = "<?xml version=\"1.0\"?>\n"
                      "<!-- FlightGear's generic protocol for panelhost, written by `panelhost flightgear-protocol` "
                      "from " + file + ".\n"
                      "     Save it as Protocol/panelhost.xml under $FG_ROOT (on Debian /usr/share/games/flightgear) "
                      "or under a folder given with fgfs's data option, and start fgfs with\n"
                      "       generic=socket,out,20,127.0.0.1,5600,udp,panelhost\n";
    if (!m_inputs.empty())
        xml += "       generic=socket,in,20,127.0.0.1,5601,udp,panelhost\n";
    xml += "-->\n<PropertyList>\n <generic>\n  <output>\n   <line_separator>newline</line_separator>\n"
           "   <var_separator>,</var_separator>\n";
    // The chunks follow the map's field order, which is also the order decode expects a line's
    // values in.
    for (const MapField& field : m_fields)
        xml += xml_chunk(field.property, field.boolean, true);
    xml += "  </output>\n";
    if (!m_inputs.empty()) {
        xml += "  <input>\n   <line_separator>newline</line_separator>\n   <var_separator>,</var_separator>\n";
        for (const MapInput& input : m_inputs)
            xml += xml_chunk(input.property, false, false);
        xml += "  </input>\n";
    }
    return xml + " </generic>\n</PropertyList>\n";
}

// Covers as many inputs as there are sources and drops the rest. Combining steps would get 0,
// although parse already refuses them on input lines. With no inputs the result is just "\n".
std::string FlightGearMap::input_line(std::span<const double> sources) const
{
    std::string line;
    for (size_t i = 0; i < m_inputs.size() && i < sources.size(); ++i) {
        double value = std::clamp(sources[i], -max_field_magnitude, max_field_magnitude);
        for (const MapStep& step : m_inputs[i].steps)
            value = std::clamp(apply_step(step, value, [](size_t) { return 0.0; }), -max_converted_magnitude,
                               max_converted_magnitude);
        // The widest value, -1e15 written with six decimals, takes 24 characters, well within 64.
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", value);
        if (i > 0)
            line += ',';
        line += text;
    }
    return line + "\n";
}

void FlightGearDecoder::decode(const FeedLine& line, std::vector<ScenarioAction>& actions)
{
    // The line number counts every line received, including skipped, too-long and blank ones.
    const std::string where = "FlightGear line " + to_string(++m_line);
    if (line.too_long) {
        m_reports.report(where + ": longer than " + to_string(max_feed_line) + " characters; skipped");
        return;
    }
    std::string_view text = line.text;
    // Trailing spaces and tabs are removed, so a line of blanks is ignored without a report.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return;
    const size_t field_count = m_map.fields().size();
    std::vector<double> values;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        std::string_view field = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!field.empty() && field.front() == ' ')
            field.remove_prefix(1);
        while (!field.empty() && field.back() == ' ')
            field.remove_suffix(1);
        double value = 0.0;
        // Once every field has a value, any further comma-separated part is not parsed. A 0 is
        // appended only to push the count past field_count, which is then reported as "more": with
        // 3 fields, "1,2,3,4" or "1,2,3," is skipped this way.
        if (values.size() >= field_count) {
            values.push_back(0.0);
            break;
        }
        // values.size() is below field_count here, so indexing the field names the field being
        // read.
        if (!parse_number(field, value) || !std::isfinite(value)) {
            m_reports.report(where + ": field " + to_string(values.size() + 1) + " (" +
                             m_map.fields()[values.size()].property + ") '" + std::string(field) +
                             "' is not a number; skipped");
            return;
        }
        values.push_back(value);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // Too few values, e.g. "1,2" for a map of 3 fields, is reported with the count received.
    if (values.size() != field_count) {
        m_reports.report(where + ": expected " + to_string(field_count) + " fields as the protocol of " +
                         std::filesystem::path(m_map.name()).filename().string() + " sends them, got " +
                         (values.size() > field_count ? "more" : to_string(values.size())) + "; skipped");
        return;
    }
    // Only accepted lines count toward missing_after_lines.
    ++m_lines_taken;
    for (size_t i = 0; i < field_count; ++i)
        if (values[i] != 0.0)
            m_seen_nonzero.insert(i);
    ScenarioAction action;
    action.kind = ScenarioAction::Kind::Set;
    action.settings = m_map.settings(values);
    actions.push_back(std::move(action));
}

// Empty until 100 lines have been accepted. After that it lists each expect-nonzero field that was
// 0 in every accepted line; once a field reads non-zero, it is never listed again.
std::vector<size_t> FlightGearDecoder::missing_fields() const
{
    std::vector<size_t> missing;
    if (m_lines_taken < missing_after_lines)
        return missing;
    for (size_t i = 0; i < m_map.fields().size(); ++i)
        if (m_map.fields()[i].expect_nonzero && m_seen_nonzero.count(i) == 0)
            missing.push_back(i);
    return missing;
}
