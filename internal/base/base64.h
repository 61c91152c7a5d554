#pragma once
// Standard Base64 (RFC 4648 alphabet with "=" padding), as Go's StdEncoding.
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

std::string base64Encode(std::string_view data);
// Padding required and no characters outside the alphabet; line breaks are
// skipped and unused trailing bits ignored, as Go's StdEncoding does.
Result<std::string> base64Decode(std::string_view text);
// The URL-safe alphabet ("-" and "_") without padding, as Go's RawURLEncoding:
// a text that travels in addresses as it is.
std::string base64URLEncode(std::string_view data);

}  // namespace studio
