#pragma once
// The layer stage of the export graph: animated layers behind the person and
// in front of the picture, with the person cut-outs, the negative flashes and
// the camera moves. It runs after the zone effects and before the texts,
// takes the current video label and the input list of the build and leaves
// a new current label.
//
// Each layer's frames are an image2 sequence of its frame cache, decoded one
// frame at a time under an overlay that shows them from the layer's start to
// its end. A build of one stretch reads only the layers it shows, each
// sequence (and mask sequence) from its first frame there, placed as in the
// whole sequence; a sound build reads none.
#include <string>
#include <variant>

#include "base/error.h"
#include "render/graph.h"

namespace studio {

class Projects;

Result<void> layerStage(graphBuild& b);

// The mask filter of a person cut-out for a W × H frame.
std::string mascaraPersona(int W, int H);

// The layer as the still at t shows it, its still fields filled from the
// frame cache and the analysis, or the warning that says why it does not
// show.
std::variant<Layer, std::string> stillLayer(const Projects& ps, const LayerEnv& env, const Project& p, const Layer& l,
                                            double t);

}  // namespace studio
