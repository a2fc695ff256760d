// Reading the files users name (panel files, scenarios, module files): regular files
// only, within a size bound, so that a device, a FIFO or a folder named by mistake is
// refused at once instead of read until memory runs out or taken as empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

// Why `path` is no regular file ("no such file", "it is a folder", "it is a FIFO",
// ...), or nothing when it is one.
std::optional<std::string> not_a_regular_file(const std::filesystem::path& path);

// The whole file. `kind` names what it should be in errors ("scenario", "panel file");
// a file over `max_size` bytes is refused with a message that says the bound.
Result<std::vector<uint8_t>> read_input_file(const std::filesystem::path& path, std::string_view kind,
                                             uint64_t max_size);

// The text after a UTF-8 byte-order mark, which Windows editors put at the start.
std::string_view without_byte_order_mark(std::string_view text);
