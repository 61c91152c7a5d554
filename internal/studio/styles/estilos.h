#pragma once
// The style catalogue: the built-in styles carried inside the program and the
// user's own styles in the work folder, each named by its slug. This holds
// the one way to open a style by slug (fsDe), the summaries the rest of the
// studio passes around (EstiloInfo, SubEstilo) and the fingerprint a
// component layer records of the style it carries. Reading takes no lock:
// every JSON file of a style is replaced atomically by its writers.
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/filelock.h"
#include "base/json.h"
#include "base/timeutil.h"

namespace studio {

class Core;

// A slug names a style: 1 to 48 lower-case ASCII letters, digits and
// hyphens, not starting with a hyphen.
bool slugEstiloValido(std::string_view slug);
// The built-in tree holds estilo.json in the folder of that slug.
bool esDeBrenk(std::string_view slug);

// The movement and ornament words the engine draws, in order.
inline constexpr std::array<std::string_view, 12> entradasEstilo{
    "suave",  "rebote",     "golpe",     "barrido",  "linea", "deslizar",
    "glitch", "desenfoque", "encendido", "imprenta", "tecla", "flotar"};
inline constexpr std::array<std::string_view, 10> salidasEstilo{"desvanecer", "encoger",    "barrido",  "linea",
                                                                "deslizar",   "glitch",     "desenfoque", "imprenta",
                                                                "tecla",      "golpe"};
inline constexpr std::array<std::string_view, 10> adornosEstilo{"memphis", "estallido", "reticula", "bauhaus",
                                                                "esquinas", "bombillas", "rayos",    "orbe",
                                                                "destello", "cinta"};

// The subtitle look of a style: palette names already resolved, every key
// left out when empty.
struct SubEstilo {
    std::string archivo;
    std::string familia;
    int64_t tamano = 0;  // reference pixels, a whole number
    std::string color;
    std::string caja;
    std::string resaltado;
    double contorno = 0;
    std::string url;  // the font's address on the local server

    static constexpr auto jsonFields() {
        return std::tuple{field("archivo", &SubEstilo::archivo, kOmitEmpty),
                          field("familia", &SubEstilo::familia, kOmitEmpty),
                          field("tamano", &SubEstilo::tamano, kOmitEmpty),
                          field("color", &SubEstilo::color, kOmitEmpty),
                          field("caja", &SubEstilo::caja, kOmitEmpty),
                          field("resaltado", &SubEstilo::resaltado, kOmitEmpty),
                          field("contorno", &SubEstilo::contorno, kOmitEmpty),
                          field("url", &SubEstilo::url, kOmitEmpty)};
    }
    bool operator==(const SubEstilo&) const = default;
};

// The summary of one style that the catalogue answers.
struct EstiloInfo {
    std::string slug;
    std::string nombre;   // the style's nombre, or the slug
    std::string version;  // the style's version, or "1.0"
    std::string lenguaje;
    std::string linea;
    std::string origen;  // "brenk" (built-in) or "mio"
    std::string basado;
    std::string huella;  // 16 hexadecimal digits
    std::string lamina;  // address of the preview sheet
    bool laminaVieja = false;
    std::string carpeta;  // user styles: the folder, relative to the work folder
    std::map<std::string, std::string> colores;
    std::optional<SubEstilo> subtitulos;
    std::vector<std::string> errores;
    std::vector<std::string> avisos;

