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

// Quotes a word for the shell.
std::string shell_quote(const std::string& word);
