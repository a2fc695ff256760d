#include "font.h"

#include <utility>

Result<DialFonts> load_dial_fonts()
{
    Result<Font> bold = Font::load(dejavu_sans_bold);
    if (!bold.ok())
        return bold.error();
    Result<Font> condensed_bold = Font::load(dejavu_sans_condensed_bold);
    if (!condensed_bold.ok())
        return condensed_bold.error();
    return DialFonts{std::move(bold.value()), std::move(condensed_bold.value())};
}
