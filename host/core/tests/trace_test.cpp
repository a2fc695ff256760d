// Trace lines are byte for byte what the first trace writer printed: that writer is
// kept here, built on a JSON writer that escapes a character at a time, as the
// reference the faster one must match.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "chain.h"
#include "json.h"
#include "runner.h"
#include "scenario.h"
#include "trace.h"

namespace {

// A JSON builder that writes into one string; a stack of flags, one per open object or array,
// tells separate() whether a comma is due. Calls must nest: each begin needs a matching end, and
// each key must be followed by exactly one value or begin.
class ReferenceJson {
public:
    ReferenceJson& begin(char bracket)
    {
        separate();
        m_text += bracket;
        m_first.push_back(true);
        return *this;
    }
    // end writes no comma and leaves m_after_key alone, so it must close a container whose last
    // entry is complete.
    ReferenceJson& end(char bracket)
    {
        m_text += bracket;
        m_first.pop_back();
        return *this;
    }
    // The name is written as a string value, which is where the comma before a key comes from;
    // m_after_key then makes the next value skip separate, so nothing comes between the colon and
    // that value.
    ReferenceJson& key(std::string_view name)
    {
        value(name);
        m_text += ':';
        m_after_key = true;
        return *this;
    }
    // NaN and the infinities have no JSON number form, so they are written as the strings "nan",
    // "inf" and "-inf". Other numbers use to_chars' shortest form that reads back to the same
    // double, e.g. 0.1 prints as 0.1 and -0.0 as -0; if to_chars fails, 0 is written.
    ReferenceJson& value(double number)
    {
        if (std::isnan(number))
            return value(std::string_view("nan"));
        if (std::isinf(number))
            return value(std::string_view(number > 0 ? "inf" : "-inf"));
        separate();
        char buffer[64];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
        m_text += error == std::errc() ? std::string(buffer, end) : "0";
        return *this;
    }
    ReferenceJson& value(int64_t number)
    {
        separate();
        m_text += std::to_string(number);
        return *this;
    }
    ReferenceJson& value(bool flag)
    {
        separate();
        m_text += flag ? "true" : "false";
        return *this;
    }
    ReferenceJson& value(std::string_view text)
    {
        separate();
        m_text += '"';
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"') {
                m_text += "\\\"";
            } else if (c == '\\') {
                m_text += "\\\\";
            } else if (c == '\n') {
                m_text += "\\n";
            } else if (byte < 0x20 || byte >= 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                m_text += escaped;
            } else {
                m_text += c;
            }
        }
        m_text += '"';
        return *this;
    }
    const std::string& text() const { return m_text; }

private:
    // Inside a container, the first entry turns its flag to false without a comma and each later
    // entry writes a comma first; at top level, with no container open, nothing is written.
    void separate()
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

    std::string m_text;
    std::vector<bool> m_first;
    bool m_after_key = false;
};

// Builds one trace line the slow way. It writes the frame, the placement key, and the gauge and
// module names. Then comes each chain element with its index, kind name, flags and a hidden flag
// taken from image_flag_hidden, then the key events as [id, value] pairs, then every named host
// variable.
std::string reference_line(int64_t frame, const Placement& placement, const PanelHost& host)
{
    ReferenceJson json;
    json.begin('{');
    json.key("frame").value(frame);
    json.key("placement").value(std::string_view(placement.key));
    json.key("gauge").value(std::string_view(placement.gauge_name()));
    json.key("module").value(std::string_view(placement.module->name()));
    json.key("elements").begin('[');
    for (size_t index = 0; index < placement.chain.size(); ++index) {
        Element* element = placement.chain[index];
        const ElementState& state = placement.states[index];
        json.begin('{');
        json.key("index").value(static_cast<int64_t>(index));
        json.key("kind").value(std::string_view(element_kind_name(element->kind)));
        json.key("flags").value(static_cast<int64_t>(element->image_flags));
        json.key("hidden").value((element->image_flags & image_flag_hidden) != 0);
        // The fields after the common ones depend on the kind, and a static image shows none. Each
        // record is reached by casting the Element pointer, and its source is printed through
        // module_var_number: the x source for sliders, moving images and sprites, and the first
        // source for text strings.
        switch (element->kind) {
        case ElementKind::Needle:
            json.key("value").value(state.value);
            json.key("angle").value(state.angle);
            json.key("source").value(module_var_number(reinterpret_cast<ElementNeedle*>(element)->source));
            break;
        case ElementKind::Slider:
            json.key("x").value(state.x);
            json.key("y").value(state.y);
            json.key("source").value(module_var_number(reinterpret_cast<ElementSlider*>(element)->x.source));
            break;
        case ElementKind::MovingImage:
            json.key("x").value(state.x);
            json.key("y").value(state.y);
            json.key("source").value(module_var_number(reinterpret_cast<ElementMovingImage*>(element)->x.source));
            break;
        case ElementKind::Sprite:
            json.key("x").value(state.x);
            json.key("y").value(state.y);
            json.key("rotation").value(state.rotation);
            json.key("source").value(module_var_number(reinterpret_cast<ElementSprite*>(element)->x.source));
            break;
        case ElementKind::Icon:
            json.key("source").value(module_var_number(reinterpret_cast<ElementIcon*>(element)->source));
            break;
        case ElementKind::TextString:
            json.key("value").value(state.value);
            json.key("text").value(std::string_view(state.text));
            json.key("source").value(module_var_number(reinterpret_cast<ElementTextString*>(element)->sources[0]));
            break;
        case ElementKind::StaticImage:
            break;
        }
        json.end('}');
    }
    json.end(']');
    json.key("key_events").begin('[');
    for (const KeyEvent& event : placement.key_events)
        json.begin('[').value(static_cast<int64_t>(event.id)).value(static_cast<int64_t>(event.value)).end(']');
    json.end(']');
    json.key("named").begin('{');
    // Names go through the same string escaping as keys, and each value is read through its stored
    // pointer at the time of the call.
    for (const auto& [name, storage] : host.named())
        json.key(name).value(static_cast<int64_t>(*storage));
    json.end('}');
    json.end('}');
    return json.text();
}

