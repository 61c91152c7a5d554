// Changing the user's styles: copies, new styles, saves, fonts and the trash.
// Built-in styles are only ever copied.
#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/workspace.h"
#include "styles/estilos.h"
#include "styles/fuentes_mias.h"
#include "styles/revision.h"

namespace studio {

namespace {

// The slug a name asks for, before a number makes it free.
std::string slugPedido(std::string_view nombre) {
    // Slug gives a word of its own when nothing of the name is kept; a
    // leading "a" tells that case apart from a name that merely says it.
    std::string s = Slug(nombre);
    if (Slug("a " + std::string(nombre)) == "a" || s == "estilo") s = "mi-estilo";
    if (s.size() > 40) s = trim(s.substr(0, 40), "-");
    if (!slugEstiloValido(s)) s = "mi-estilo";
    return s;
}

std::string candidato(const std::string& base, int n) {
    return n == 1 ? base : Sprintf("%s-%d", base, n);
}

// The object without its version, as the version comparison reads it.
std::string sinVersion(Json j) {
    if (j.is_object()) j.erase("version");
    return encodeJson(sortedKeys(j)).value_or("");
}

// A path inside the style: none of its parts hidden.
bool parteOculta(std::string_view path) {
    for (const auto& part : split(path, "/")) {
        if (hasPrefix(part, ".")) return true;
    }
    return false;
}

}  // namespace

std::string subirVersion(std::string_view version) {
    std::string v = trimSpace(version);
    if (v.empty()) return "1.1";
    size_t dot = v.rfind('.');
    if (dot == std::string::npos) return v + ".1";
    std::string last = v.substr(dot + 1);
    bool whole = !last.empty() && last.size() < 18 &&
                 std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!whole) return v + ".1";
    return v.substr(0, dot + 1) + std::to_string(std::stoll(last) + 1);
}

Result<void> escribirEstiloJSON(const std::string& folder, const Json& estilo) {
    std::string text = TRY(encodeJson(sortedKeys(estilo), true, false));
    return writeFileAtomic(folder + "/estilo.json", text + "\n", 0644);
}

Result<Estilos::Bloqueo> Estilos::bloquear() {
    Bloqueo b{std::unique_lock<std::mutex>(mu_), FileLock()};
    TRY(mkdirAll(misRoot(), 0755));
    b.archivo = TRY(FileLock::acquire(misRoot() + "/.estilos.lock"));
    return b;
}

std::string Estilos::slugLibre(std::string_view nombre) const {
    std::string base = slugPedido(nombre);
    for (int n = 1;; n++) {
        std::string s = candidato(base, n);
        struct stat st {};
        if (!esDeBrenk(s) && ::lstat((misRoot() + "/" + s).c_str(), &st) != 0) return s;
    }
}

Result<std::pair<std::string, std::string>> Estilos::carpetaNueva(const Bloqueo&, std::string_view nombre) {
    std::string base = slugPedido(nombre);
    TRY(mkdirAll(misRoot(), 0755));
    for (int n = 1;; n++) {
        std::string s = candidato(base, n);
        if (esDeBrenk(s)) continue;
        std::string dir = misRoot() + "/" + s;
        // Made exclusively: what is there already (a folder an agent is still
        // writing) is neither taken nor touched, and two programs never get
        // the same slug.
        if (::mkdir(dir.c_str(), 0755) == 0) return std::pair{s, dir};
        if (errno != EEXIST) return fail(pathError("mkdir", dir, errno));
    }
}

Result<std::string> Estilos::carpetaMia(std::string_view slug) const {
    std::string dir = misRoot() + "/" + std::string(slug);
    if (!slugEstiloValido(slug) || !fileExists(dir + "/estilo.json"))
        return fail(Errorf("no existe el estilo «%s»", slug));
    return dir;
}

Result<EstiloInfo> Estilos::Duplicar(std::string_view origen, std::string_view nombreNuevo) {
    Bloqueo held = TRY(bloquear());
    EstiloFS fs = TRY(fsDe(origen));
    Json estilo = TRY(leerEstiloJSON(fs));
    std::string nombre = trimSpace(nombreNuevo);
    if (nombre.empty()) {
        std::string suyo = jstr(estilo, "nombre");
        nombre = (suyo.empty() ? std::string(origen) : suyo) + " (mío)";
    }
    auto [slug, dir] = TRY(carpetaNueva(held, nombre));
    auto copiar = [&]() -> Result<void> {
        for (const auto& e : fs.recorrer()) {
            if (parteOculta(e.path) || e.path == "lamina.jpg") continue;
            std::string dest = dir + "/" + e.path;
            if (e.carpeta) {
                TRY(mkdirAll(dest, 0755));
                continue;
            }
            std::string data = TRY(fs.leer(e.path));
            TRY(writeNewFile(dest, data, 0644));
        }
        estilo["slug"] = slug;
        estilo["nombre"] = nombre;
        estilo["version"] = "1.0";
        estilo["basado"] = std::string(origen);
        return escribirEstiloJSON(dir, estilo);
    };
    if (auto done = copiar(); !done) {
        removeTree(dir);  // the folder was made here, exclusively
        return fail(done.error());
    }
    app_.Bump();
    return Info(slug);
}

