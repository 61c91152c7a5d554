#pragma once
// New user styles are built in a hidden folder of the user styles folder and
// moved in whole, so that a copy or an import cut short (a kill included)
// never stands as a half style. Every call here runs under the styles' lock
// (the service's and the lock file ".estilos.lock").
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

// A new hidden folder of root (".obra-<hex>") to build a style in.
Result<std::string> carpetaObra(const std::string& root);
// Moves the built folder obra into root under the first free slug for
// nombre, once escribir wrote that slug's estilo.json into it (again when the
// slug was taken meanwhile: what is there is neither taken nor touched, and
// two programs never get the same slug). The slug.
Result<std::string> colocarEstilo(const std::string& root, const std::string& obra, std::string_view nombre,
                                  const std::function<Result<void>(const std::string& slug)>& escribir);
// Removes what copies, imports and saves that died left in root: the hidden
// folders new styles are built in, and the temporary files of replaced
// files (".<name>.<hex>.tmp") once ten minutes old, since a style's sheet
// and fonts are written without the lock. Errors are ignored.
void limpiarRestosEstilos(const std::string& root);

}  // namespace studio
