// Every command the README shows runs as written from the checkout: each indented
// line that starts a panelhost command, run from the project's folder, exits 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

struct ReadmeCommand {
    int line;
    std::string text;
};

bool starts_with(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Indented (code) lines that run panelhost, one of the project's tools, or a pipe into
// one, without their trailing comments; a line ending in '|' or '&' goes on with the
// next one.
std::vector<ReadmeCommand> readme_commands()
{
    std::ifstream readme(README_FILE);
    std::vector<std::string> lines;
    for (std::string line; std::getline(readme, line);)
        lines.push_back(line);
    auto code = [&](size_t at) {
        std::string text = lines[at].substr(lines[at].find_first_not_of(' '));
        if (const auto comment = text.find("  #"); comment != std::string::npos)
            text = text.substr(0, comment);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    };
    std::vector<ReadmeCommand> commands;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!starts_with(lines[i], "    ") || lines[i].find_first_not_of(' ') == std::string::npos)
            continue;
        std::string text = code(i);
        if (!starts_with(text, "dist/native/panelhost ") && !starts_with(text, "panelhost ") &&
            !starts_with(text, "python3 tools/") && !starts_with(text, "printf ") && !starts_with(text, "echo "))
            continue;
        const int first = static_cast<int>(i) + 1;
        while (!text.empty() && (text.back() == '|' || text.back() == '&') && i + 1 < lines.size())
            text += (text.back() == '&' ? "\n" : " ") + code(++i);
        commands.push_back({first, text});
    }
    return commands;
}

TEST(Readme, EveryCommandItShowsRunsAsWritten)
{
    const std::vector<ReadmeCommand> commands = readme_commands();
    ASSERT_GE(commands.size(), 5u) << "the README shows no commands to run";
    // The examples write their pictures into out/, which `make demo` makes.
    std::filesystem::create_directories(std::filesystem::path(SOURCE_DIR) / "out");
    for (const ReadmeCommand& command : commands) {
        SCOPED_TRACE("README.md:" + std::to_string(command.line) + ": " + command.text);
        // A bare "panelhost" would run whatever the shell finds, or nothing.
        EXPECT_NE(command.text.rfind("panelhost ", 0), 0u) << "give panelhost's path: dist/native/panelhost";
        // Windows need a display, a virtual one here, and run until closed: a window
        // still running after a few seconds has started as it should.
        // A server runs until stopped too.
        const bool window = command.text.find(" window ") != std::string::npos;
        const size_t serve = command.text.find(" serve ");
        const bool serving = serve != std::string::npos;
        // A server on the default port fails where another program holds that port:
        // here it takes a free one, which it prints, unless the example names its own.
        std::string text = command.text;
        const bool free_port = serving && text.find("--listen") == std::string::npos;
        if (free_port)
            text.insert(serve + std::string(" serve").size(), " --listen 127.0.0.1:0");
        const std::string run = "cd " + shell_quote(SOURCE_DIR) + " && timeout " +
                                (window ? "10 xvfb-run -a " : serving ? "10 " : "120 ") + "bash -c " +
                                shell_quote(text) + " > /dev/null < /dev/null";
        const CommandOutput output = run_command(run);
        if (window || serving) {
            EXPECT_TRUE(output.exit_code == 0 || output.exit_code == 124) << output.exit_code << " " << output.err;
            if (free_port) {
                EXPECT_NE(output.err.find(" at http://127.0.0.1:"), std::string::npos) << output.err;
            }
        } else {
            EXPECT_EQ(output.exit_code, 0) << output.err;
        }
    }
}

} // namespace
