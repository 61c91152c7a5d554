#pragma once
// What subtitle runs that died left in the work folder.
namespace studio {

class Core;

// Removes the "subs-" work folders of .brenk/tmp that no run holds (and
// those of versions that held none, once an hour old). Done before every
// subtitle run and at the program's start; errors are ignored.
void LimpiarRestosSubtitulos(const Core& core);

}  // namespace studio
