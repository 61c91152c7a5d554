/*
 * Supplies the maker's values, from the build's macros or from a JSON file that takes their place.
 * The function fabricante is the usual way in: it picks the source once and hands out the same
 * record from then on.
 */
#include "core/fabricante.h"

#include <cstdlib>

#include "base/files.h"
#include "base/log.h"

// Set for this file alone by CMakeLists.txt, so that changing one rebuilds one file.
#ifndef TOLVANE_FABRICANTE_CUENTA
#error "the maker's values come from CMakeLists.txt"
#endif

namespace studio {

Fabricante fabricanteDeLaCompilacion() {
    return Fabricante{
        .cuenta = TOLVANE_FABRICANTE_CUENTA,
        .versiones = TOLVANE_FABRICANTE_VERSIONES,
        .descargas = TOLVANE_FABRICANTE_DESCARGAS,
        .feedback = TOLVANE_FABRICANTE_FEEDBACK,
        .breb = TOLVANE_FABRICANTE_BREB,
        .titular = TOLVANE_FABRICANTE_TITULAR,
        .paypal = TOLVANE_FABRICANTE_PAYPAL,
        .proyecto = TOLVANE_FABRICANTE_PROYECTO,
        .sitio = TOLVANE_FABRICANTE_SITIO,
    };
}

Fabricante leerFabricante(const std::string& path) {
    if (path.empty()) return fabricanteDeLaCompilacion();
    auto text = readFile(path);
    if (!text) {
        logWarning("valores del fabricante: %v; sigo con los de la compilación", text.error());
        return fabricanteDeLaCompilacion();
    }
    // Starts blank rather than from the build's values, so the two sources never mix in one
    // record.
    Fabricante f;
    if (auto ok = decodeJsonInto(*text, f); !ok) {
        logWarning("valores del fabricante: %s: %v; sigo con los de la compilación", path, ok.error());
        return fabricanteDeLaCompilacion();
    }
    return f;
}

const Fabricante& fabricante() {
    // Built at the first call, even with several threads calling; a later change of the variable
    // has no effect.
    static const Fabricante f = [] {
        const char* path = std::getenv(kFabricanteTestHook);
        return leerFabricante(path ? path : "");
    }();
    return f;
}

}  // namespace studio
