#include "access_token.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/random.h>

Result<std::string> make_access_token()
{
    uint8_t bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error{std::string("no random bytes for the access token: ") + std::strerror(errno)};
        }
        filled += static_cast<size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (uint8_t byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

bool token_matches(std::string_view given, std::string_view token)
{
    // Every byte of the token is looked at whatever the given text holds; only the
    // token's length (which is public) shapes the loop.
    uint8_t difference = given.size() == token.size() ? 0 : 1;
    for (size_t i = 0; i < token.size(); ++i) {
        const uint8_t other = i < given.size() ? static_cast<uint8_t>(given[i]) : 0;
        difference |= static_cast<uint8_t>(other ^ static_cast<uint8_t>(token[i]));
    }
    return difference == 0;
}
