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

// Runs `command`, which starts Wine, as run_command does. Where qemu runs Wine's 32-bit
// half, a start now and then finds the page Wine needs at 0x7ffe0000 taken ("failed
// to map the shared user data") before any of our code runs: such a start is tried
// again, a few times, and any other outcome is returned as it is.
CommandOutput run_wine_command(const std::string& command);
// Whether that run still found no room for Wine: then Wine cannot start on this machine
// at all, and a test of the Windows build has nothing to compare.
bool wine_could_not_start(const CommandOutput& output);

// Quotes a word for the shell.
std::string shell_quote(const std::string& word);
