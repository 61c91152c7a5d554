#pragma once
// The project view cut to what an agent asks for, and the summary of what a
// batch changed, both over generic JSON objects so that any item compares.
#include <optional>
#include <string_view>
#include <utility>

#include "base/json.h"

namespace studio {

// The value as generic JSON: object keys sorted, every number a double.
Json aGenerico(const Json& v);

// The span of an item in the sequence, or none.
std::optional<std::pair<double, double>> tramoDe(const Json& item);

// The header keys and the sections named in secciones (all when empty),
// keeping only what meets from..to.
Json recortarVista(const Json& vista, std::string_view secciones, double from, double to);

// What changed between two views: new, changed and removed items per section.
Json resumenCambios(const Json& antes, const Json& despues);

}  // namespace studio
