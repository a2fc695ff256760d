/*
 * Finds the running program's folder by reading /proc/self/exe, falling back to the current
 * folder.
 */
#include <filesystem>
#include <system_error>

#include "command_line.h"

std::string executable_dir()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}
