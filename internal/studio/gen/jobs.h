#pragma once
// Generation jobs and their files.
#include <string>
#include <string_view>

namespace studio {

// A file-name-safe form of any identifier: ASCII letters, digits, "-" and "_"
// stay; every other code point (and every invalid byte) becomes one "_".
std::string safeKey(std::string_view id);

}  // namespace studio
