// A module's compiled resources read from its bytes: the ELF section a Linux module
// carries them in, and the .res stream (windres output) inside that section.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

// The section of a Linux module that holds its .res stream.
inline constexpr std::string_view gauge_resource_section = ".gauge_res";

// Resource type of a Windows bitmap (RT_BITMAP).
inline constexpr uint16_t resource_type_bitmap = 2;

// A resource type or name: an ordinal (stored as 0xFFFF and the id) or a UTF-16 string.
struct ResourceName {
    std::optional<uint16_t> ordinal; // set for an ordinal
    std::u16string text;             // set for a string
};

// One resource of a .res stream. `data` points into the stream it was parsed from.
struct ResourceEntry {
    ResourceName type;
    ResourceName name;
    uint16_t language = 0;
    std::span<const uint8_t> data;
};

// The contents of the section called `section` of a little-endian ELF64 file, or
// nothing when the file has no such section. `what` names the file in errors.
Result<std::optional<std::span<const uint8_t>>> find_elf_section(
    std::span<const uint8_t> file, std::string_view section, const std::string& what);

// The entries of a .res stream after its opening empty entry, in stream order.
Result<std::vector<ResourceEntry>> parse_res(std::span<const uint8_t> res, const std::string& what);

// The bitmap resources named by an ordinal, by id. Where an id appears in several
// languages the first one in the stream is kept.
std::map<int32_t, std::span<const uint8_t>> bitmap_resources(const std::vector<ResourceEntry>& entries);