// Both test gauges, every element kind, through values that print in every way a
// number can: fractions, extremes, subnormals, negative zero, NaN and infinities;
// a click that sends a key event; named variables whose names need escaping.
TEST(TraceWriter, LinesEqualTheFirstWritersByteForByte)
{
    // Frame i sets token 65 to value i, token 69 to the value three places on and token 84 to the
    // value five places on, so every token gets every value over the 14 frames. The first line
    // also sets tokens 10, 69 and 84, and frames 1 and 9 add a click and a failure.
    const char* values[] = {"0",     "0.1",    "1e-300", "nan",      "inf",       "-inf",    "-0",
                            "1e300", "-5e-324", "123456.789", "2600", "-3.25", "4294967296", "7"};
    std::string text = "frame 0 set 10=1 69=3 84=45\nframe 1 click test_alpha 5 2\nframe 9 fail 20\n";
    for (size_t i = 0; i < std::size(values); ++i) {
        const std::string frame = "frame " + std::to_string(i) + " ";
        text += frame + "set 65=" + values[i] + " 69=" + values[(i + 3) % std::size(values)] + " 84=" +
                values[(i + 5) % std::size(values)] + "\n";
    }
    auto scenario = parse_scenario(text, "values.txt");
    ASSERT_TRUE(scenario.ok()) << scenario.error().message;

    PanelHost host;
    host.register_named("dir_gyro_offset");
    // This name holds a quote, a backslash, a newline, a control byte, the 0x7f byte and two bytes
    // of UTF-8, so every escaping class shows up in the named object.
    host.register_named("quote\" back\\slash\nline\x01\x7f\xc3\xa9");
    auto module = host.load_module(NATIVE_TEST_MODULE);
    ASSERT_TRUE(module.ok()) << module.error().message;
    ASSERT_TRUE(host.place(*module.value(), "test_alpha").ok());
    ASSERT_TRUE(host.place(*module.value(), "test_beta").ok());

    ScenarioPlayer player(host, scenario.value());
    TraceWriter writer;
    std::string lines;
    std::string expected;
    size_t count = 0;
    // run_frames calls back once per placement per frame, for 16 frames here, so two placements
    // give 32 lines. Each line is checked three ways: appended by the writer, built whole by
    // trace_json, and compared with the reference.
    Status ran = run_frames(host, &player, static_cast<int64_t>(std::size(values)) + 2,
                            [&](int64_t frame, Placement& placement) -> Status {
                                writer.append_line(lines, frame, placement, host);
                                expected += reference_line(frame, placement, host) + "\n";
                                EXPECT_EQ(trace_json(frame, placement, host), reference_line(frame, placement, host));
                                ++count;
                                return done();
                            });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
    EXPECT_EQ(count, 2 * (std::size(values) + 2));
    // These checks show that the run reached the cases of interest: a NaN printed as a string, and
    // the key event [65717,42] sent by the click at frame 1.
    EXPECT_NE(expected.find("\"nan\""), std::string::npos);
    EXPECT_NE(expected.find("[65717,42]"), std::string::npos);
    EXPECT_EQ(lines, expected);
}

