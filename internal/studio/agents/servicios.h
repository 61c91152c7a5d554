#pragma once
// Small readers the console commands and the chat link share.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

// The text under key of an object, "" for anything else.
std::string textoDe(const Json& o, std::string_view key);

}  // namespace studio
