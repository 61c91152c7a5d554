#pragma once
// The rehearsal of one drawn scene: three silent stills of it rendered by the
// installed engine, so that the chat assistant and the person see the action
// before a film is produced. The scene becomes a one-shot film in a
// "brenk-ensayo-*" folder of the system's temporary folder, which is removed
// on every way out.
#include <string>
#include <vector>

#include "acciones/film.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

class Core;
class Explainer;

// The engine run's limit, in seconds.
inline constexpr double kLimiteEnsayo = 60;

// The three sample moments of a scene of that length (0.12, 0.5 and 0.88 of
// it), each the shortest plain decimal that reads back as the same number.
std::vector<std::string> momentosEnsayo(double segundos);

// Rehearses scene n (from 1) of the plan: a text item {escena, tecnica,
// alcance, segundos, estado}, then one JPEG item per moment.
Result<std::vector<Json>> ensayarPlano(const Core& core, const Explainer& explainer, const Context& ctx,
                                       const acciones::Plan& plan, int n, double limite = kLimiteEnsayo);

}  // namespace studio
