// Checks on built module files that every module's tests share: what both builds
// export, that they carry the same resources and version, and that the bitmaps are
// the painted files. They read the files with each platform's own binutils.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Runs a command and gives its standard output; a command that fails fails the test.
std::string run_tool(const std::string& command);

std::vector<uint8_t> read_file(const std::filesystem::path& file);

// The dynamic symbols a Linux module defines.
std::set<std::string> elf_exports(const std::string& module);
// The names in a Windows module's export table.
std::set<std::string> pe_exports(const std::string& module);

struct ExpectedBitmap {
    int32_t id;
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
};

struct ShippedModule {
    std::string native;         // dist/native/<module>.gau
    std::string windows;        // dist/win32/<module>.gau
    std::string art_dir;        // where the painted <id>.bmp files are
    std::string description;    // the version resource's FileDescription
    std::string version_text;   // its FileVersion text
    std::string version_numbers; // its FILEVERSION as windres prints it, "1, 0, 0, 0"
    std::vector<ExpectedBitmap> bitmaps;
};

// Both builds export exactly Linkage and ImportTable; the Windows one is a PE32 DLL
// that imports no compiler runtime.
void expect_exactly_the_two_exports(const ShippedModule& module);
// Both builds carry the same resources, with the module's version resource.
void expect_same_resources_and_version(const ShippedModule& module);
// Both builds carry exactly the expected bitmaps, each the painted file's contents.
void expect_the_painted_bitmaps(const ShippedModule& module);
