// Reading a command's options. Each command declares its options in one table: the
// option's name, what its value stands for, its help text and how it is read into the
// command's values. The same table parses the command line and writes `--help`, and
// groups of options that several commands take (the panel, the feed ...) are declared
// once and included in each of their tables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

// An option's whole number within [low, high]; `what` names the option in the error.
Result<int64_t> parse_whole(const std::string& text, const std::string& what, int64_t low, int64_t high);

// A time in seconds from 0 as the frame it falls on (18 frames a second, rounded),
// up to the last frame a run may reach; `what` names the option in the error.
Result<int64_t> parse_seconds_as_frame(const std::string& text, const std::string& what);

// A picture scale from min_picture_scale to `high`; `what` names the option.
inline constexpr double min_picture_scale = 0.01;
Result<double> parse_scale(const std::string& text, const std::string& what, double high);

// How often an option is given.
enum class Need { Optional, Required, Repeated };

// An option as the parser knows it and help shows it.
struct OptionInfo {
    std::string_view name;  // without the leading dashes
    std::string_view value; // what its value stands for ("FILE"); empty for a flag
    std::string_view help;
    Need need = Need::Optional;
};

// What help shows of a command's options.
struct OptionsHelp {
    std::vector<OptionInfo> options;
    std::string_view operand;      // the one word that is not an option ("MODULE"), if any
    std::string_view operand_noun; // what it is, for messages ("module file")
    // Sets of options of which one is needed.
    std::vector<std::vector<std::string_view>> one_of;
};

// The words of a command line sorted out: each option given, as an index into the
// options, with its value (empty for a flag), and the words that are not options.
struct GivenOption {
    size_t option;
    std::string value;
};
struct ScannedArguments {
    std::vector<GivenOption> given;
    std::vector<std::string> operands;
};

// Unknown options (with the nearest known one), a missing value and a single option
// given twice are errors naming the option; so are a word that is no option where the
// command takes none, a missing required option and a missing one of a set.
Result<ScannedArguments> scan_arguments(const std::vector<std::string>& args, const OptionsHelp& options);

// "panelhost NAME [OPERAND] REQUIRED... (A | B) [OPTIONS]".
std::string usage_line(std::string_view command, const OptionsHelp& options);
// The words of `text` in lines of at most `width` characters (a longer word stands on
// a line of its own), each line after the first starting with `indent` spaces; the
// first continues a line already `used` characters long.
std::string wrapped(std::string_view text, size_t indent, size_t used, size_t width = 80);
// The usage line, the summary and every option with its help, in lines of at most 80
// characters where the words allow.
std::string help_text(std::string_view command, std::string_view summary, const OptionsHelp& options);

// The options of a command whose options are read into `Values`. Options are read in
// the table's order (each value of a repeated one in the order given), so that a
// reader may look at what the options above it read; then the checks run.
template <typename Values>
class OptionTable {
public:
    // Reads an option's value (empty for a flag); `what` is the option as typed
    // ("--scale"), for messages.
    using Reader = std::function<Status(Values& values, const std::string& text, const std::string& what)>;
    using Check = std::function<Status(Values& values)>;

    OptionTable& add(OptionInfo info, Reader read)
    {
        m_options.push_back({info, std::move(read)});
        return *this;
    }
    // A group of options read into one member of the values.
    template <typename Part>
    OptionTable& add(Part Values::*member, const OptionTable<Part>& group)
    {
        for (const auto& entry : group.m_options)
            add(entry.info,
                [member, read = entry.read](Values& values, const std::string& text, const std::string& what) {
                    return read(values.*member, text, what);
                });
        for (const auto& check : group.m_checks)
            m_checks.push_back([member, check](Values& values) { return check(values.*member); });
        for (const auto& names : group.m_one_of)
            m_one_of.push_back(names);
        return *this;
    }
    // Runs after every option has been read: what options say together.
    OptionTable& check(Check check)
    {
        m_checks.push_back(std::move(check));
        return *this;
    }
    // The command takes exactly one word that is not an option.
    OptionTable& operand(std::string_view placeholder, std::string_view noun, std::string Values::*member)
    {
        m_operand = placeholder;
        m_operand_noun = noun;
        m_read_operand = [member](Values& values, const std::string& word) { values.*member = word; };
        return *this;
    }
    // One of these options is needed.
    OptionTable& one_of(std::vector<std::string_view> names)
    {
        m_one_of.push_back(std::move(names));
        return *this;
    }

    OptionsHelp help() const
    {
        OptionsHelp help{{}, m_operand, m_operand_noun, m_one_of};
        for (const auto& option : m_options)
            help.options.push_back(option.info);
        return help;
    }

    Result<Values> read(const std::vector<std::string>& args) const
    {
        const OptionsHelp described = help();
        auto scanned = TRY(scan_arguments(args, described));
        Values values{};
        if (m_read_operand)
            m_read_operand(values, scanned.operands.front());
        for (size_t index = 0; index < m_options.size(); ++index) {
            for (const GivenOption& given : scanned.given) {
                if (given.option != index)
                    continue;
                const std::string what = std::string("--").append(m_options[index].info.name);
                TRY(m_options[index].read(values, given.value, what));
            }
        }
        for (const Check& check : m_checks)
            TRY(check(values));
        return values;
    }

private:
    template <typename Other>
    friend class OptionTable;

    struct Entry {
        OptionInfo info;
        Reader read;
    };
    std::vector<Entry> m_options;
    std::vector<Check> m_checks;
    std::vector<std::vector<std::string_view>> m_one_of;
    std::string_view m_operand;
    std::string_view m_operand_noun;
    std::function<void(Values&, const std::string&)> m_read_operand;
};

// Readers for the common kinds of value, storing into a member of the values.
template <typename Values>
typename OptionTable<Values>::Reader flag(bool Values::*member)
{
    return [member](Values& values, const std::string&, const std::string&) {
        values.*member = true;
        return done();
    };
}

template <typename Values, typename Text>
typename OptionTable<Values>::Reader text(Text Values::*member)
{
    return [member](Values& values, const std::string& text, const std::string&) {
        values.*member = text;
        return done();
    };
}

// A whole number within [low, high].
template <typename Values, typename Number>
typename OptionTable<Values>::Reader whole(Number Values::*member, int64_t low, int64_t high)
{
    return [member, low, high](Values& values, const std::string& text, const std::string& what) -> Status {
        values.*member = TRY(parse_whole(text, what, low, high));
        return done();
    };
}

// A picture scale up to `high`.
template <typename Values, typename Scale>
typename OptionTable<Values>::Reader scale(Scale Values::*member, double high)
{
    return [member, high](Values& values, const std::string& text, const std::string& what) -> Status {
        values.*member = TRY(parse_scale(text, what, high));
        return done();
    };
}

// The folder of the running program (module files are looked for there by default).
std::string executable_dir();

// A module given on the command line: a file path as it stands, or a bare module name
// ("vsind") as the file of that name beside panelhost, as trace and panel files take it.
std::string module_file_argument(const std::string& given);

// For a bare name that names no module file beside panelhost but a gauge in one of
// them: "vsi is a gauge of module vsind". Empty otherwise.
std::string gauge_not_module_hint(const std::string& given);
