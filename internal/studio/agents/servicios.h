#pragma once
// What the console commands need of services that this build does not carry
// whole: the words of services still missing answer one plain sentence.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

class App;

// "<what> todavía no está en esta versión de brenk".
Error sinServicio(std::string_view what);

// The text under key of an object, "" for anything else.
std::string textoDe(const Json& o, std::string_view key);

}  // namespace studio
