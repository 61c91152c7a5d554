#pragma once
// Per-user protection of small secrets (service keys, the sign-in record, the
// chat-link secret): AES-256-GCM under a random 32-byte master key that only
// this user can read, kept outside the data folder in
// $XDG_DATA_HOME/Dravik/clave (else ~/.local/share/Dravik/clave; file 0600,
// folder 0700). The fixed entropy label is the additional authenticated data,
// so data protected under another label, user or machine does not open.
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

// The label shared by the three programs and every protected secret.
inline constexpr std::string_view kEntropyLabel = "Rudarud/cred-lock/w7x";

// The protected form of data (the master key is created on first use), or an
// error whose text starts with "CryptProtectData: ".
Result<std::string> protect(std::string_view data);
// The data of a protected form, or an error whose text starts with
// "CryptUnprotectData: " (no master key, damaged data, another user's key).
Result<std::string> unprotect(std::string_view blob);

// Where this user's master key is kept.
Result<std::string> masterKeyPath();

}  // namespace studio
