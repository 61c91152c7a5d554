#pragma once
// What the console commands need of services that this build does not carry
// whole: the work requests are read straight from their folders, and the
// words of services still missing answer one plain sentence.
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

// Every readable work request (its pedido.json), newest created first.
std::vector<Json> pedidosEn(App& app);
// The folder of a work request.
std::string carpetaPedido(App& app, std::string_view id);
// One work request; "pedido no encontrado: %s" when missing or without id.
Result<Json> cargarPedido(App& app, std::string_view id);

}  // namespace studio
