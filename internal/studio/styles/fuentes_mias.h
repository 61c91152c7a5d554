#pragma once
// The user's own fonts: files and zips dropped into the studio, kept in the
// folder "Fuentes" of the work folder beside their licence texts
// ("<prefix>.licencia.txt"), and the free fonts that may not be handed out,
// whose Fontshare pages the studio opens for the user to fetch them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

class Core;

inline constexpr std::array<std::string_view, 4> extensionesFuente{".woff2", ".woff", ".ttf", ".otf"};
// The lowered extension of a name (from its last "."); empty without one.
std::string extensionDe(std::string_view nombre);
bool esExtensionFuente(std::string_view nombre);
// The slug a font file's stem takes ("fuente" when nothing of it is kept).
std::string slugArchivo(std::string_view stem);

struct MiFuente {
    std::string archivo;
    std::string familia;
    int64_t tamano = 0;
    std::string licencia;
    static constexpr auto jsonFields() {
        return std::tuple{field("archivo", &MiFuente::archivo), field("familia", &MiFuente::familia),
                          field("tamano", &MiFuente::tamano), field("licencia", &MiFuente::licencia, kOmitEmpty)};
    }
};

// The folder Fuentes of the work folder.
std::string carpetaMisFuentes(const Core& core);
std::vector<MiFuente> MisFuentes(const Core& core);
// A .zip (any case) is imported; anything else saved as one font.
Result<std::vector<MiFuente>> AgregarMisFuentes(Core& core, std::string_view nombre, std::string_view bytes,
                                                const Context& ctx = Context::background());
Result<MiFuente> GuardarMiFuente(Core& core, std::string_view nombre, std::string_view bytes);
Result<std::vector<MiFuente>> importarZipFuentes(Core& core, std::string_view nombre, std::string_view bytes,
                                                 const Context& ctx = Context::background());
// The licence file of the folder that belongs to the font, or empty.
std::string licenciaDeMiFuente(const Core& core, std::string_view archivo);
// One font of the folder by its bare file name.
Result<std::string> LeerMiFuente(const Core& core, std::string_view archivo);

// A free font whose licence forbids handing it out, recommended by its page.
struct Recomendada {
    std::string nombre, slug, categoria, nota;
    static constexpr auto jsonFields() {
        return std::tuple{field("nombre", &Recomendada::nombre), field("slug", &Recomendada::slug),
                          field("categoria", &Recomendada::categoria), field("nota", &Recomendada::nota)};
    }
};
const std::vector<Recomendada>& fuentesRecomendadas();
// The font's page on the Fontshare site; empty for a slug not recommended.
std::string paginaFontshare(std::string_view slug);

}  // namespace studio
