/*
 * Runs shell commands for tests through popen. Standard output is read from the pipe. Standard
 * error goes to a file in TEST_WORK_DIR, which is read and removed once the command ends. Wine
 * runs build on this by adding the display from the session's file, and failures are turned into a
 * message with a hint.
 */
#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

// Wraps the word in single quotes and writes each single quote inside it as '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s'.
std::string shell_quote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CommandOutput run_command(const std::string& command)
{
    CommandOutput result;
    std::filesystem::create_directories(TEST_WORK_DIR);
    // The process id in the name keeps test processes running side by side from sharing a file.
    const std::string err_file = std::string(TEST_WORK_DIR) + "/stderr-" + std::to_string(getpid()) + ".txt";
    // If the shell cannot start, the result keeps exit code -1 and empty output.
    FILE* pipe = popen((command + " 2>" + shell_quote(err_file)).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int status = pclose(pipe);
    // A command ended by a signal, or otherwise not exiting normally, reports -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_file);
    std::ostringstream text;
    text << err.rdbuf();
    result.err = text.str();
    std::filesystem::remove(err_file);
    return result;
}

CommandOutput run_under_wine(const WineSession& wine, const std::string& program, const std::string& arguments)
{
    std::ifstream display_file(wine.display_file);
    std::string display;
    // Only the file's first line is used; a missing file or an empty line stops the run before
    // Wine starts.
    if (!std::getline(display_file, display) || display.empty()) {
        CommandOutput missing;
        missing.err = "no Xvfb display for Wine in " + wine.display_file + ": the wine_session test sets it up";
        return missing;
    }
    // The display and program are quoted here, but `arguments` is passed as given, so the caller
    // quotes its words.
    return run_command("env DISPLAY=" + shell_quote(display) + " " + wine.command + " " + shell_quote(program) + " " +
                       arguments);
}

std::string wine_failure(const CommandOutput& output)
{
    std::string text = "exit status " + std::to_string(output.exit_code) + "\n" + output.err;
    // The hint is added only when standard error contains this exact message.
    if (output.err.find("failed to map the shared user data") != std::string::npos)
        text += "\nWine could not start a 32-bit program: where qemu runs them, it needs qemu-user 8.1 or later "
                "(tools/install-deps.sh check installs it) and QEMU_RESERVED_VA in the test's environment";
    return text;
}
