#pragma once
// Build-time settings: the edition word and the version.
#include <string_view>

namespace studio {

// Empty for the default edition; "piloto", "dimensional" or "ravidor" otherwise.
inline constexpr std::string_view kEdition = TOLVANE_EDITION;
inline constexpr std::string_view kVersion = "6.2.0";

}  // namespace studio
