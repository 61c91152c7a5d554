#pragma once
// The style catalogue: the built-in styles carried inside the program and the
// user's own styles in the work folder, each named by its slug. This holds
// the one way to open a style by slug; the service keeps no cache and every
// call reads the folders again.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

class Core;

// A slug names a style: 1 to 48 lower-case ASCII letters, digits and
// hyphens, not starting with a hyphen.
bool slugEstiloValido(std::string_view slug);
// The built-in tree holds estilo.json in the folder of that slug.
bool esDeBrenk(std::string_view slug);

// A read-only view of one style's files.
class EstiloFS {
public:
    // "brenk" for a built-in style, "mio" for one of the user's.
    const std::string& origen() const { return origen_; }
    // One whole file by its slash-separated path inside the style.
    Result<std::string> leer(std::string_view rel) const;

private:
    friend class Estilos;
    std::string origen_;
    std::string raiz_;  // "estilos/<slug>" in the built-in tree, else the folder on disk
};

class Estilos {
public:
    explicit Estilos(Core& core) : app_(core) {}

    // The folder of the user's styles ("estilos" in the agents' folder).
    std::string misRoot() const;
    // Opens a style: "estilo inválido: %q" for a slug of the wrong form,
    // "no existe el estilo «%s» (míralos con «brenk estilos»)" when neither the
    // built-in styles nor the user's folder have it. A built-in style wins.
    Result<EstiloFS> fsDe(std::string_view slug) const;

private:
    Core& app_;
};

}  // namespace studio
