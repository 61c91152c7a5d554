#pragma once
// The page's catalogue: what the web interface needs of the looks, the
// transitions and the edit operations, read from their one C++ table each
// (lookTable, transitionTable, opTable). "GET /catalogos.js" serves it as a
// script; the page keeps no copy of its own.
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace studio {

// {"looks": [{key, label, look}], "transitions": [{kind, label}],
//  "ops": [{name, label, clip}]}, each list in its table's order; a look's
// numbers are those of its preset, zeros left out.
Json catalogos();

// The script that sets window.BRENK_CATALOGOS to catalogos(), written so that
// it can stand inside a script element.
Result<std::string> catalogosScript();

}  // namespace studio
