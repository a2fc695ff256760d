#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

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
    const std::string err_file = std::string(TEST_WORK_DIR) + "/stderr-" + std::to_string(getpid()) + ".txt";
    FILE* pipe = popen((command + " 2>" + shell_quote(err_file)).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_file);
    std::ostringstream text;
    text << err.rdbuf();
    result.err = text.str();
    std::filesystem::remove(err_file);
    return result;
}

CommandOutput run_wine_command(const std::string& command)
{
    constexpr int tries = 3;
    CommandOutput result;
    for (int attempt = 0; attempt < tries; ++attempt) {
        result = run_command(command);
        if (!wine_could_not_start(result))
            break;
    }
    return result;
}

bool wine_could_not_start(const CommandOutput& output)
{
    return output.exit_code != 0 && output.err.find("failed to map the shared user data") != std::string::npos;
}
