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

// A new empty layer folder named after title ("componente" when blank),
// made exclusively: a name another program took moves on to "-2", "-3"…
Result<std::string> nuevaCarpetaCapa(const Projects& ps, std::string_view titulo);

// A new layer folder for name (its slug, or "capa"; "-2", "-3"... while
// taken) with the starter page for a layer of dur seconds (at least 0.1),
// its content.json and its manifest; the folder's absolute path.
Result<std::string> NewLayerFolder(const Projects& ps, std::string_view name, double dur);

}  // namespace studio
