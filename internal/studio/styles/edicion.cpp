// Changing the user's styles: copies, new styles, saves, fonts and the trash.
// Built-in styles are only ever copied.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "base/files.h"
#include "base/timeutil.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/workspace.h"
#include "styles/estilos.h"
#include "styles/fuentes_mias.h"
#include "styles/obra.h"
#include "styles/revision.h"

namespace studio {

namespace {

// The slug a name asks for, before a number makes it free.
std::string slugPedido(std::string_view nombre) {
    // Slug gives a word of its own when nothing of the name is kept; a
    // leading "a" tells that case apart from a name that merely says it.
    std::string s = Slug(nombre);
    // A name that keeps nothing gives just "a" here, whatever word Slug falls back on. A name
    // whose slug is "estilo" itself also becomes "mi-estilo".
    if (Slug("a " + std::string(nombre)) == "a" || s == "estilo") s = "mi-estilo";
    // The cut can fall right after a hyphen, which the trim then removes.
    if (s.size() > 40) s = trim(s.substr(0, 40), "-");
    if (!slugEstiloValido(s)) s = "mi-estilo";
    return s;
}

// The start of the hidden folders that new styles are built in.
constexpr std::string_view kObra = ".obra-";

// The plain base comes first and the numbers start at 2: "oro", "oro-2", "oro-3".
std::string candidato(const std::string& base, int n) {
    return n == 1 ? base : Sprintf("%s-%d", base, n);
}

// The object without its version, as the version comparison reads it.
std::string sinVersion(Json j) {
    // Taken by value, so the erase touches only this copy. Sorting the keys keeps their order from
    // counting as a change.
    if (j.is_object()) j.erase("version");
    return encodeJson(sortedKeys(j)).value_or("");
}

// A path inside the style: none of its parts hidden.
bool parteOculta(std::string_view path) {
    // Looks at each part, so "fuentes/.x/a.ttf" is hidden although its last part is not.
    for (const auto& part : split(path, "/")) {
        if (hasPrefix(part, ".")) return true;
    }
    return false;
}

}  // namespace

// Raises the last number of a version by one: "1.9" gives "1.10" and "2.0.3" gives "2.0.4".
// Without a dot, or when the last part is not all digits, ".1" is added instead: "2" gives "2.1"
// and "1.0b" gives "1.0b.1". An empty version counts as "1.0" and gives "1.1".
std::string subirVersion(std::string_view version) {
    std::string v = trimSpace(version);
    if (v.empty()) return "1.1";
    size_t dot = v.rfind('.');
    if (dot == std::string::npos) return v + ".1";
    std::string last = v.substr(dot + 1);
    // At most 17 digits pass, which fit in a long long, so stoll below can't throw and adding one
    // can't overflow.
    bool whole = !last.empty() && last.size() < 18 &&
                 std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!whole) return v + ".1";
    return v.substr(0, dot + 1) + std::to_string(std::stoll(last) + 1);
}

Result<void> escribirEstiloJSON(const std::string& folder, const Json& estilo) {
    // Encoded before the file is touched: a failure here leaves the previous estilo.json as it
    // was.
    std::string text = TRY(encodeJson(sortedKeys(estilo), true, false));
    return writeFileAtomic(folder + "/estilo.json", text + "\n", 0644);
}

// Takes the mutex for the threads that share this object, then the lock file for other programs.
// Both belong to the returned Bloqueo and last as long as it does, so a caller keeps it in a local
// until its work is done. The mutex is not recursive: a method holding it must not call Duplicar,
// Guardar or Borrar.
Result<Estilos::Bloqueo> Estilos::bloquear() {
    Bloqueo b{std::unique_lock<std::mutex>(mu_), FileLock()};
    // The lock file lives in this folder, so the folder has to exist first. If either step fails,
    // the mutex is released as b goes away.
    TRY(mkdirAll(misRoot(), 0755));
    b.archivo = TRY(FileLock::acquire(misRoot() + "/.estilos.lock"));
    return b;
}

