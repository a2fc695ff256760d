// Checking a Linux module file's ELF headers before the system's loader maps it: the
// loader trusts them, and a truncated or damaged file makes it fault inside the
// mapping (SIGBUS, SIGSEGV) before the host could say what is wrong.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "result.h"

// Checks the file header of a little-endian 64-bit shared object, its program header
// table, every loadable segment against the file (its file bytes lie inside the file
// and do not exceed its memory size) and the dynamic segment against the loadable
// ones. `what` names the file in errors.
Status check_elf_module(std::span<const uint8_t> file, const std::string& what);
