#pragma once
// The recipe of a project: a few labelled lines that tell other members of
// the community how a shared video was made (format, style, components,
// speed ramps, scene layouts).
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"

namespace studio {

// One line of the recipe: a label and its value.
struct RecetaPar {
    std::string k, v;
    static constexpr auto jsonFields() { return std::tuple{field("k", &RecetaPar::k), field("v", &RecetaPar::v)}; }
    bool operator==(const RecetaPar&) const = default;
};

struct Receta {
    std::vector<RecetaPar> lineas;  // at most kMaxLineasReceta
    std::string estilo;             // the recipe style: the project's, else the first a component names
    bool dinamicos = false;         // a layer is a dynamic-subtitles component
    bool detras = false;            // a layer stands behind the person
};

inline constexpr size_t kMaxLineasReceta = 24;

}  // namespace studio