// Only looks for a free name and reserves nothing, so the name may be taken by the time it is
// used; colocarEstilo settles that with its rename.
std::string Estilos::slugLibre(std::string_view nombre) const {
    std::string base = slugPedido(nombre);
    for (int n = 1;; n++) {
        std::string s = candidato(base, n);
        struct stat st {};
        // lstat looks at a link itself, so even a link that points nowhere counts as a taken name.
        if (!esDeBrenk(s) && ::lstat((misRoot() + "/" + s).c_str(), &st) != 0) return s;
    }
}

Result<std::string> carpetaObra(const std::string& root) {
    TRY(mkdirAll(root, 0755));
    std::string dir = root + "/" + std::string(kObra) + randHex(6);
    // A plain mkdir fails when the folder already exists, so two builders can't end up sharing
    // one.
    if (::mkdir(dir.c_str(), 0755) != 0) return fail(pathError("mkdir", dir, errno));
    return dir;
}

// Moves the finished folder obra to the first free name under root and returns the slug it got.
// escribir runs before each attempt, because the slug is also written inside the folder, and runs
// again with the next number if the name was taken meanwhile. On failure obra stays where it was,
// for the caller to remove.
Result<std::string> colocarEstilo(const std::string& root, const std::string& obra, std::string_view nombre,
                                  const std::function<Result<void>(const std::string& slug)>& escribir) {
    std::string base = slugPedido(nombre);
    for (int n = 1;; n++) {
        std::string s = candidato(base, n);
        struct stat st {};
        if (esDeBrenk(s) || ::lstat((root + "/" + s).c_str(), &st) == 0) continue;
        TRY(escribir(s));
        // Whole or not at all: a folder an agent made meanwhile under that
        // name stays as it is, and the next number is tried.
        auto moved = renameNoReplace(obra, root + "/" + s);
        if (moved) return s;
        // Only "already exists" leads to the next number. The loop has no limit, so an error that
        // repeats for every name must end it here.
        if (!moved.error().is(kExist)) return fail(moved.error());
    }
}

// Removes the building folders that interrupted copies left and old temporary files inside the
// styles. It reports nothing, and a root that can't be read is left alone. Call it before making a
// building folder of one's own, which would be removed too.
void limpiarRestosEstilos(const std::string& root) {
    auto entradas = readDir(root);
    if (!entradas) return;
    int64_t ahora = Time::now().unix();
    // A temporary file of writeFileAtomic: ".<name>.<12 hex>.tmp".
    auto temporal = [](std::string_view name) {
        // 19 is the shortest such name: a dot, one character, a dot, 12 digits and ".tmp".
        if (!hasPrefix(name, ".") || !hasSuffix(name, ".tmp") || name.size() < 19) return false;
        // In ".a.0123456789ab.tmp", 19 long, the digits start at 3 and the dot before them stands
        // at 2.
        std::string_view hex = name.substr(name.size() - 16, 12);
        return name[name.size() - 17] == '.' &&
               std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    };
    // Other writers of a style's files (its sheet, its fonts) hold no lock:
    // only a temporary file no write could still be using goes.
    std::function<void(const std::string&, int)> barrer = [&](const std::string& dir, int hondo) {
        auto hijos = readDir(dir);
        if (!hijos) return;
        for (const auto& e : *hijos) {
            // Links are not followed, so the sweep stays within the style's own folder.
            if (e.link) continue;
            std::string path = dir + "/" + e.name;
            if (e.dir) {
                // The style's folder is level 1, so files are looked at down to two folders below
                // it.
                if (hondo < 3) barrer(path, hondo + 1);
                continue;
            }
            auto st = pathStamp(path);
            // The file must have gone unchanged for more than ten minutes; one whose stamp can't
            // be read stays.
            if (temporal(e.name) && st && ahora - st->mtimeSec > 600) ::unlink(path.c_str());
        }
    };
    for (const auto& e : *entradas) {
        if (e.link || !e.dir) continue;
        std::string dir = root + "/" + e.name;
        // Built under the lock, which the caller holds: no copy is making it.
        if (hasPrefix(e.name, kObra)) {
            removeTree(dir);
        } else if (slugEstiloValido(e.name)) {
            barrer(dir, 1);
        }
    }
}

