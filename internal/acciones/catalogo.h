#pragma once
// The chat actions: the fixed catalogue of what a linked chat assistant may ask
// of the film the person authorised, and the check of one request. Both the
// desktop program and the chat connector carry them; nothing here performs an
// action.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/json.h"

namespace studio::acciones {

// One action request. The optional fields keep absent apart from a given 0 or
// empty text.
struct Accion {
    std::string Herramienta;
    std::optional<int> Numero;            // phrase number 1..12
    std::optional<double> Segundo;        // preview position in seconds
    std::optional<std::string> Consulta;  // search words of the style search

    // Nothing when the request is acceptable, else the first of four texts.
    Result<void> Validar() const;

    static constexpr auto jsonFields() {
        return std::tuple{field("herramienta", &Accion::Herramienta), field("numero", &Accion::Numero, kOmitEmpty),
                          field("segundo", &Accion::Segundo, kOmitEmpty),
                          field("consulta", &Accion::Consulta, kOmitEmpty)};
    }
};

// The 13 actions, from name to the description written for the assistant.
// Built once, never changed; the map's order carries no meaning.
const std::map<std::string, std::string>& Catalogo();
// Whether name is an action of the catalogue (case matters).
bool enCatalogo(std::string_view name);

}  // namespace studio::acciones
