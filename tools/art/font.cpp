#include "font.h"

#include <utility>

Result<Font> load_font(const FontRequest& request)
{
    auto file = find_font_file(request);
    if (!file)
        return file.error();
    return Font::load(file.value());
}

Result<DialFonts> load_dial_fonts()
{
    Result<Font> bold = load_font(dejavu_sans_bold);
    if (!bold.ok())
        return bold.error();
    Result<Font> condensed_bold = load_font(dejavu_sans_condensed_bold);
    if (!condensed_bold.ok())
        return condensed_bold.error();
    return DialFonts{std::move(bold.value()), std::move(condensed_bold.value())};
}
