// The fonts the painters letter their dials with.
#pragma once

#include "result.h"
#include "typeface.h"

// Font files of Debian packages the painters use.
inline constexpr const char* dejavu_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* dejavu_sans_condensed_bold =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
inline constexpr const char* liberation_sans_bold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
inline constexpr const char* liberation_sans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// The two faces a dial's lettering uses: numerals in bold, legends in condensed bold.
struct DialFonts {
    Font bold;
    Font condensed_bold;
};

Result<DialFonts> load_dial_fonts();
