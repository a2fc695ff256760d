// Fuzzing the scenario reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input_limits.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto scenario = parse_scenario(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt");
    // Whatever it reads stays within the frame bound.
    if (scenario && scenario->last_frame() > max_frame)
        __builtin_trap();
    return 0;
}
