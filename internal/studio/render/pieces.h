#pragma once
// The project model's filter pieces as the graph builder calls them. Each
// piece lives with the model (clip timing, transitions, looks, zooms,
// overlay masks); a piece this build of the model does not have yet fails
// the build with a clear sentence rather than drawing the item wrongly.
#include <optional>
#include <string>

#include "core/error.h"
#include "project/project.h"

namespace studio::pieces {

// transAt: the transition drawn after clip i, already fitted to its clips.
Result<std::optional<Transition>> transicion(const Project& p, int i);
// atempoChain: "" at speed 1, else "," and the tempo stages.
Result<std::string> tempo(double speed);
// rampaBorrosa: the fading blur of a ramp's first half second, no leading comma.
Result<std::string> borrosa(int h);
// lookChain: "" without a look, else a fragment that starts with a comma.
Result<std::string> look(const std::optional<Look>& l);
// zoomChain: "" without a zoom, else a fragment that starts with a comma.
Result<std::string> zoom(const std::optional<Zoom>& z, int w, int h, int fps, double len, double offset);
// writeShapeMask: the grey mask PNG of a "round" or "circle" shape.
Result<void> forma(const std::string& path, int w, int h, const std::string& shape);

}  // namespace studio::pieces
