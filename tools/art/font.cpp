/*
 * Finds each requested face's file through fontconfig and loads it; the first failure is returned
 * at once.
 */
#include "font.h"

#include <utility>

Result<Font> load_font(const FontRequest& request)
{
    return Font::load(TRY(find_font_file(request)));
}

Result<DialFonts> load_dial_fonts()
{
    Font bold = TRY(load_font(dejavu_sans_bold));
    Font condensed_bold = TRY(load_font(dejavu_sans_condensed_bold));
    return DialFonts{std::move(bold), std::move(condensed_bold)};
}
