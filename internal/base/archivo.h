#pragma once
// Archives read entry by entry in archive order with libarchive: from a file
// (what the installers fetch: zip, or tar under any compression) or a zip
// held in memory (an uploaded package, read with a bound on what it inflates);
// and zips written in memory. What to take out and where is the caller's;
// writing an entry's content is done here.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/timeutil.h"

namespace studio {

// One entry as the archive names it.
struct EntradaArchivo {
    std::string nombre;
    bool carpeta = false;  // a folder entry
    bool archivo = false;  // a regular file (links and devices are neither)
    int64_t tamano = -1;   // the size the archive declares; -1 when it declares none
};

// The content of the entry being visited.
class ContenidoArchivo {
public:
    virtual ~ContenidoArchivo() = default;
    // Creates or truncates out with exactly mode and writes at most tope
    // bytes of the content into it; a longer content is cut there.
    virtual Result<void> copiarA(const std::string& out, int mode, int64_t tope) = 0;
    // At most tope bytes of the content, in memory; a longer content is cut
    // there (tope + 1 tells a content longer than tope).
    virtual Result<std::string> leer(int64_t tope) = 0;
};

// Visits every entry in order; the first error of visit or of the archive
// stops the walk and is returned. An archive that cannot be opened or read
// gives "el archivo descargado no es un zip válido: %w".
Result<void> recorrerArchivo(const std::string& path,
                             const std::function<Result<void>(const EntradaArchivo&, ContenidoArchivo&)>& visit);

// What the reads of one package may cost: the bytes of content they inflate
// in all (every read through it draws from inflado, across walks) and the
// context whose end stops them.
struct TopeArchivo {
    int64_t inflado = 0;
    Context ctx = Context::background();
};
inline constexpr const char* kInfladoDeMas = "el archivo descomprimido pesa demasiado";
// A zip held in memory, read through its central directory, so that passing
// an entry by never inflates it. Any other archive, or one whose content
// would inflate past tope.inflado ("el archivo descomprimido pesa
// demasiado"), gives an error; so does the end of tope.ctx.
Result<void> recorrerZipEnMemoria(std::string_view datos, TopeArchivo& tope,
                                  const std::function<Result<void>(const EntradaArchivo&, ContenidoArchivo&)>& visit);

// One file of a zip being written: its name inside the archive and its bytes.
struct ArchivoZip {
    std::string nombre;
    std::string datos;
};
// A zip of the files in order, each a regular file compressed with Deflate
// and modified at mod.
Result<std::string> escribirZip(const std::vector<ArchivoZip>& archivos, const Time& mod);

}  // namespace studio
