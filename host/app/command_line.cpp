/*
 * Turns a command's option description into both parsing and help: scan_arguments sorts the words
 * into given options and operands and enforces the counts the description asks for, while
 * usage_line and help_text spell the same options out, with wrapped laying the text into lines.
 * The parse_* functions turn one option's text into a bounded number and name the option and its
 * range in the error. The module helpers resolve a bare module name to a file beside the program,
 * and when that name is really a gauge, say which module holds it.
 */
#include "command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "input_limits.h"
#include "loader.h"
#include "number_text.h"
#include "panel_host.h"
#include "scenario.h"
#include "suggest.h"
#include "tokens.h"

namespace {

// "--set TOKEN=VALUE", with "..." after a repeated option when `repeats` is set.
std::string spelled(const OptionInfo& option, bool repeats = true)
{
    // Builds the option as typed in help, e.g. name "set", value "TOKEN=VALUE", repeated: "--set
    // TOKEN=VALUE...".
    std::string text = "--";
    text += option.name;
    if (!option.value.empty()) {
        text += ' ';
        text += option.value;
    }
    if (repeats && option.need == Need::Repeated)
        text += "...";
    return text;
}

std::string one_of_text(const OptionsHelp& options, const std::vector<std::string_view>& names, const char* between,
                        bool repeats)
{
    std::string text;
    // The text follows the order of `names`, not of the table; a name absent from the table adds
    // nothing.
    for (size_t n = 0; n < names.size(); ++n) {
        for (const OptionInfo& option : options.options)
            if (option.name == names[n])
                text += (n == 0 ? "" : between) + spelled(option, repeats);
    }
    return text;
}

} // namespace

std::string wrapped(std::string_view text, size_t indent, size_t used, size_t width)
{
    std::string out;
    // Starting at `used` lets the first line continue text already written, such as "usage: ".
    size_t column = used;
    bool line_empty = true;
    size_t at = 0;
    while (at < text.size()) {
        // A missing space gives npos, clamped to the end; runs of spaces give empty words, skipped
        // below, so they collapse to one.
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty())
            continue;
        // A break comes only after a word already on the line, so an overlong word stands alone.
        // With width 80, at column 75 a 6-letter word needs 75 + 1 + 6 = 82, so it moves to a new
        // line at `indent`.
        if (!line_empty && column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_empty = false;
    }
    return out;
}

Result<ScannedArguments> scan_arguments(const std::vector<std::string>& args, const OptionsHelp& options)
{
    ScannedArguments scanned;
    auto find = [&](std::string_view name) -> std::optional<size_t> {
        for (size_t index = 0; index < options.options.size(); ++index)
            if (options.options[index].name == name)
                return index;
        return std::nullopt;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Words shorter than 3 characters or not starting with "--" are operands, so "--" and "-x"
        // are operands too.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            scanned.operands.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        const auto index = find(name);
        if (!index) {
            // --scale=2: an option of ours with its value joined on.
            const auto equals = name.find('=');
            const auto joined = equals == std::string::npos ? std::nullopt : find(name.substr(0, equals));
            if (joined && !options.options[*joined].value.empty())
                return Error{"unknown option '" + arg + "': give the value as the next word (--" +
                             name.substr(0, equals) + " " + name.substr(equals + 1) + ")"};
            std::vector<std::string> names;
            for (const OptionInfo& option : options.options)
                names.push_back(spelled({option.name}));
            const std::vector<std::string_view> known(names.begin(), names.end());
            return Error{"unknown option '" + arg + "'" + did_you_mean(arg, known)};
        }
        const OptionInfo& option = options.options[*index];
        // Only a repeated option may appear more than once.
        if (option.need != Need::Repeated)
            for (const GivenOption& given : scanned.given)
                if (given.option == *index)
                    return Error{"option '" + arg + "' given twice"};
        std::string value;
        if (!option.value.empty()) {
            // The next word is taken as the value whatever it looks like, even one starting with
            // "--".
            if (i + 1 >= args.size())
                return Error{"option '" + arg + "' needs a value (" + spelled(option) + ")"};
            value = args[++i];
        }
        scanned.given.push_back({*index, std::move(value)});
    }
    if (options.operand.empty() && !scanned.operands.empty())
        return Error{"unexpected argument '" + scanned.operands.front() + "'"};
    if (!options.operand.empty() && scanned.operands.size() != 1)
        return Error{std::string("give exactly one ").append(options.operand_noun)};
    auto given = [&](std::string_view name) {
        for (const GivenOption& option : scanned.given)
            if (options.options[option.option].name == name)
                return true;
        return false;
    };
    // Required options are checked after the whole line is scanned, so their order on the line
    // does not matter.
    for (const OptionInfo& option : options.options)
        if (option.need == Need::Required && !given(option.name))
            return Error{spelled(option) + " is required"};
    // A set fails only when none of its options was given; giving several passes.
    for (const auto& names : options.one_of)
        if (std::none_of(names.begin(), names.end(), given))
            return Error{one_of_text(options, names, " or ", false) + " is required"};
    return scanned;
}