Result<EstiloInfo> Estilos::Nuevo(std::string_view base, std::string_view nombre) {
    if (trimSpace(nombre).empty()) return fail("falta el nombre del estilo");
    std::string b = trimSpace(base);
    return Duplicar(b.empty() ? "brenk" : b, nombre);
}

Result<EstiloInfo> Estilos::Guardar(std::string_view slug, const Json& estilo) {
    Bloqueo held = TRY(bloquear());
    return guardar(held, slug, estilo);
}

Result<EstiloInfo> Estilos::guardar(const Bloqueo&, std::string_view slug, Json estilo) {
    if (esDeBrenk(slug)) return fail("los estilos de Brenk no se cambian: duplícalo y edita la copia");
    std::string dir = TRY(carpetaMia(slug));
    if (estilo.is_null()) return fail("estilo vacío");
    if (!estilo.is_object()) return fail("estilo.json no es JSON válido: no es un objeto");
    EstiloFS fs = TRY(fsDe(slug));
    Json disco = leerEstiloJSON(fs).value_or(Json::object());
    estilo["slug"] = std::string(slug);
    estilo["formato"] = 1;
    if (jstr(estilo, "nombre").empty()) {
        std::string n = jstr(disco, "nombre");
        estilo["nombre"] = n.empty() ? std::string(slug) : n;
    }
    if (!jstr(disco, "basado").empty() && jstr(estilo, "basado").empty()) estilo["basado"] = disco["basado"];
    std::string version = jstr(disco, "version");
    if (version.empty()) version = "1.0";
    if (sinVersion(estilo) != sinVersion(disco)) version = subirVersion(version);
    estilo["version"] = version;
    if (auto sub = estilo.find("subtitulos"); sub != estilo.end() && sub->is_object()) {
        std::string archivo = jstr(*sub, "archivo");
        if (!archivo.empty() && archivoDentro(fs, archivo)) {
            if (auto bytes = fs.leer(archivo)) {
                if (std::string familia = familiaFuente(*bytes); !familia.empty()) (*sub)["familia"] = familia;
            }
        }
    }
    TRY(escribirEstiloJSON(dir, estilo));
    app_.Bump();
    return Info(slug);
}

Result<std::string> Estilos::SubirFuente(std::string_view slug, std::string_view nombre, std::string_view bytes) {
    if (esDeBrenk(slug)) return fail("los estilos de Brenk no se cambian");
    std::string dir = TRY(carpetaMia(slug));
    size_t cut = nombre.find_last_of("/\\");
    std::string_view base = cut == std::string_view::npos ? nombre : nombre.substr(cut + 1);
    size_t dot = base.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : toLowerASCII(base.substr(dot));
    if (!esExtensionFuente(base))
        return fail("la fuente debe ser .ttf, .otf, .woff2 o .woff");
    if (bytes.size() < 64 || bytes.size() > 8388608) return fail("la fuente debe pesar menos de 8 MB");
    std::string_view stem = base.substr(0, dot);
    std::string guardado = slugArchivo(stem);
    TRY(mkdirAll(dir + "/fuentes", 0755));
    std::string rel = "fuentes/" + guardado + ext;
    TRY(writeFileAtomic(dir + "/" + rel, bytes, 0644));
    app_.Bump();
    return rel;
}

Result<void> Estilos::Borrar(std::string_view slug) {
    Bloqueo held = TRY(bloquear());
    if (esDeBrenk(slug)) return fail("los estilos de Brenk no se pueden borrar");
    if (!slugEstiloValido(slug)) return fail("estilo inválido");
    std::string dir = misRoot() + "/" + std::string(slug);
    if (!dirExists(dir)) return fail(Errorf("no existe el estilo «%s»", slug));
    std::string papelera = app_.WS.Hidden("papelera");
    TRY(mkdirAll(papelera, 0755));
    TRY(renameNoReplace(dir, papelera + "/" + Sprintf("estilo-%s-%d", slug, Time::now().unix())));
    app_.Bump();
    return {};
}

}  // namespace studio
