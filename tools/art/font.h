// The fonts the painters letter their dials with.
#pragma once

#include "font_files.h"
#include "result.h"
#include "typeface.h"

// The faces of the Debian package fonts-dejavu-core that the dial lettering uses.
inline const FontRequest dejavu_sans_bold = {.family = "DejaVu Sans", .bold = true, .package = "fonts-dejavu-core"};
inline const FontRequest dejavu_sans_condensed_bold = {
    .family = "DejaVu Sans", .bold = true, .condensed = true, .package = "fonts-dejavu-core"};

// The font fontconfig finds for the request, loaded.
Result<Font> load_font(const FontRequest& request);

// The two faces a dial's lettering uses: numerals in bold, legends in condensed bold.
struct DialFonts {
    Font bold;
    Font condensed_bold;
};

Result<DialFonts> load_dial_fonts();