// A writer keeps each element's text while what it shows stays the same: after a
// change to any one thing a line shows, and after changes that print the same, its
// line is still the reference writer's.
TEST(TraceWriter, KeptTextFollowsEveryChangeOfWhatALineShows)
{
    PanelHost host;
    host.register_named("dir_gyro_offset");
    auto module = host.load_module(NATIVE_TEST_MODULE);
    ASSERT_TRUE(module.ok()) << module.error().message;
    auto placed = host.place(*module.value(), "test_beta");
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    Placement& placement = *placed.value();
    // start and one run_frame fill the element states before any are changed by hand. The lambdas
    // below then write straight into those states, into the element records and into the host's
    // named value.
    ASSERT_TRUE(host.start(placement).ok());
    ASSERT_TRUE(host.run_frame(placement).ok());
    ASSERT_EQ(placement.chain.size(), 5u); // face, icon, text, needle, sprite
    ElementState& text = placement.states[2];
    ElementState& needle = placement.states[3];
    ElementState& sprite = placement.states[4];
    Element* icon = placement.chain[1];
    auto* needle_record = reinterpret_cast<ElementNeedle*>(placement.chain[3]);
    const int32_t* named = host.named().begin()->second.get();

    // 0 and -0 compare equal with == yet print as 0 and -0, while the two NaNs compare unequal yet
    // both print as nan; the steps cover both kinds of mismatch between value equality and printed
    // text.
    const double quiet_nan = std::nan("1");
    const double other_nan = std::nan("2");
    // Steps run in order, and each keeps the changes made before it. The icon is shown and then
    // hidden, and its kind is turned into a static image, which drops its source field, and back.
    // A value the icon does not print must leave its line as it was.
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"nothing", [] {}},
        {"the text alone", [&] { text.text = "abc"; }},
        {"one character of the text", [&] { text.text = "abd"; }},
        {"the text to one that needs escaping", [&] { text.text = "a\"\x01"; }},
        {"the needle's value to 0", [&] { needle.value = 0.0; }},
        {"the needle's value to -0", [&] { needle.value = -0.0; }},
        {"the needle's angle to NaN", [&] { needle.angle = quiet_nan; }},
        {"the needle's angle to another NaN", [&] { needle.angle = other_nan; }},
        {"the needle's angle to a fraction", [&] { needle.angle = 0.1; }},
        {"the needle's source", [&] { needle_record->source.value = 123456.789; }},
        {"the sprite's rotation alone", [&] { sprite.rotation = -1e300; }},
        {"the sprite's x alone", [&] { sprite.x = 5e-324; }},
        {"the icon's flags, to shown", [&] { icon->image_flags &= ~image_flag_hidden; }},
        {"the icon's flags, to hidden", [&] { icon->image_flags |= image_flag_hidden; }},
        {"a value the icon does not show", [&] { placement.states[1].value = 42.0; }},
        {"the icon's kind", [&] { icon->kind = ElementKind::StaticImage; }},
        {"the icon's kind back", [&] { icon->kind = ElementKind::Icon; }},
        {"a key event", [&] { placement.key_events.push_back({65717, -1}); }},
        {"no key event", [&] { placement.key_events.clear(); }},
        {"a named variable", [&] { *const_cast<int32_t*>(named) = -7; }},
        {"nothing again", [] {}},
    };
    TraceWriter writer;
    int64_t frame = 0;
    // Each step makes its change, then writes at frame and again at frame + 1 with nothing
    // changed. The frame goes up by 2 each time, so no two lines share a frame.
    for (const auto& step : changes) {
        step.make();
        std::string line;
        writer.append_line(line, frame, placement, host);
        EXPECT_EQ(line, reference_line(frame, placement, host) + "\n") << "after changing " << step.change;
        // Once more unchanged: the kept text.
        line.clear();
        writer.append_line(line, frame + 1, placement, host);
        EXPECT_EQ(line, reference_line(frame + 1, placement, host) + "\n") << "after changing " << step.change;
        frame += 2;
    }
    host.stop(placement);
}

// Every byte value in a string, alone and between plain text.
TEST(JsonString, EscapesEveryByteAsTheFirstWriterDid)
{
    // All 256 byte values are tried, each alone and in 'ab', byte, 'cd', byte, byte, so an escaped
    // byte is checked next to plain text and next to itself. append_json_string must give the same
    // bytes as the reference value(), quotes included.
    for (int byte = 0; byte < 256; ++byte) {
        for (const std::string& text : {std::string(1, static_cast<char>(byte)),
                                        "ab" + std::string(1, static_cast<char>(byte)) + "cd" + std::string(2, static_cast<char>(byte))}) {
            std::string written;
            append_json_string(written, text);
            EXPECT_EQ(written, ReferenceJson().value(std::string_view(text)).text()) << "byte " << byte;
        }
    }
}

} // namespace