// Asks for estilo.json as well as a valid slug, so a bare folder of that name does not count as a
// style.
Result<std::string> Estilos::carpetaMia(std::string_view slug) const {
    std::string dir = misRoot() + "/" + std::string(slug);
    if (!slugEstiloValido(slug) || !fileExists(dir + "/estilo.json"))
        return fail(Errorf("no existe el estilo «%s»", slug));
    return dir;
}

Result<EstiloInfo> Estilos::Duplicar(std::string_view origen, std::string_view nombreNuevo) {
    // Held until the return: the cleanup below may remove building folders only while no other
    // copy is at work.
    Bloqueo held = TRY(bloquear());
    EstiloFS fs = TRY(fsDe(origen));
    Json estilo = TRY(leerEstiloJSON(fs));
    std::string nombre = trimSpace(nombreNuevo);
    if (nombre.empty()) {
        std::string suyo = jstr(estilo, "nombre");
        // An origin without a name lends its slug, so "oro" gives "oro (mío)".
        nombre = (suyo.empty() ? std::string(origen) : suyo) + " (mío)";
    }
    // Built in a hidden folder and moved in whole: a copy cut short never
    // stands as a style.
    limpiarRestosEstilos(misRoot());
    std::string dir = TRY(carpetaObra(misRoot()));
    // A lambda, so that every TRY inside it comes back to one place, where the half-made folder is
    // removed.
    auto copiar = [&]() -> Result<std::string> {
        for (const auto& e : fs.recorrer()) {
            // estilo.json is left out because it is written afresh below with the copy's own name,
            // version and slug.
            if (parteOculta(e.path) || e.path == "lamina.jpg" || e.path == "estilo.json") continue;
            std::string dest = dir + "/" + e.path;
            if (e.carpeta) {
                TRY(mkdirAll(dest, 0755));
                continue;
            }
            std::string data = TRY(fs.leer(e.path));
            TRY(writeNewFile(dest, data, 0644));
        }
        estilo["nombre"] = nombre;
        estilo["version"] = "1.0";
        estilo["basado"] = std::string(origen);
        return colocarEstilo(misRoot(), dir, nombre, [&](const std::string& slug) {
            // The slug is known only when a name is tried, so the file is written again for each
            // attempt.
            estilo["slug"] = slug;
            return escribirEstiloJSON(dir, estilo);
        });
    };
    auto slug = copiar();
    if (!slug) {
        removeTree(dir);  // the hidden folder was made here
        return fail(slug.error());
    }
    // Raises the change counter, so the window's next poll gets the full state instead of a 204.
    app_.Bump();
    return Info(*slug);
}

// A new style is a copy of base, or of "brenk" when base is blank. The name is required here,
// whereas Duplicar would derive one from its origin.
Result<EstiloInfo> Estilos::Nuevo(std::string_view base, std::string_view nombre) {
    if (trimSpace(nombre).empty()) return fail("falta el nombre del estilo");
    std::string b = trimSpace(base);
    return Duplicar(b.empty() ? "brenk" : b, nombre);
}

Result<EstiloInfo> Estilos::Guardar(std::string_view slug, const Json& estilo) {
    Bloqueo held = TRY(bloquear());
    return guardar(held, slug, estilo);
}

