// Fonts into the user's styles: a catalogue family or a font of the user's
// folder stored in the style's fuentes/ with its licence, and set in a role.
#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"
#include "styles/estilos.h"
#include "styles/fuentes_catalogo.h"
#include "styles/fuentes_mias.h"

namespace studio {

Result<std::pair<std::string, int>> Estilos::PonerFuenteCatalogo(const Context& ctx, std::string_view slug,
                                                                 std::string_view familia, int peso) {
    // Brenk's own styles are refused before anything is fetched, so this error costs no download.
    if (esDeBrenk(slug)) return fail("los estilos de Brenk no se cambian: duplícalo para elegir otra fuente");
    FuenteElegida f = TRY(FuenteCatalogo(ctx, familia, peso));
    // The licence is fetched before the first write. If either download fails, the call returns
    // before the font has entered the style.
    std::string licencia = TRY(bajarDelCatalogo(ctx, f.familia, f.familia.LicArchivo, f.familia.LicBlob));
    std::string rel = TRY(SubirFuente(slug, nombreArchivoFuente(f.archivo.Nombre), f.bytes));
    std::string dir = TRY(carpetaMia(slug));
    TRY(writeFileAtomic(pathJoin(dir, licenciaEnEstilo(f.familia)), licencia, 0644));
    // The role is not set here. The caller gets the stored path and the weight that pesoEn gives
    // for this file, which can differ from the one asked for.
    return std::pair{rel, pesoEn(f.archivo, peso)};
}

Result<EstiloInfo> Estilos::ponerRol(std::string_view slug, std::string_view rol, const std::string& archivo,
                                     int peso) {
    // The hook, when set, runs before the lock is taken, so what it saves is part of what is read
    // below.
    if (antesDelRol) antesDelRol();
    // Read, changed and saved under one hold of the lock: a save made by the
    // window or the other program meanwhile is in what is read here.
    Bloqueo held = TRY(bloquear());
    EstiloFS fs = TRY(fsDe(slug));
    Json estilo = TRY(leerEstiloJSON(fs));
    // These are references into estilo, so the edits land in the document that is saved. A missing
    // or non-object value becomes an empty object first; an existing entry keeps its other keys.
    Json& fuentes = estilo["fuentes"];
    if (!fuentes.is_object()) fuentes = Json::object();
    Json& entrada = fuentes[std::string(rol)];
    if (!entrada.is_object()) entrada = Json::object();
    entrada["archivo"] = archivo;
    // A weight of 0 or less means none was given: the key is not written, and a weight already in
    // the entry stays.
    if (peso > 0) entrada["peso"] = peso;
    // The held lock is handed on, so no other holder of it can save between the read above and
    // this write.
    return guardar(held, slug, std::move(estilo));
}

Result<Estilos::FuenteRol> Estilos::FuenteEnRol(const Context& ctx, std::string_view slug, std::string_view rol,
                                                std::string_view familia, int peso) {
    // Checked first, so that a wrong role neither downloads a font nor leaves one stored in the
    // style.
    TRY(rolValido(rol));
    auto [archivo, usado] = TRY(PonerFuenteCatalogo(ctx, slug, familia, peso));
    EstiloInfo info = TRY(ponerRol(slug, rol, archivo, usado));
    return FuenteRol{archivo, usado, std::move(info)};
}

Result<std::string> Estilos::copiarMiFuente(std::string_view slug, std::string_view archivo, std::string_view bytes) {
    std::string rel = TRY(SubirFuente(slug, archivo, bytes));
    // The licence is copied on a best-effort basis: if it can't be found, read or written, the
    // font still counts as copied.
    if (std::string lic = licenciaDeMiFuente(app_, archivo); !lic.empty()) {
        if (auto texto = readFile(pathJoin(carpetaMisFuentes(app_), lic))) {
            // "inter.licencia.txt" gives "inter", stored as "LICENCIA-inter.txt". The subtraction
            // can't wrap, because licenciaDeMiFuente returns either nothing or a name longer than
            // that ending.
            std::string prefijo = lic.substr(0, lic.size() - std::string_view(".licencia.txt").size());
            if (auto dir = carpetaMia(slug))
                (void)writeFileAtomic(pathJoin(*dir, "fuentes", "LICENCIA-" + prefijo + ".txt"), *texto, 0644);
        }
    }
    return rel;
}

Result<Estilos::FuenteRol> Estilos::MiFuenteEnRol(std::string_view slug, std::string_view rol,
                                                  std::string_view archivo, int peso) {
    TRY(rolValido(rol));
    std::string bytes = TRY(LeerMiFuente(app_, archivo));
    std::string rel = TRY(copiarMiFuente(slug, archivo, bytes));
    EstiloInfo info = TRY(ponerRol(slug, rol, rel, peso));
    // The weight is returned as it was passed in, 0 included, unlike in FuenteEnRol, which returns
    // the one found in the catalogue.
    return FuenteRol{rel, peso, std::move(info)};
}

}  // namespace studio
