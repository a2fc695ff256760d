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

std::optional<std::string> ParsedOptions::get(const std::string& name) const
{
    auto found = values.find(name);
    if (found == values.end() || found->second.empty())
        return std::nullopt;
    return found->second.front();
}

std::vector<std::string> ParsedOptions::all(const std::string& name) const
{
    auto found = values.find(name);
    return found == values.end() ? std::vector<std::string>{} : found->second;
}

Result<ParsedOptions> parse_options(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs)
{
    ParsedOptions parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            parsed.positional.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        const OptionSpec* known = nullptr;
        for (const OptionSpec& candidate : specs)
            if (candidate.name == name)
                known = &candidate;
        if (known == nullptr) {
            std::vector<std::string> spelled;
            for (const OptionSpec& candidate : specs)
                spelled.push_back("--" + candidate.name);
            const std::vector<std::string_view> names(spelled.begin(), spelled.end());
            return Error{"unknown option '" + arg + "'" + did_you_mean(arg, names)};
        }
        if (!known->repeatable && parsed.has(name))
            return Error{"option '" + arg + "' given twice"};
        if (known->takes_value) {
            if (i + 1 >= args.size())
                return Error{"option '" + arg + "' needs a value"};
            parsed.values[name].push_back(args[++i]);
        } else {
            parsed.values[name].push_back("");
        }
    }
    return parsed;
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
    if (!parse_number(text, seconds) || !(seconds >= 0.0) || std::llround(std::min(seconds, last + 1.0) * frames_per_second) > max_frame)
        return Error{what + " '" + text + "' is not a number of seconds from 0 to " + std::to_string(static_cast<int64_t>(last)) +
                     " (frame " + std::to_string(max_frame) + ", the last a run may reach)"};
    return std::llround(seconds * frames_per_second);
}

Result<double> parse_scale(const std::string& text, const std::string& what, double high)
{
    double scale = 0.0;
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
    return given.find_first_of("/\\") != std::string::npos ||
           (given.size() > 4 && given.compare(given.size() - 4, 4, ".gau") == 0);
}

} // namespace

std::string module_file_argument(const std::string& given)
{
    if (is_module_path(given) || given.empty())
        return given;
    return (std::filesystem::path(executable_dir()) / (given + ".gau")).string();
}

std::string gauge_not_module_hint(const std::string& given)
{
    if (is_module_path(given) || given.empty())
        return {};
    const std::filesystem::path folder = executable_dir();
    std::error_code error;
    if (std::filesystem::exists(folder / (given + ".gau"), error))
        return {};
    std::vector<std::filesystem::path> modules;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".gau")
            modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    for (const std::filesystem::path& file : modules) {
        PanelHost host;
        auto module = host.load_module(file);
        if (module && module.value()->gauge(given) != nullptr)
            return given + " is a gauge of module " + file.stem().string() + " (give the module: " +
                   file.stem().string() + ")";
    }
    return {};
}
