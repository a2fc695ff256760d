// The secret that admits a browser to the served panel: random, kept per user so that
// every serve (and a restarted one) takes the same links, and compared in constant
// time, so that neither a guess nor the time an answer takes tells anything of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

// 128 random bits from the kernel as 32 lowercase hex digits.
Result<std::string> make_access_token();

// Whether `given` is `token`, taking the same time whatever the two hold.
bool token_matches(std::string_view given, std::string_view token);

// The user's folder for panelhost's settings: $XDG_CONFIG_HOME/panelhost, else
// ~/.config/panelhost; none where neither names an absolute folder.
std::optional<std::filesystem::path> settings_folder();

// The token kept in `folder` (its file access-token), made and kept there first where
// there is none yet or `renew` asks for a new one. The folder must be this user's and
// writable by no one else, the file a regular one of this user's that no one else can
// read; neither is followed through a link. A new token is written to a fresh file of
// mode 0600 beside it and renamed into place.
Result<std::string> kept_access_token(const std::filesystem::path& folder, bool renew);
