/*
 * Gathers direction texts from the engine folder and checks each against the index before handing
 * it on. fichaDireccion joins a style's two files with a name and a technique from the tables;
 * estilosPlan calls it for a plan's original scenes and keeps the sheet versions. The general
 * documents take the same checked read through recursoDireccion. The first failure stops each
 * call, so a partial result is not returned.
 */
#include "film/direccion.h"

#include "base/embedded.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"

namespace studio {

namespace {

constexpr std::string_view kAlcanceCatalogo =
    "Acabado específico sobre tus capas. Diseña la composición y las actuaciones. El ejemplo no se reproduce "
    "automáticamente.";
constexpr TecnicaEstilo kTecnicaOtra{
    "Interpretación por capas",
    "Ficha y demostración disponibles. El plan usa dibujo por capas. Advierte si falta alguna técnica del ejemplo "
    "antes de sustituirla."};
constexpr std::string_view kDireccionDimensional = "cine/direccion-dimensional.md";

}  // namespace

// Built on first use and kept for the whole run. The values are views of string literals, so
// copies of them remain valid.
const std::map<std::string, TecnicaEstilo, std::less<>>& tablaTecnicas() {
    static const std::map<std::string, TecnicaEstilo, std::less<>> t = {
        {"vox-halftone", {"Trama editorial", kAlcanceCatalogo}},
        {"brenk-dimensional",
         {"Espacio 3D y personajes 2D",
          "Volúmenes WebGL con perspectiva, iluminación y sombras. Dibuja el personaje 2D articulado y sus "
          "contactos en el plan."}},
        {"saas-spatial-tour", {"Paneles en perspectiva", kAlcanceCatalogo}},
        {"teded-editorial-cutout", {"Recortes de papel", kAlcanceCatalogo}},
        {"schooloflife-vintage-collage", {"Collage y grano", kAlcanceCatalogo}},
    };
    return t;
}

// Total over ids: one without a row, even a style that does not exist, gets the layered-drawing
// entry. Whether a style is installed is decided in fichaDireccion.
TecnicaEstilo tecnicaDe(std::string_view id) {
    auto it = tablaTecnicas().find(id);
    return it == tablaTecnicas().end() ? kTecnicaOtra : it->second;
}

// Yields an empty text when the embedded document is not found, so the sheet then simply has
// nothing appended.
std::string_view direccionDimensional() { return embeddedFile(kDireccionDimensional).value_or(""); }

Result<std::string> recursoDireccion(const std::string& folder, const IndiceExplainer& index, std::string_view rel) {
    auto want = index.find(std::string(rel));
    auto bytes = readOwnFile(pathJoin(folder, std::string(rel)));
    // The tests must keep this order: the file's bytes and the index entry may be used only after
    // both are known to exist. The three causes share one message, which names the file.
    if (!bytes || want == index.end() || huellaMotor(*bytes) != want->second)
        return fail(Sprintf("Revisa la instalación de Davirazad Adavi. Falta o cambió %s", rel));
    return *bytes;
}

Result<FichaDireccion> fichaDireccion(const std::string& folder, std::string_view id) {
    // The id becomes part of a path, so its form is checked before anything is joined or read.
    if (!slugFilmValido(id)) return fail("Identificador de estilo inválido.");
    IndiceExplainer index = TRY(indiceExplainer(folder));
    std::string base = "styles/" + std::string(id);
    std::string hoja = base + "/STYLE.md", meta = base + "/style.json";
    // This iterator points into the local index and is read again further down, so index must stay
    // alive and unchanged until then.
    auto version = index.find(hoja);
    if (version == index.end() || !index.contains(meta)) return fail("El estilo no está en el catálogo instalado.");
    auto texto = readOwnFile(pathJoin(folder, hoja));
    if (!texto || huellaMotor(*texto) != version->second) return fail("La ficha no coincide con el motor verificado.");
    FichaDireccion f;
    f.metadatos = TRY(recursoDireccion(folder, index, meta));
    f.id = std::string(id);
    auto titulo = titulosExplainer().find(id);
    // The name is chosen in three steps: the built-in style's own name, a title that is not blank,
    // and finally the id, so f.nombre does not depend on every style having a title.
    if (id == kSlugDimensional)
        f.nombre = estiloDimensional().name;
    else if (titulo != titulosExplainer().end() && !trimSpace(titulo->second).empty())
        f.nombre = titulo->second;
    else
        f.nombre = f.id;
    f.ficha = std::move(*texto);
    // Appended after the digest check on purpose: the index knows only the bytes of STYLE.md. As a
    // result version identifies that file alone, and a change in the appended text leaves it the
    // same.
    if (id == kSlugDimensional) f.ficha += direccionDimensional();
    f.version = version->second;
    TecnicaEstilo t = tecnicaDe(id);
    f.tecnica = std::string(t.tecnica);
    f.alcance = std::string(t.alcance);
    return f;
}

Result<std::map<std::string, std::string>> estilosPlan(const std::string& folder, const acciones::Plan& plan) {
    std::map<std::string, std::string> versiones;
    for (size_t i = 0; i < plan.Escenas.size(); i++) {
        const acciones::Escena& e = plan.Escenas[i];
        // Scenes with another kind of image need no sheet. A style already in the map is skipped
        // too, so three scenes in one style cost one read.
        if (e.Imagen != acciones::kImagenOriginal || versiones.contains(e.Estilo)) continue;
        auto f = fichaDireccion(folder, e.Estilo);
        // Scene numbers in messages count from 1: a failure at i = 2 reads "Escena 3."
        if (!f) return fail(Errorf("Escena %d. %w", i + 1, f.error()));
        versiones[e.Estilo] = f->version;
    }
    return versiones;
}

Result<std::map<std::string, std::string>> direccionExplainer(const std::string& folder) {
    IndiceExplainer index = TRY(indiceExplainer(folder));
    std::map<std::string, std::string> out;
    // One loaded index serves all the documents, so they are checked against the same list. TRY
    // leaves the function at the first one that fails.
    for (std::string_view rel : kDocumentosDireccion) out[std::string(rel)] = TRY(recursoDireccion(folder, index, rel));
    return out;
}

}  // namespace studio
