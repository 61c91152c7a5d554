// The agent guides at the root of the work folder (CLAUDE.md and AGENTS.md).
// Ensure calls these at every start; the guides' own code fills them in, and
// until then the work folder is simply laid out without them.
#include "core/workspace.h"

namespace studio {

void Workspace::writeClaudeMD() const {}
void Workspace::writeAgentsMD() const {}

}  // namespace studio
