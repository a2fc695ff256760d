#include "printable.h"

#include <cstdio>

std::string printable(std::string_view text)
{
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        size_t length = byte < 0x80 ? 1 : (byte & 0xe0) == 0xc0 ? 2 : (byte & 0xf0) == 0xe0 ? 3 : (byte & 0xf8) == 0xf0 ? 4 : 0;
        bool valid = length != 0 && at + length <= text.size();
        for (size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(text[at + i]) & 0xc0) == 0x80;
        // C1 controls (U+0080..U+009F) act on some terminals as escape sequences do.
        const bool control = byte < 0x20 || byte == 0x7f ||
                             (byte == 0xc2 && valid && static_cast<unsigned char>(text[at + 1]) < 0xa0);
        if (!valid || control) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
            ++at;
            continue;
        }
        shown.append(text.substr(at, length));
        at += length;
    }
    return shown;
}