std::string usage_line(std::string_view command, const OptionsHelp& options)
{
    std::string line = "panelhost ";
    line += command;
    if (!options.operand.empty()) {
        line += ' ';
        line += options.operand;
    }
    // Required options come first, then each one-of set, then a single "[OPTIONS]" if any option
    // is neither required nor in a set.
    for (const OptionInfo& option : options.options)
        if (option.need == Need::Required)
            line.append(1, ' ').append(spelled(option));
    for (const auto& names : options.one_of)
        line.append(" (").append(one_of_text(options, names, " | ", true)).append(")");
    for (const OptionInfo& option : options.options) {
        const bool in_one_of = std::any_of(options.one_of.begin(), options.one_of.end(), [&](const auto& names) {
            return std::find(names.begin(), names.end(), option.name) != names.end();
        });
        if (option.need != Need::Required && !in_one_of) {
            line += " [OPTIONS]";
            break;
        }
    }
    return line;
}

std::string help_text(std::string_view command, std::string_view summary, const OptionsHelp& options)
{
    constexpr size_t help_column = 26;
    // An indent of 7 lines continuation lines up under the text after "usage: ".
    std::string text = "usage: " + wrapped(usage_line(command, options), 7, 7) + "\n\n" + wrapped(summary, 0, 0) + "\n";
    if (options.options.empty())
        return text;
    text += "\noptions:\n";
    for (const OptionInfo& option : options.options) {
        std::string line = "  " + spelled(option);
        // An option spelled wider than 24 characters gets its help on the next line at column 26;
        // shorter ones are padded to column 26.
        if (line.size() + 2 > help_column)
            line.append(1, '\n').append(help_column, ' ');
        else
            line.resize(help_column, ' ');
        text += line + wrapped(option.help, help_column, help_column) + "\n";
    }
    return text;
}

Result<int64_t> parse_whole(const std::string& text, const std::string& what, int64_t low, int64_t high)
{
    int64_t number = 0;
    if (!parse_whole_number(text, low, high, number))
        return Error{what + " '" + text + "' is not a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high)};
    return number;
}

Result<int64_t> parse_seconds_as_frame(const std::string& text, const std::string& what)
{
    double seconds = 0.0;
    const double last = static_cast<double>(max_frame) / frames_per_second;
    // The negated comparison also rejects NaN; capping at last + 1 keeps llround in range for huge
    // values, while anything past the last frame still fails.
    if (!parse_number(text, seconds) || !(seconds >= 0.0) || std::llround(std::min(seconds, last + 1.0) * frames_per_second) > max_frame)
        return Error{what + " '" + text + "' is not a number of seconds from 0 to " + std::to_string(static_cast<int64_t>(last)) +
                     " (frame " + std::to_string(max_frame) + ", the last a run may reach)"};
    return std::llround(seconds * frames_per_second);
}

Result<double> parse_scale(const std::string& text, const std::string& what, double high)
{
    double scale = 0.0;
    // Written as a negation so that NaN also fails the range.
    if (!parse_number(text, scale) || !(scale >= min_picture_scale && scale <= high)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", min_picture_scale, high);
        return Error{what + " '" + text + "' is not a number from " + range};
    }
    return scale;
}

namespace {

bool is_module_path(const std::string& given)
{
    // A slash or backslash, or a ".gau" ending after at least one character, marks a path; ".gau"
    // alone counts as a bare name.
    return given.find_first_of("/\\") != std::string::npos ||
           (given.size() > 4 && given.compare(given.size() - 4, 4, ".gau") == 0);
}

} // namespace

std::string module_file_argument(const std::string& given)
{
    if (is_module_path(given) || given.empty())
        return given;
    // A bare name becomes NAME.gau in the program's folder.
    return (std::filesystem::path(executable_dir()) / (given + ".gau")).string();
}

std::string gauge_not_module_hint(const std::string& given)
{
    if (is_module_path(given) || given.empty())
        return {};
    const std::filesystem::path folder = executable_dir();
    std::error_code error;
    // A module file of that name exists, so the name was not a gauge given by mistake.
    if (std::filesystem::exists(folder / (given + ".gau"), error))
        return {};
    std::vector<std::filesystem::path> modules;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".gau")
            modules.push_back(entry.path());
    // Sorting by path makes the module named the same on every run when several hold the gauge.
    std::sort(modules.begin(), modules.end());
    for (const std::filesystem::path& file : modules) {
        // Each module is loaded into a host of its own; a module that fails to load is skipped.
        PanelHost host;
        auto module = host.load_module(file);
        if (module && module.value()->gauge(given) != nullptr)
            return given + " is a gauge of module " + file.stem().string() + " (give the module: " +
                   file.stem().string() + ")";
    }
    return {};
}
