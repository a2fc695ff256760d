// Fuzzing the FlightGear map reader: any text is a map or an error naming its line; a
// map converts any line of values to finite token values and writes its protocol.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "flightgear_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto map = FlightGearMap::parse(text, "fuzz.map");
    if (!map) {
        if (map.error().message.rfind("fuzz.map", 0) != 0)
            __builtin_trap();
        return 0;
    }
    // Values from the input's own bytes, huge and tiny alike.
    std::vector<double> values;
    for (size_t i = 0; i < map->fields().size(); ++i) {
        const uint8_t byte = size > 0 ? data[i % size] : 0;
        values.push_back((byte % 2 == 0 ? 1.0 : -1.0) * std::ldexp(1.0 + byte, (byte % 64) * 17 - 500));
    }
    for (const TokenSetting& setting : map->settings(values))
        if (!std::isfinite(setting.value))
            __builtin_trap();
    const std::string xml = map->protocol_xml();
    if (xml.find("<!--", 10) != xml.rfind("<!--"))
        __builtin_trap(); // nothing the map holds opens a comment of its own
    std::vector<double> sources(map->inputs().size(), 1e300);
    const std::string line = map->input_line(sources);
    if (line.empty() || line.back() != '\n' || line.find("nan") != std::string::npos ||
        line.find("inf") != std::string::npos)
        __builtin_trap();
    return 0;
}
