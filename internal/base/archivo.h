#pragma once
// Archives fetched by the installers (zip, or tar under any compression),
// read entry by entry in archive order with libarchive. What to take out and
// where is the caller's; writing an entry's content is done here.
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace studio {

// One entry as the archive names it.
struct EntradaArchivo {
    std::string nombre;
    bool carpeta = false;  // a folder entry
    bool archivo = false;  // a regular file (links and devices are neither)
};

// The content of the entry being visited.
class ContenidoArchivo {
public:
    virtual ~ContenidoArchivo() = default;
    // Creates or truncates out with exactly mode and writes at most tope
    // bytes of the content into it; a longer content is cut there.
    virtual Result<void> copiarA(const std::string& out, int mode, int64_t tope) = 0;
};

// Visits every entry in order; the first error of visit or of the archive
// stops the walk and is returned. An archive that cannot be opened or read
// gives "el archivo descargado no es un zip válido: %w".
Result<void> recorrerArchivo(const std::string& path,
                             const std::function<Result<void>(const EntradaArchivo&, ContenidoArchivo&)>& visit);

}  // namespace studio
