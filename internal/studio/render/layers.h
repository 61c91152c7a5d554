#pragma once
// The layer stage of the export graph: animated layers behind the person and
// in front of the picture, with the person cut-outs, the negative flashes and
// the camera moves. It runs after the zone effects and before the texts,
// takes the current video label and the input list of the build and leaves
// a new current label.
#include "base/error.h"
#include "render/graph.h"

namespace studio {

Result<void> layerStage(graphBuild& b);

}  // namespace studio
