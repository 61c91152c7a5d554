#pragma once
// The catalogue of component types: each animated component's key, display
// name, group and the text fields people and agents fill in, with the flags
// that tell the text checks how to read each field. The one table of the
// catalogue: layer operations, console commands, dynamic subtitles, the
// style list and the agent tools all read it. Built once, then only read.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

// One text field of a component.
struct CampoDef {
    std::string clave;   // key in content.json
    std::string nombre;  // label, and the field's name in every message
    bool obligatorio = false;
    bool lineas = false;                // a list, one item per line
    std::vector<std::string> opciones;  // the value is one of these words
    bool tiempos = false;               // a list of moments in seconds
    bool material = false;              // gallery material: paths or texts
    int max = 0;                        // longest value in letters; 0: the default 400
    int maxLineas = 0;                  // most list items; 0: 24 for material, else 10
    bool color = false;                 // "#rrggbb"

    static constexpr auto jsonFields() {
        return std::tuple{field("clave", &CampoDef::clave),
                          field("nombre", &CampoDef::nombre),
                          field("obligatorio", &CampoDef::obligatorio),
                          field("lineas", &CampoDef::lineas, kOmitEmpty),
                          field("opciones", &CampoDef::opciones, kOmitEmpty),
                          field("tiempos", &CampoDef::tiempos, kOmitEmpty),
                          field("material", &CampoDef::material, kOmitEmpty),
                          field("max", &CampoDef::max, kOmitEmpty),
                          field("maxLineas", &CampoDef::maxLineas, kOmitEmpty),
                          field("color", &CampoDef::color, kOmitEmpty)};
    }
    bool operator==(const CampoDef&) const = default;
};

// One component type.
struct ComponenteDef {
    std::string tipo;              // the key a layer's manifest and content.json record
    std::string nombre;            // display name, also used in layer names
    std::string grupo;             // "" for the five basic types, "efecto" for the rest
    std::vector<CampoDef> campos;  // in the order forms show and checks visit them
    bool detras = false;           // stands behind the person unless asked otherwise

    static constexpr auto jsonFields() {
        return std::tuple{field("tipo", &ComponenteDef::tipo), field("nombre", &ComponenteDef::nombre),
                          field("grupo", &ComponenteDef::grupo, kOmitEmpty), field("campos", &ComponenteDef::campos),
                          field("detras", &ComponenteDef::detras, kOmitEmpty)};
    }
    bool operator==(const ComponenteDef&) const = default;
};

inline constexpr std::string_view kGrupoEfecto = "efecto";

// The positions a "posicion" field takes, in order.
inline constexpr std::array<std::string_view, 5> posicionesComponente{"arriba", "centro", "abajo", "izquierda",
                                                                      "derecha"};

// The colour field appended, last, to every effect but "desenfoque".
const CampoDef& campoColor();

// The 30 definitions, in the order of every list the studio shows.
const std::vector<ComponenteDef>& defsComponentes();

// The types that may stand behind the person on request.
inline constexpr std::array<std::string_view, 8> tiposDetras{"palabra", "letrero", "lluvia", "foco",
                                                             "sala",    "galeria", "tunel",  "desenfoque"};

// Loose names (folded: lower case, no accents, single spaces) and the type
// each one means.
const std::vector<std::pair<std::string_view, std::string_view>>& aliasComponentes();

// The definition a type name means: the exact key first, then the folded
// name ("-" and "_" read as spaces) through the aliases, against each key
// and folded display name. Nothing when no type matches; callers word the
// failure.
std::optional<ComponenteDef> componenteDef(std::string_view nombre);

// The type keys in order as one text: "titulo, tercio, … tunel o desenfoque".
std::string tiposComponente();

// A component's texts by field key: what content.json holds besides the type.
using Textos = std::map<std::string, std::string>;

// The one gate of every text a component layer stores: each field of def
// trimmed and read by its kind (colour, option, moments, list, plain text),
// then the type's own checks (revisarEfecto), then stray keys refused. Gives
// the fields left with a value, or the first problem; textos is not changed.
Result<Textos> limpiarTextos(const Textos& textos, const ComponenteDef& def);
// The checks of single types on cleaned texts; may rewrite or drop values.
Result<void> revisarEfecto(std::string_view tipo, Textos& textos);
// A list of moments in seconds, normalised: "1, 2.5, 3".
Result<std::string> limpiarTiempos(std::string_view texto);
// Up to max decimal numbers separated by commas, semicolons or spaces.
Result<std::vector<double>> nums(std::string_view texto, int max);

}  // namespace studio
