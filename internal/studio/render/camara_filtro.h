#pragma once
// The face-following camera in the filter graph: the layer's keyframes as a
// crop of one instant for a still, or, for an export, a zoomed and panned
// copy of the picture laid over it during the layer's frames alone.
#include <string>
#include <vector>

#include "project/project.h"

namespace studio {

// One chain from the label cur to out for front layer R of a W × H picture
// at r frames per second.
std::string camaraFiltro(const std::string& cur, const std::string& out, int R, const std::vector<ZoomPunto>& puntos,
                         int W, const Layer& l, int H, int r);

}  // namespace studio
