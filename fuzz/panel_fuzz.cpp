// Fuzzing the panel file reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "panel_config.h"

// Checks only that parsing any bytes returns without crashing; the result is discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)parse_panel_config(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.ini", "modules");
    return 0;
}
