// The Windows side of every Wine test: one panelhost batch that panelhost.exe runs in a
// single Wine start (wine_batch_test.cpp, the wine_batch fixture), and whose outputs
// the comparisons read (wine_trace_test.cpp). Both build the list the same way, here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A module the trace comparison runs: its name and the folders of its two builds.
struct ModuleCase {
    std::string name;
    std::string native_dir;
    std::string win32_dir;
};
std::vector<ModuleCase> module_cases();

// The trace arguments for a module: every gauge its native build has, the first once
// more (two placements share its records), its scenario, and dir_gyro_offset named.
// Empty where the native inspect fails, with the reason in `error`.
std::vector<std::string> trace_words(const ModuleCase& module, std::string& error);

// A copy of the Windows test module whose bitmap 100 claims resource data outside the
// image: what the Windows reader must refuse.
struct DamagedResource {
    std::string name;
    uint32_t offset;
    uint32_t size;
    uint32_t image_size;
    std::filesystem::path path;
};
std::vector<DamagedResource> damaged_resources();
// Writes the damaged copies; false where the test module cannot be read.
bool write_damaged_resources();

// Where the batch and its outputs live.
std::filesystem::path wine_batch_dir();
std::filesystem::path wine_batch_file();
// The output file of the trace of a module, of the Windows test module's description,
// and of a damaged copy's description.
std::filesystem::path trace_output(const ModuleCase& module);
std::filesystem::path test_module_output();
std::filesystem::path damaged_output(const DamagedResource& damaged);

// The batch file's lines for all of them, with the Windows build's paths.
std::string wine_batch_text(std::string& error);

// What panelhost.exe printed to `output` (without carriage returns) and its .err file.
std::string windows_output(const std::filesystem::path& output);
std::string windows_errors(const std::filesystem::path& output);
// The exit status the batch reported for `output`, or -1 where it reported none.
int windows_exit_status(const std::filesystem::path& output);

// Words quoted for the shell, and for a batch file.
std::string shell_words(const std::vector<std::string>& words);
std::string batch_words(const std::vector<std::string>& words);
