// Fuzzing what the host reads from a Linux module file before and besides the system's
// loader: the header and segment check, and the resource section with its .res stream.
#include <cstddef>
#include <cstdint>

#include "elf_module.h"
#include "resource_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> file(data, size);
    (void)check_elf_module(file, "fuzz.gau");
    auto section = find_elf_section(file, gauge_resource_section, "fuzz.gau");
    if (section && *section)
        (void)parse_res(**section, "fuzz.gau .gauge_res");
    return 0;
}