    static constexpr auto jsonFields() {
        return std::tuple{field("slug", &EstiloInfo::slug),
                          field("nombre", &EstiloInfo::nombre),
                          field("version", &EstiloInfo::version),
                          field("lenguaje", &EstiloInfo::lenguaje, kOmitEmpty),
                          field("linea", &EstiloInfo::linea, kOmitEmpty),
                          field("origen", &EstiloInfo::origen),
                          field("basado", &EstiloInfo::basado, kOmitEmpty),
                          field("huella", &EstiloInfo::huella),
                          field("lamina", &EstiloInfo::lamina, kOmitEmpty),
                          field("laminaVieja", &EstiloInfo::laminaVieja, kOmitEmpty),
                          field("carpeta", &EstiloInfo::carpeta, kOmitEmpty),
                          field("colores", &EstiloInfo::colores, kOmitEmpty),
                          field("subtitulos", &EstiloInfo::subtitulos, kOmitEmpty),
                          field("errores", &EstiloInfo::errores, kOmitEmpty),
                          field("avisos", &EstiloInfo::avisos, kOmitEmpty)};
    }
};

// One entry of a style's tree, by its slash-separated path inside the style.
struct EntradaEstilo {
    std::string path;
    bool carpeta = false;
};

// A read-only view of one style's files: the built-in tree inside the
// program or a folder on disk, read alike. A file of a folder on disk is
// read only when it is reached without a symbolic link at any step.
class EstiloFS {
public:
    // "brenk" for a built-in style, "mio" for one of the user's.
    const std::string& origen() const { return origen_; }
    // The user style's folder on disk; empty for a built-in style.
    std::string carpeta() const;
    // One whole file by its slash-separated path inside the style.
    Result<std::string> leer(std::string_view rel) const;
    // A file or folder at that path.
    bool existe(std::string_view rel) const;
    // The entries of one folder ("" or "." for the root), in name order.
    std::vector<EntradaEstilo> listar(std::string_view dir) const;
    // Every entry below the root, folders entered as they come, in name
    // order within each folder; entries that cannot be read are left out.
    std::vector<EntradaEstilo> recorrer() const;

private:
    friend class Estilos;
    friend EstiloFS arbolEstilos();
    friend std::string huellaEstilo(const EstiloFS& fs);
    std::string origen_;
    std::string raiz_;  // "estilos/<slug>" in the built-in tree, else the folder on disk
};

// The whole built-in tree (motor.js, FORMATO.md, fondos/ and the styles).
EstiloFS arbolEstilos();

// estilo.json of a tree as a JSON object: a read error unchanged, anything
// else as "estilo.json no es JSON válido: %v".
Result<Json> leerEstiloJSON(const EstiloFS& fs);
// One field as text: a text trimmed, a number in its shortest decimal form,
// anything else (and a missing object) empty.
std::string jstr(const Json& obj, std::string_view key);
// A colour value resolved against the style's palette: empty stays empty,
// "#..." and "rgb..." stay as they are, a palette name gives its entry when
// that is not empty, anything else stays as it is.
std::string colorDe(const Json& estilo, std::string_view value);
// The subtitle look of a style; none without a "subtitulos" object.
std::optional<SubEstilo> subEstilo(const Json& estilo, std::string_view slug);
// The fingerprint of a style's content: what the engine draws from (the
// style's files but the sheet, the guide, licence texts and hidden files; its
// estilo.json without version, key order or white space; the engine itself).
std::string huellaEstilo(const EstiloFS& fs);
// estilo.json as the fingerprint reads it: without "version", compact, keys
// sorted; bytes that are no JSON are kept as they are.
std::string normalizarJSON(std::string_view data);
// A file of the folder (but the sheet, the guide and licence texts) was
// changed more than a second after t.
bool laminaVieja(const std::string& folder, const Time& t);

// The next version of a style: the last dotted number raised ("1.9" →
// "1.10"), else ".1" appended ("1.0b" → "1.0b.1", "2" → "2.1", "" → "1.1").
std::string subirVersion(std::string_view version);
// Writes the style object as estilo.json of the folder: keys sorted, two
// spaces, "<", ">" and "&" as they are, a final newline; atomically.
Result<void> escribirEstiloJSON(const std::string& folder, const Json& estilo);
// A file's modification time; the zero time when it cannot be looked at.
Time modTime(const std::string& path);
// A style colour as "#rrggbb" (the alpha dropped); empty for what is no colour.
std::string hexDe(std::string_view color);

// The extensions a style package brings in, in lower case.
inline constexpr std::array<std::string_view, 10> extsPaquete{".json", ".md",  ".txt", ".woff2", ".woff",
                                                              ".ttf",  ".otf", ".jpg", ".jpeg",  ".png"};

// The style a component layer carries, as its manifest records it.
struct compEstiloRef {
    std::string slug, nombre, version, huella;
    static constexpr auto jsonFields() {
        return std::tuple{field("slug", &compEstiloRef::slug), field("nombre", &compEstiloRef::nombre),
                          field("version", &compEstiloRef::version), field("huella", &compEstiloRef::huella)};
    }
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
    // The built-in slugs and the user's, each in folder-name order.
    std::pair<std::vector<std::string>, std::vector<std::string>> slugs() const;
    // Every user style by name (case ignored), then the built-in ones, brenk
    // first. Never fails: what cannot be read is left out.
    std::vector<EstiloInfo> List() const;
    // The summary of one style, with its review. A style whose estilo.json
    // does not read is summed up with that one error.
    Result<EstiloInfo> Info(std::string_view slug) const;
    // One file for the style file route ("/estilos/" and the path): top-level
    // files and fondos/ from the built-in tree, else "<slug>/<path>" of a
    // style. Every refusal is kNotExist, never telling why.
    Result<std::string> Archivo(std::string_view path) const;

    // Copies the style into a layer folder as its "estilo" (the sheet, the
    // guide and hidden files left behind) with the engine and, when pagina
    // is set, the component page. The previous copy is put back when the
    // swap fails. The reference the layer's manifest records.
    Result<compEstiloRef> copiarEstiloEnCapa(const std::string& dir, std::string_view slug, bool pagina) const;
    // The style a project's components take: the project's own when it
    // opens, else the built-in brenk.
    std::string EstiloDe(std::string_view slugProyecto) const;

