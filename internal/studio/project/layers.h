#pragma once
// Animated layer folders: every layer is a direct child of the layers folder
// ("capas" in the agents' folder) and holds its page in index.html.
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

class Projects;

// The layers folder.
std::string layersRoot(const Projects& ps);
// The absolute folder of a layer from a bare folder name or a work-folder
// path; refuses anything that is not a direct child of the layers folder
// with an index.html.
Result<std::string> layerDir(const Projects& ps, std::string_view dir);

}  // namespace studio
