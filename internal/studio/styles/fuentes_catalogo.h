#pragma once
// The font catalogue: the free families a style's fonts are picked from (the
// main list carried as a gzip stream, the extra list of fuentes_extra/), the
// fixed tables of categories, curated families and well-known fonts that
// cannot be offered, the search, and the fetching of one verified file of a
// family: from the program's own files, the font cache or the family's
// repository, always checked against the git blob id the list records.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

struct ArchivoFuente {
    std::string Nombre;  // path inside the family folder
    std::string Blob;    // git blob id
    int Min = 0, Max = 0;
};

struct FamiliaFuente {
    std::string Nombre, Categorias, Licencia, Dir, Autor;
    bool LatinExt = false;
    std::string LicArchivo, LicBlob, LicNombre, Base;
    std::vector<ArchivoFuente> Archivos;
    std::string clave;  // foldName of Nombre
};

// A family as the window and the console tool show it.
struct FamiliaVista {
    std::string nombre;
    std::vector<std::string> categorias;
    std::string autor;
    std::string licencia;
    std::vector<int> pesos;
    bool variable = false;

    static constexpr auto jsonFields() {
        return std::tuple{field("nombre", &FamiliaVista::nombre), field("categorias", &FamiliaVista::categorias),
                          field("autor", &FamiliaVista::autor, kOmitEmpty),
                          field("licencia", &FamiliaVista::licencia), field("pesos", &FamiliaVista::pesos),
                          field("variable", &FamiliaVista::variable)};
    }
};

struct CategoriaFuente {
    std::string Clave, Nombre, Codigo;
    static constexpr auto jsonFields() {
        return std::tuple{field("Clave", &CategoriaFuente::Clave), field("Nombre", &CategoriaFuente::Nombre),
                          field("Codigo", &CategoriaFuente::Codigo)};
    }
};
// sans, serif, grande, mano, mono, in that order.
const std::vector<CategoriaFuente>& categoriasFuente();

// A well-known font the catalogue cannot offer, with free families like it.
struct Parecida {
    std::string fuente, nota, rasgos;
    std::vector<std::string> familias;
    std::map<std::string, std::string> pistas;
    std::map<std::string, int> pesos;
    std::vector<std::string> alias;  // search keys, never written out

    static constexpr auto jsonFields() {
        return std::tuple{field("fuente", &Parecida::fuente), field("nota", &Parecida::nota),
                          field("rasgos", &Parecida::rasgos), field("familias", &Parecida::familias),
                          field("pistas", &Parecida::pistas, kOmitEmpty),
                          field("pesos", &Parecida::pesos, kOmitEmpty)};
    }
};
const std::vector<Parecida>& parecidasFuente();
// The families an empty search shows, in order (68 names).
const std::vector<std::string>& fuentesCuradas();

struct catFuentes {
    std::string Commit;
    std::vector<FamiliaFuente> Familias;  // sorted by clave, stable
    std::map<std::string, FamiliaFuente> porClave;

    // Adds one list; tomarCommit takes its "commit". Malformed records are skipped.
    Result<void> agregar(std::string_view json, bool tomarCommit);
    // Sorts Familias by clave, keeping the order of equal keys.
    void ordenar();

    struct Pagina {
        std::vector<FamiliaVista> familias;
        int total = 0;
        std::optional<Parecida> parecida;
    };
    Pagina Buscar(std::string_view texto, std::string_view categoria, int desde, int limite) const;
    // How many families came from the main list (the public repository's).
    int principales() const;
};

// The address a family's own base ("u") must begin with: the raw-file service
// of the code host the main list comes from.
std::string_view prefijoBaseFuentes();
FamiliaVista Vista(const FamiliaFuente& f);
// foldName of the name with only a–z and 0–9 kept.
std::string claveFuente(std::string_view nombre);
std::optional<Parecida> parecidaDe(std::string_view nombre);
// The main list's gzip bytes, then the carried extra list when it is there.
Result<catFuentes> leerCatalogoFuentes(std::string_view gz);
// The catalogue, loaded once per process (the main list of BRENK_FUENTES_CATALOGO
// when set, else the carried one); a failed load is held and answered again.
Result<const catFuentes*> catalogoFuentes();
// Text without surrounding white space as a decimal integer, else def.
int atoiDef(std::string_view text, int def);

// ---- fetching ----------------------------------------------------------------

// BRENK_FUENTES_URL without its trailing "/", else the build's base.
std::string fuentesBase();
// $XDG_CACHE_HOME/Dravik/fuentes/<first 12 digits of the catalogue's commit>.
std::string fuentesCacheDir();
// One verified file of a family (font or licence).
Result<std::string> bajarDelCatalogo(const Context& ctx, const FamiliaFuente& fam, std::string_view path,
                                     std::string_view blob);
struct FuenteElegida {
    std::string bytes;
    FamiliaFuente familia;
    ArchivoFuente archivo;
};
// The index of the family's file nearest the weight (0 or less: 400); the
// earlier file wins on equal distances.
size_t archivoMasCercano(const FamiliaFuente& fam, int peso);
// The weight drawn with that file: the asked one (400 when 0 or less) in its range.
int pesoEn(const ArchivoFuente& a, int peso);
// The file of the family nearest the weight, fetched.
Result<FuenteElegida> FuenteCatalogo(const Context& ctx, std::string_view familia, int peso);
// The name a catalogue file takes in a style: slug of the stem plus the lowered extension.
std::string nombreArchivoFuente(std::string_view path);
// The name of the licence file of a catalogue family in a style's fuentes/.
std::string licenciaEnEstilo(const FamiliaFuente& fam);

// The font roles of a style, in order.
inline constexpr std::array<std::string_view, 7> rolesFuente{"titulo", "texto", "etiqueta", "dato",
                                                             "grande", "mano",  "mono"};
// "rol «x»: usa titulo, texto, …" unless the role is one of rolesFuente.
Result<void> rolValido(std::string_view rol);
// The roles joined with ", ".
std::string rolesTexto();

}  // namespace studio
