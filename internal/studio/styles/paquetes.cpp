// Style packages (.brenkestilo): one zip of a style's folder, written for any
// style and read into a new user style. A package comes from another
// computer: nothing in it may land outside the new folder or fill the disk.
#include <algorithm>
#include <map>

#include "base/archivo.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"
#include "styles/estilos.h"
#include "styles/obra.h"

namespace studio {

namespace {

constexpr int64_t kPaqueteMax = 41943040;      // 40 MiB
constexpr size_t kEntradasMax = 200;
constexpr int64_t kArchivoMax = 12582912;      // 12 MiB
constexpr int64_t kTotalMax = 62914560;        // 60 MiB

// An entry's name as the package rules read it: backslashes as slashes, one
// leading slash dropped.
std::string nombreEntrada(std::string_view nombre) {
    std::string n = replaceAll(nombre, "\\", "/");
    if (hasPrefix(n, "/")) n.erase(0, 1);
    return n;
}

// The rest of an entry's name below the style's root, when the rules take it.
bool restoAceptado(std::string_view rest) {
    // A rest starting with "/" (an entry "//x") would join as an absolute path.
    if (rest.empty() || rest.front() == '/' || pathClean(rest) != rest) return false;
    if (hasPrefix(rest, "../") || hasPrefix(rest, ".") || contains(rest, ":")) return false;
    if (std::count(rest.begin(), rest.end(), '/') > 2) return false;
    std::string_view last = rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1);
    size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext = toLowerASCII(last.substr(dot));
    return std::find(extsPaquete.begin(), extsPaquete.end(), ext) != extsPaquete.end();
}

}  // namespace

Result<std::string> Estilos::Exportar(std::string_view slug) const {
    EstiloFS fs = TRY(fsDe(slug));
    std::vector<ArchivoZip> archivos;
    for (const auto& e : fs.recorrer()) {
        if (e.carpeta) continue;
        size_t slash = e.path.rfind('/');
        if (hasPrefix(std::string_view(e.path).substr(slash == std::string::npos ? 0 : slash + 1), ".")) continue;
        std::string data = TRY(fs.leer(e.path));
        archivos.push_back({std::string(slug) + "/" + e.path, std::move(data)});
    }
    return escribirZip(archivos, Time::now());
}

Result<EstiloInfo> Estilos::Importar(std::string_view paquete) {
    if (int64_t(paquete.size()) > kPaqueteMax) return fail("el archivo pesa más de 40 MB");
    // Both walks together inflate no more than the contents the rules take.
    TopeArchivo tope{kTotalMax + kArchivoMax + 1};
    // First the names alone: the count and the root.
    struct Vista {
        std::string nombre;
        bool archivo = false, carpeta = false;
        int64_t tamano = -1;
    };
    std::vector<Vista> vistas;
    auto leidas = recorrerZipEnMemoria(paquete, tope, [&](const EntradaArchivo& e, ContenidoArchivo&) -> Result<void> {
        vistas.push_back({nombreEntrada(e.nombre), e.archivo, e.carpeta, e.tamano});
        if (vistas.size() > kEntradasMax) return fail("el estilo trae demasiados archivos");
        return {};
    });
    if (!leidas) {
        if (vistas.size() > kEntradasMax) return fail(leidas.error());
        return fail("no es un archivo de estilo (.brenkestilo)");
    }
    std::optional<std::string> raiz;
    for (const auto& v : vistas) {
        if (v.carpeta) continue;
        size_t slashes = size_t(std::count(v.nombre.begin(), v.nombre.end(), '/'));
        if ((v.nombre == "estilo.json" || hasSuffix(v.nombre, "/estilo.json")) && slashes <= 1) {
            raiz = v.nombre.substr(0, v.nombre.size() - std::string_view("estilo.json").size());
            break;
        }
    }
    if (!raiz) return fail("el archivo no trae estilo.json");

    // Then the contents of the entries the rules take.
    std::map<std::string, std::string> archivos;
    int64_t total = 0;
    size_t i = 0;
    TRY(recorrerZipEnMemoria(paquete, tope, [&](const EntradaArchivo&, ContenidoArchivo& c) -> Result<void> {
        const Vista& v = vistas[i++];
        if (v.carpeta || !v.archivo || hasSuffix(v.nombre, "/") || !hasPrefix(v.nombre, *raiz)) return {};
        std::string rest = v.nombre.substr(raiz->size());
        if (!restoAceptado(rest)) return {};
        if (v.tamano > kArchivoMax) return fail(Errorf("%s pesa demasiado", rest));
        std::string data = TRY(c.leer(kArchivoMax + 1));
        // A content longer than it said it was is refused all the same.
        if (int64_t(data.size()) > kArchivoMax) return fail(Errorf("%s pesa demasiado", rest));
        total += int64_t(data.size());
        if (total > kTotalMax) return fail("el estilo pesa demasiado");
        archivos[rest] = std::move(data);
        return {};
    }));
    auto it = archivos.find("estilo.json");
    if (it == archivos.end()) return fail("estilo.json no es JSON válido");
    auto objeto = parseJson(it->second);
    if (!objeto || !objeto->is_object()) return fail("estilo.json no es JSON válido");
    Json estilo = std::move(*objeto);

    Bloqueo held = TRY(bloquear());
    std::string nombre = jstr(estilo, "nombre");
    if (nombre.empty()) nombre = "Estilo importado";
    std::string deseo = jstr(estilo, "slug");
    if (deseo.empty() || esDeBrenk(deseo)) deseo = nombre;
    // Built in a hidden folder and moved in whole: "a failed import leaves
    // no half style", a killed one included.
    limpiarRestosEstilos(misRoot());
    std::string dir = TRY(carpetaObra(misRoot()));
    auto escribir = [&]() -> Result<std::string> {
        for (const auto& [rel, data] : archivos) {
            if (rel == "estilo.json") continue;
            std::string dest = pathClean(dir + "/" + rel);
            // Checked once more on the joined path: it lies inside the new folder.
            if (!hasPrefix(dest, dir + "/")) continue;
            TRY(mkdirAll(pathDir(dest), 0755));
            TRY(writeNewFile(dest, data, 0644));
        }
        return colocarEstilo(misRoot(), dir, deseo, [&](const std::string& slug) {
            estilo["slug"] = slug;
            return escribirEstiloJSON(dir, estilo);
        });
    };
    auto slug = escribir();
    if (!slug) {
        removeTree(dir);  // the hidden folder was made here
        return fail(slug.error());
    }
    app_.Bump();
    return Info(*slug);
}

}  // namespace studio
