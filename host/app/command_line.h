// Reading a command's options: `--name value` pairs and flags, in any order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

struct OptionSpec {
    std::string name;      // without the leading dashes
    bool takes_value;
    bool repeatable;
};

struct ParsedOptions {
    std::map<std::string, std::vector<std::string>> values; // flags hold one empty value
    std::vector<std::string> positional;

    bool has(const std::string& name) const { return values.count(name) != 0; }
    std::optional<std::string> get(const std::string& name) const;
    std::vector<std::string> all(const std::string& name) const;
};

// Unknown options, a missing value and a repeated single option are errors naming it.
Result<ParsedOptions> parse_options(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// An option's whole number within [low, high]; `what` names the option in the error.
Result<int64_t> parse_whole(const std::string& text, const std::string& what, int64_t low, int64_t high);

// A time in seconds from 0 as the frame it falls on (18 frames a second, rounded),
// up to the last frame a run may reach; `what` names the option in the error.
Result<int64_t> parse_seconds_as_frame(const std::string& text, const std::string& what);

// A picture scale from min_picture_scale to `high`; `what` names the option.
inline constexpr double min_picture_scale = 0.01;
Result<double> parse_scale(const std::string& text, const std::string& what, double high);

// The folder of the running program (module files are looked for there by default).
std::string executable_dir();

// A module given on the command line: a file path as it stands, or a bare module name
// ("vsind") as the file of that name beside panelhost, as trace and panel files take it.
std::string module_file_argument(const std::string& given);

// For a bare name that names no module file beside panelhost but a gauge in one of
// them: "vsi is a gauge of module vsind". Empty otherwise.
std::string gauge_not_module_hint(const std::string& given);
