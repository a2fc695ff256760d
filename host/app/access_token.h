// The secret that admits a browser to the served panel: random, compared in constant
// time, so that neither a guess nor the time an answer takes tells anything of it.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

// 128 random bits from the kernel as 32 lowercase hex digits.
Result<std::string> make_access_token();

// Whether `given` is `token`, taking the same time whatever the two hold.
bool token_matches(std::string_view given, std::string_view token);
