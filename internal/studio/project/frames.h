#pragma once
// Two read-only questions about a project's sequence: a still image of it at
// a time, and where its cuts and the shot changes inside its clips are (so
// that an agent can place sounds and texts on them).
#include <string>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "project/project.h"

namespace studio {

class Projects;

// A cut between two clips, at a sequence time.
struct cut {
    double t = 0;
    std::string antes, luego;  // the clips before and after it
    static constexpr auto jsonFields() {
        return std::tuple{field("t", &cut::t), field("antes", &cut::antes), field("luego", &cut::luego)};
    }
};

// A shot change detected inside a clip, at a sequence time.
struct change {
    double t = 0;
    std::string clip;
    static constexpr auto jsonFields() { return std::tuple{field("t", &change::t), field("clip", &change::clip)}; }
};

inline constexpr const char* kNotaEscenas =
    "Tiempos de la secuencia. Un efecto con pico (apex) de 0.3 s que debe sonar en t empieza en t - 0.3.";

// The scene report; keys in alphabetical order.
struct SceneReport {
    std::vector<change> cambios_de_plano;  // within each clip ascending, clips in order
    std::vector<cut> cortes;
    double duracion = 0;  // the sequence length
    std::string nota = kNotaEscenas;
    static constexpr auto jsonFields() {
        return std::tuple{field("cambios_de_plano", &SceneReport::cambios_de_plano),
                          field("cortes", &SceneReport::cortes), field("duracion", &SceneReport::duracion),
                          field("nota", &SceneReport::nota)};
    }
};

// Writes the sequence's picture at time t to out, width pixels wide (0 or
// less: the source's width up to 1920).
Result<void> FrameAt(Projects& ps, const Context& ctx, const Project& p, const std::string& out, int width, double t);
// The cuts and the shot changes (threshold strictly between 0 and 1).
Result<SceneReport> Scenes(Projects& ps, const Context& ctx, const Project& p, double threshold);

}  // namespace studio