// The unnamed Bloqueo is never read: asking for it makes the caller show that it holds the lock,
// which this method does not take itself.
Result<EstiloInfo> Estilos::guardar(const Bloqueo&, std::string_view slug, Json estilo) {
    if (esDeBrenk(slug)) return fail("los estilos de Brenk no se cambian: duplícalo y edita la copia");
    std::string dir = TRY(carpetaMia(slug));
    if (estilo.is_null()) return fail("estilo vacío");
    if (!estilo.is_object()) return fail("estilo.json no es JSON válido: no es un objeto");
    EstiloFS fs = TRY(fsDe(slug));
    // A file that can't be read counts as an empty object, so a save can replace it. The version
    // then starts from "1.0" and, as the contents differ, is saved as "1.1".
    Json disco = leerEstiloJSON(fs).value_or(Json::object());
    estilo["slug"] = std::string(slug);
    estilo["formato"] = 1;
    if (jstr(estilo, "nombre").empty()) {
        std::string n = jstr(disco, "nombre");
        estilo["nombre"] = n.empty() ? std::string(slug) : n;
    }
    // A save that leaves out basado keeps the recorded origin; one that gives another value
    // replaces it.
    if (!jstr(disco, "basado").empty() && jstr(estilo, "basado").empty()) estilo["basado"] = disco["basado"];
    std::string version = jstr(disco, "version");
    if (version.empty()) version = "1.0";
    // A version sent by the caller is ignored: the one on disk counts and rises only when
    // something else changed. Saving the same contents over "1.4" keeps "1.4"; a change gives
    // "1.5". The fields above are filled in first, or a request that merely omits them would count
    // as changed.
    if (sinVersion(estilo) != sinVersion(disco)) version = subirVersion(version);
    estilo["version"] = version;
    if (auto sub = estilo.find("subtitulos"); sub != estilo.end() && sub->is_object()) {
        std::string archivo = jstr(*sub, "archivo");
        if (!archivo.empty() && archivoDentro(fs, archivo)) {
            if (auto bytes = fs.leer(archivo)) {
                // The family read from the font's own bytes replaces the one sent; when none can
                // be read, the sent value stays.
                if (std::string familia = familiaFuente(*bytes); !familia.empty()) (*sub)["familia"] = familia;
            }
        }
    }
    TRY(escribirEstiloJSON(dir, estilo));
    app_.Bump();
    return Info(slug);
}

// Stores the font and returns its path relative to the style. estilo.json is not touched, so using
// the font takes a save that names this path.
Result<std::string> Estilos::SubirFuente(std::string_view slug, std::string_view nombre, std::string_view bytes) {
    if (esDeBrenk(slug)) return fail("los estilos de Brenk no se cambian");
    std::string dir = TRY(carpetaMia(slug));
    // Cuts at either separator: "C:\letras\Oro.TTF" and "letras/Oro.TTF" both leave "Oro.TTF",
    // whose extension is then ".ttf".
    size_t cut = nombre.find_last_of("/\\");
    std::string_view base = cut == std::string_view::npos ? nombre : nombre.substr(cut + 1);
    size_t dot = base.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : toLowerASCII(base.substr(dot));
    if (!esExtensionFuente(base))
        return fail("la fuente debe ser .ttf, .otf, .woff2 o .woff");
    // The upper limit is 8 × 1024 × 1024 bytes, and a font of exactly that size passes.
    if (bytes.size() < 64 || bytes.size() > 8388608) return fail("la fuente debe pesar menos de 8 MB");
    std::string_view stem = base.substr(0, dot);
    std::string guardado = slugArchivo(stem);
    TRY(mkdirAll(dir + "/fuentes", 0755));
    std::string rel = "fuentes/" + guardado + ext;
    // A second upload that gives the same file name replaces the earlier font.
    TRY(writeFileAtomic(dir + "/" + rel, bytes, 0644));
    app_.Bump();
    return rel;
}

Result<void> Estilos::Borrar(std::string_view slug) {
    Bloqueo held = TRY(bloquear());
    if (esDeBrenk(slug)) return fail("los estilos de Brenk no se pueden borrar");
    if (!slugEstiloValido(slug)) return fail("estilo inválido");
    std::string dir = misRoot() + "/" + std::string(slug);
    // Asks only for the folder, unlike carpetaMia, so a style that has lost its estilo.json can
    // still be deleted.
    if (!dirExists(dir)) return fail(Errorf("no existe el estilo «%s»", slug));
    std::string papelera = app_.WS.Hidden("papelera");
    TRY(mkdirAll(papelera, 0755));
    // A second delete of the slug in the same second takes "-2", "-3"...
    std::string base = papelera + "/" + Sprintf("estilo-%s-%d", slug, Time::now().unix());
    for (int n = 1;; n++) {
        // The whole folder goes to the trash in one rename, which refuses to replace an earlier
        // entry of the same name.
        auto moved = renameNoReplace(dir, n == 1 ? base : Sprintf("%s-%d", base, n));
        if (moved) break;
        // An error other than "already exists" ends the loop at once, and 1000 taken names end it
        // too.
        if (!moved.error().is(kExist) || n >= 1000) return fail(moved.error());
    }
    app_.Bump();
    return {};
}

}  // namespace studio
