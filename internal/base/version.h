#pragma once
// Build-time settings: the version (the edition: base/edition.h).
#include <string_view>

namespace studio {

inline constexpr std::string_view kVersion = "6.2.0";

}  // namespace studio
