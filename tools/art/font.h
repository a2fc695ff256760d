// The fonts the painters letter their dials with.
#pragma once

#include "result.h"
#include "typeface.h"

// Font files of the Debian package fonts-dejavu-core that the dial lettering uses.
inline constexpr const char* dejavu_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* dejavu_sans_condensed_bold =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";

// The two faces a dial's lettering uses: numerals in bold, legends in condensed bold.
struct DialFonts {
    Font bold;
    Font condensed_bold;
};

Result<DialFonts> load_dial_fonts();
