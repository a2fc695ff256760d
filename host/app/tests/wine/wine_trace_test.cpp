// The Windows host under Wine, driving the Windows modules, traces exactly what
// the native host traces driving the native modules: every value, flag, text, key
// event and named variable. Needle angles come from each platform's math library
// and may differ in the last bits. And the Windows build reads the Windows test
// module as the native build reads the native one, and refuses damaged resources.
// The Windows side ran beforehand, in one Wine start (wine_batch_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "json_value.h"
#include "run_command.h"
#include "wine_cases.h"

// The module's name in the test's name and messages.
void PrintTo(const ModuleCase& module, std::ostream* out)
{
    *out << module.name;
}

namespace {

constexpr double angle_tolerance = 1e-9;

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
    std::string error;
    const std::vector<std::string> words = trace_words(module, error);
    ASSERT_FALSE(words.empty()) << error;
    const CommandOutput native =
        run_command(shell_quote(PANELHOST) + " " + shell_words(words) + " --modules " + shell_quote(module.native_dir));
    ASSERT_EQ(native.exit_code, 0) << native.err;
    const std::filesystem::path output = trace_output(module);
    ASSERT_EQ(windows_exit_status(output), 0) << windows_errors(output);

    bool native_ok = false;
    bool windows_ok = false;
    const auto native_lines = json_lines(native.out, native_ok);
    const std::string windows = windows_output(output);
    const auto windows_lines = json_lines(windows, windows_ok);
    ASSERT_TRUE(native_ok);
    ASSERT_TRUE(windows_ok) << windows.substr(0, 400);
    ASSERT_GT(native_lines.size(), 60u);
    ASSERT_EQ(native_lines.size(), windows_lines.size());
    for (size_t i = 0; i < native_lines.size(); ++i)
        expect_same(native_lines[i], windows_lines[i], "line " + std::to_string(i + 1), "");
}

INSTANTIATE_TEST_SUITE_P(Modules, WineTrace, ::testing::ValuesIn(module_cases()),
                         [](const ::testing::TestParamInfo<ModuleCase>& param_info) { return param_info.param.name; });

// The Windows build describes the Windows test module, its records and bitmaps, as the
// native build describes the native one.
TEST(Win32ModuleFile, DescribesTheWindowsTestModuleAsTheNativeOne)
{
    const CommandOutput native =
        run_command(shell_quote(PANELHOST) + " inspect --json " + shell_quote(std::string(TEST_MODULE_DIR) + "/testpair.gau"));
    ASSERT_EQ(native.exit_code, 0) << native.err;
    ASSERT_EQ(windows_exit_status(test_module_output()), 0) << windows_errors(test_module_output());
    EXPECT_EQ(windows_output(test_module_output()), native.out);
    EXPECT_NE(native.out.find("\"bitmaps\":[{\"id\":100,\"width\":8,\"height\":6,\"bpp\":24},"
                              "{\"id\":101,\"width\":5,\"height\":3,\"bpp\":8}]"),
              std::string::npos)
        << native.out;
}

// A resource whose place or size in the file points outside the loaded image is
// refused by the Windows reader, which would otherwise read past the module.
TEST(Win32ModuleFile, RefusesBitmapResourcesOutsideTheImage)
{
    const std::vector<DamagedResource> cases = damaged_resources();
    ASSERT_EQ(cases.size(), 3u);
    for (const DamagedResource& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        const std::filesystem::path output = damaged_output(damaged);
        EXPECT_EQ(windows_exit_status(output), 1);
        EXPECT_EQ(windows_errors(output),
                  "panelhost: Z:" + damaged.path.string() + ": bitmap 100: resource data of " +
                      std::to_string(damaged.size) + " bytes at offset " + std::to_string(damaged.offset) +
                      " lies outside the module's " + std::to_string(damaged.image_size) + "-byte image\n");
        EXPECT_EQ(windows_output(output), "");
    }
}

} // namespace
