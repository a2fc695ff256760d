// Running a command in a test and capturing what it printed.
#pragma once

#include <string>

struct CommandOutput {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs `command` through the shell; standard error goes to a file beside the test.
CommandOutput run_command(const std::string& command);

// How a test starts a Windows program under Wine: the shell words that set the test
// run's Wine environment and name Wine's loader (the build's WINE_COMMAND), and the
// file that names the run's Xvfb display (WINE_DISPLAY_FILE), which the wine_session
// fixture writes.
struct WineSession {
    std::string command;
    std::string display_file;
};

// Runs `program` (a path on this machine) with `arguments` (shell words, quoted) under
// Wine, as run_command does. Without the display file it runs nothing and says why in
// `err`.
CommandOutput run_under_wine(const WineSession& wine, const std::string& program, const std::string& arguments);
// What a run under Wine that failed said, and where Wine itself could not start a
// program, that it could not and what to look at.
std::string wine_failure(const CommandOutput& output);

// Quotes a word for the shell.
std::string shell_quote(const std::string& word);
