#pragma once
// The options of a dynamic-subtitle layer that people and agents write as
// text: the delivery forms a layer leaves out ("sin") and the stretches of
// the video in which its groups go to the top ("arriba"). The component text
// checks normalise both through these readers, and the grouping of the
// spoken words reads them back.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace studio {

// The deliveries of a dynamic-subtitle layer, in order: "variada" gives each
// group its own form, the other seven are the forms a group takes.
inline constexpr std::array<std::string_view, 8> entregasDinamico{"variada", "abajo", "cascada", "detras",
                                                                  "cara",    "apilado", "arco",  "anillo"};
// The forms a layer may leave out, in order ("abajo" never is).
inline constexpr std::array<std::string_view, 6> formasQuitables{"apilado", "detras", "anillo",
                                                                 "arco",    "cara",   "cascada"};

// One stretch of the video, seconds rounded to the millisecond, desde < hasta.
struct TramoDin {
    double desde = 0;
    double hasta = 0;
    bool operator==(const TramoDin&) const = default;
};

// The forms a "sin" text names, each once, in the order of formasQuitables.
Result<std::vector<std::string>> formasSinDinamico(std::string_view texto);
// The stretches an "arriba" text names ("0-4.5, 41-46", "0 a 3"), sorted by
// their start; at most 40.
Result<std::vector<TramoDin>> tramosDinamico(std::string_view texto);
// Stretches written back: "0-4.5, 41-46".
std::string tramosTexto(const std::vector<TramoDin>& tramos);

}  // namespace studio
