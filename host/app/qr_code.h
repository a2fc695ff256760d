// The served page's address as a QR code, so that a tablet scans it instead of typing
// it: in the terminal and as a PNG. libqrencode makes the code; panelhost loads it when
// it first makes one, as the window loads SDL, so that no other command maps it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

// The file the loader looks for, by its soname, and the Debian package that installs it.
inline constexpr const char qrencode_library_file[] = "libqrencode.so.4";
inline constexpr const char qrencode_library_package[] = "libqrencode4";

// Modules a side left light around the code, as readers expect.
inline constexpr int qr_quiet_zone = 4;

struct QrCode {
    int size = 0;              // modules a side
    std::vector<uint8_t> dark; // row by row, 1 for a dark module
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < size && y < size && dark[static_cast<size_t>(y * size + x)] != 0; }
};

// The text (8-bit bytes, error correction level M) as a QR code.
Result<QrCode> make_qr_code(std::string_view text);

// The code for a terminal, quiet zone included: two rows of modules a line, drawn
// with half blocks in black on white, whatever the terminal's own colours.
std::string qr_code_text(const QrCode& code);

// The code as a PNG, `pixels` a module, quiet zone included, written as every picture
// is (a temporary file beside it, then renamed; never through a link).
Status write_qr_code_png(const QrCode& code, const std::filesystem::path& path, int pixels = 8);