    // ---- editing (styles/edicion.cpp) ----
    // Copies, saves, imports and deletes hold the service's lock and, across
    // programs, the lock file ".estilos.lock" of the user styles folder.

    // The first slug for a new style of that name that no built-in style
    // holds and no entry of the user styles folder has: "x", "x-2", "x-3" …
    std::string slugLibre(std::string_view nombre) const;
    // Copies a style into a new user style (the sheet and hidden files left
    // behind), named nombre or "<source's nombre> (mío)", at version "1.0".
    Result<EstiloInfo> Duplicar(std::string_view origen, std::string_view nombre);
    // A new user style copied from base (brenk when blank).
    Result<EstiloInfo> Nuevo(std::string_view base, std::string_view nombre);
    // Replaces a user style's estilo.json; the version goes up one step when
    // anything but the version changed. A null estilo is "estilo vacío".
    Result<EstiloInfo> Guardar(std::string_view slug, const Json& estilo);
    // Stores a font file in a user style's fuentes/; the style-relative path.
    Result<std::string> SubirFuente(std::string_view slug, std::string_view nombre, std::string_view bytes);
    // Moves a user style folder into the trash (.brenk/papelera).
    Result<void> Borrar(std::string_view slug);

    // ---- fonts from the catalogue and the user's folder (styles/fuentes_estilo.cpp) ----
    // A catalogue family's file nearest the weight and its licence, stored
    // in a user style's fuentes/: the font's path and the weight used.
    Result<std::pair<std::string, int>> PonerFuenteCatalogo(const Context& ctx, std::string_view slug,
                                                            std::string_view familia, int peso);
    // PonerFuenteCatalogo, then the role set in estilo.json: read, changed and
    // saved in one span under the lock, so that no save in between is lost.
    struct FuenteRol {
        std::string archivo;
        int peso = 0;
        EstiloInfo info;
    };
    Result<FuenteRol> FuenteEnRol(const Context& ctx, std::string_view slug, std::string_view rol,
                                  std::string_view familia, int peso);
    // A font of the user's folder copied into the style, with its licence as
    // fuentes/LICENCIA-<prefix>.txt when it has one: the font's path.
    Result<std::string> copiarMiFuente(std::string_view slug, std::string_view archivo, std::string_view bytes);
    // A user font into a role; weight 0 keeps the role's weight.
    Result<FuenteRol> MiFuenteEnRol(std::string_view slug, std::string_view rol, std::string_view archivo, int peso);
    // Called once the font is stored and before the role's span begins
    // (tests put a save of the style there).
    std::function<void()> antesDelRol;

    // ---- packages (styles/paquetes.cpp) ----
    // The style's package (.brenkestilo): a zip of its files but hidden ones.
    Result<std::string> Exportar(std::string_view slug) const;
    // A new user style from a package; never replaces a style.
    Result<EstiloInfo> Importar(std::string_view paquete);

    // ---- preview sheets and subtitle looks (styles/laminas.cpp) ----
    // The user styles whose sheet must be painted, in slug order.
    std::vector<std::string> LaminasPendientes() const;
    // Stores the window's sheet, or with an error text its failure.
    Result<void> GuardarLamina(std::string_view slug, std::string_view jpeg, std::string_view error);
    // Asks for a new sheet: the old sheet and failure are removed.
    Result<void> PedirLamina(std::string_view slug);
    // Waits up to segundos (once a second on clock) for a fresh sheet; its
    // path, empty for a built-in style.
    Result<std::string> EsperarLamina(const Context& ctx, std::string_view slug, double segundos);
    // The subtitle look of each style named, its font copied into the
    // render folder dir as "estilo-<slug>.<ext>" (else the render font
    // "font.ttf", "Barlow SemiBold"); none for a style without a look.
    std::map<std::string, std::optional<SubEstilo>> subsParaRender(const std::vector<std::string>& estilos,
                                                                   const std::string& dir) const;

    // The clock the sheet wait paces itself by.
    Clock* clock = &systemClock();

private:
    EstiloInfo resumen(const EstiloFS& fs, std::string_view slug) const;
    // The service's lock and the lock file, held together.
    struct Bloqueo {
        std::unique_lock<std::mutex> mu;
        FileLock archivo;
    };
    Result<Bloqueo> bloquear();
    // Guardar's body, under a held lock.
    Result<EstiloInfo> guardar(const Bloqueo& held, std::string_view slug, Json estilo);
    // The folder of a user style that holds estilo.json, else
    // "no existe el estilo «%s»".
    Result<std::string> carpetaMia(std::string_view slug) const;
    // Sets one role of estilo.json under the lock and saves it.
    Result<EstiloInfo> ponerRol(std::string_view slug, std::string_view rol, const std::string& archivo, int peso);

    Core& app_;
    std::mutex mu_;  // held by the operations that create, replace or remove a style folder
};

}  // namespace studio
