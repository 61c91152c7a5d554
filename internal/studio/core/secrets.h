#pragma once
// Service keys and other small secrets as stored in the studio's files: the
// per-user protected form (platform/protect.h) in standard Base64.
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

// Base64 of the protected, trimmed secret; "" for an empty or blank one.
Result<std::string> encryptKey(std::string_view secret);
// The secret of a stored text; "" when it is empty, not Base64 or does not
// unprotect (another user's or machine's key, or damaged). Never fails.
std::string decryptKey(std::string_view stored);
// A key for display: its first 5 and last 4 bytes around four bullets, only
// the bullets for a key of 10 bytes or less, "" for an empty key.
std::string maskKey(std::string_view key);

}  // namespace studio
