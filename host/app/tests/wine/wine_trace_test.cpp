// The Windows host under Wine, driving the Windows modules, traces exactly what
// the native host traces driving the native modules: every value, flag, text, key
// event and named variable. Needle angles come from each platform's math library
// and may differ in the last bits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "json_value.h"
#include "run_command.h"

namespace {

struct ModuleCase {
    std::string name;
    std::string native_dir;
    std::string win32_dir;
};

void PrintTo(const ModuleCase& module, std::ostream* out)
{
    *out << module.name;
}

std::vector<ModuleCase> module_cases()
{
    std::vector<ModuleCase> cases = {{"testpair", TEST_MODULE_DIR, WIN32_TEST_MODULE_DIR}};
    std::istringstream shipped(SHIPPED_MODULES);
    for (std::string name; std::getline(shipped, name, ',');)
        if (!name.empty())
            cases.push_back({name, NATIVE_DIST_DIR, WIN32_DIST_DIR});
    return cases;
}

constexpr double angle_tolerance = 1e-9;

const WineSession wine = {WINE_COMMAND, WINE_DISPLAY_FILE};

// Compares two traced values; `path` names the place in errors.
void expect_same(const JsonValue& native, const JsonValue& windows, const std::string& path, const std::string& key)
{
    ASSERT_EQ(native.type, windows.type) << path;
    switch (native.type) {
    case JsonValue::Type::Number:
        if (key == "angle")
            EXPECT_NEAR(native.number, windows.number, angle_tolerance) << path;
        else
            EXPECT_EQ(native.text, windows.text) << path;
        break;
    case JsonValue::Type::String:
    case JsonValue::Type::Bool:
        EXPECT_EQ(native.text, windows.text) << path;
        EXPECT_EQ(native.boolean, windows.boolean) << path;
        break;
    case JsonValue::Type::Array:
        ASSERT_EQ(native.items.size(), windows.items.size()) << path;
        for (size_t i = 0; i < native.items.size(); ++i)
            expect_same(native.items[i], windows.items[i], path + "[" + std::to_string(i) + "]", "");
        break;
    case JsonValue::Type::Object:
        ASSERT_EQ(native.keys(), windows.keys()) << path;
        for (const auto& [name, value] : native.members)
            expect_same(value, windows[name], path + "." + name, name);
        break;
    case JsonValue::Type::Null:
        break;
    }
}

class WineTrace : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(WineTrace, MatchesTheNativeTrace)
{
    const ModuleCase& module = GetParam();
    const std::string native_host = shell_quote(PANELHOST);

    const CommandOutput inspected = run_command(native_host + " inspect --json " + shell_quote(module.native_dir + "/" + module.name + ".gau"));
    ASSERT_EQ(inspected.exit_code, 0) << inspected.err;
    bool ok = false;
    const JsonValue description = JsonReader::parse(inspected.out, ok);
    ASSERT_TRUE(ok);
    std::string args = "trace --named dir_gyro_offset";
    for (const JsonValue& gauge : description["gauges"].items)
        args += " --gauge " + shell_quote(module.name + "!" + gauge["name"].text);
    // The first gauge once more: two placements share its records, each with its own text.
    args += " --gauge " + shell_quote(module.name + "!" + description["gauges"][0]["name"].text);
    std::string scenario = std::string(SCENARIO_DIR) + "/" + module.name + ".txt";
    if (!std::filesystem::exists(scenario))
        scenario = std::string(SCENARIO_DIR) + "/generic.txt";
    args += " --scenario " + shell_quote(scenario);

    const CommandOutput native = run_command(native_host + " " + args + " --modules " + shell_quote(module.native_dir));
    ASSERT_EQ(native.exit_code, 0) << native.err;
    const CommandOutput windows = run_under_wine(wine, std::string(WIN32_DIST_DIR) + "/panelhost.exe",
                                                 args + " --modules " + shell_quote(module.win32_dir));
    ASSERT_EQ(windows.exit_code, 0) << wine_failure(windows);

    bool native_ok = false;
    bool windows_ok = false;
    const auto native_lines = json_lines(native.out, native_ok);
    const auto windows_lines = json_lines(windows.out, windows_ok);
    ASSERT_TRUE(native_ok);
    ASSERT_TRUE(windows_ok) << windows.out.substr(0, 400);
    ASSERT_GT(native_lines.size(), 60u);
    ASSERT_EQ(native_lines.size(), windows_lines.size());
    for (size_t i = 0; i < native_lines.size(); ++i)
        expect_same(native_lines[i], windows_lines[i], "line " + std::to_string(i + 1), "");
}

INSTANTIATE_TEST_SUITE_P(Modules, WineTrace, ::testing::ValuesIn(module_cases()),
                         [](const ::testing::TestParamInfo<ModuleCase>& param_info) { return param_info.param.name; });

} // namespace
