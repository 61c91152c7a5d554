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

}  // namespace studio
