/*
 * Swaps the global rutaConectorChat for a function naming a stub script, and puts the earlier
 * function back on destruction.
 */
#include "conector.h"

#include "base/files.h"
#include "base/filepath.h"
#include "chatlink/registro.h"

namespace studio::testing {

ConectorDePrueba::ConectorDePrueba(const std::string& dir)
    : ruta_(pathJoin(dir, "bin/brenk-ravidor")), antes_(rutaConectorChat) {
    (void)mkdirAll(pathJoin(dir, "bin"));
    (void)writeFile(ruta_, "#!/bin/sh\n", 0755);
    // The lambda owns a copy of the path, so it does not depend on this object.
    std::string ruta = ruta_;
    rutaConectorChat = [ruta] { return ruta; };
}

ConectorDePrueba::~ConectorDePrueba() { rutaConectorChat = antes_; }

}  // namespace studio::testing
