/*
 * Gives the running program's folder from its module path, or "." when the call fails or the path
 * fills MAX_PATH.
 */
#include <windows.h>

#include <filesystem>

#include "command_line.h"

std::string executable_dir()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return ".";
    return std::filesystem::path(path).parent_path().string();
}
