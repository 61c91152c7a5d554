// The sample films' phrases as the link reads them, the proposal rules, and
// the capture of a route operation's answer for direct mode.
#include <sys/stat.h>

#include "acciones/film.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/manifiesto.h"
#include "server/chat.h"
#include "styles/explainer.h"

namespace studio {

namespace {

constexpr int64_t kFrasesMax = 16384;
constexpr size_t kTextoFraseMax = 400;
constexpr std::string_view kArchivoFrases = "frases.json";

bool carpetaPropia(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool archivoPropio(const std::string& path, int64_t max) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max;
}

// At most 24 letters, no control character and neither "<" nor ">".
bool lineaSimple(const std::string& s) {
    if (runeCount(s) > 24) return false;
    for (char32_t r : runes(s))
        if (acciones::esControl(r) || r == '<' || r == '>') return false;
    return true;
}

}  // namespace

bool esPeliculaMuestra(std::string_view film) {
    return film == "Brenk-Plaza" || film == "Brenk-Dimensional";
}

std::string tituloMuestra(std::string_view film) {
    return film == "Brenk-Plaza" ? "La naranja · Plaza 3D" : "Vi redoziv er uza duzudad";
}

Result<frasesLeidas> frasesChat(const std::string& carpetaAgentes, const std::string& film) {
    auto no = [] { return fail(std::string(kRevisaCopia)); };
    if (!esPeliculaMuestra(film)) return no();
    std::string dir = pathJoin(carpetaAgentes, film);
    if (!carpetaPropia(dir)) return no();
    auto manifest = readOwnFile(pathJoin(dir, "brenk.json"));
    BrenkManifest m;
    if (!manifest || !decodeJsonInto(*manifest, m)) return no();
    bool declarado = false;
    for (const EditableFile& e : m.editable) declarado = declarado || e.file == kArchivoFrases;
    std::string path = pathJoin(dir, std::string(kArchivoFrases));
    if (!declarado || !archivoPropio(path, kFrasesMax)) return no();
    auto bytes = readOwnFile(path);
    if (!bytes || int64_t(bytes->size()) > kFrasesMax) return no();
    auto doc = parseJson(*bytes);
    if (!doc || !doc->is_array() || doc->size() != 13) return no();
    frasesLeidas out;
    for (const Json& row : *doc) {
        if (!row.is_array() || row.size() != 3 || !row[0].is_number() || !row[1].is_string() || !row[2].is_string())
            return no();
        fraseChat f{row[0].get<double>(), row[1].get<std::string>(), row[2].get<std::string>()};
        if (!(f.segundo >= 0 && f.segundo < 24) || (!out.filas.empty() && !(f.segundo > out.filas.back().segundo)) ||
            f.linea.size() > kTextoFraseMax || f.enfasis.size() > kTextoFraseMax)
            return no();
        out.filas.push_back(std::move(f));
    }
    out.revision = huellaMotor(film + std::string(1, '\0') + *bytes).substr(0, 20);
    return out;
}

Result<void> prepararChat(ChatLink& l, const std::vector<fraseChat>& rows, const std::string& revision,
                          const std::string& film, bool manual, const solicitudChat& req) {
    if (req.revision != revision) return fail(std::string(kFrasesCambiaron));
    if (!l.propuesta.is_null()) return fail("Hay una propuesta pendiente. Revísala en Tolvane antes de enviar otra.");
    if (!req.numero || *req.numero < 1 || *req.numero > 12 || !req.herramienta.empty() || req.segundo || req.consulta)
        return fail("Elige una frase del 1 al 12.");
    const fraseChat& antes = rows[size_t(*req.numero - 1)];
    fraseChat despues{antes.segundo, trimSpace(req.linea), trimSpace(req.enfasis)};
    if (!lineaSimple(despues.linea) || !lineaSimple(despues.enfasis))
        return fail("Usa texto simple de hasta 24 caracteres por línea.");
    if (despues.linea.empty() || (despues.linea == antes.linea && despues.enfasis == antes.enfasis))
        return fail("Escribe una primera línea y cambia al menos una palabra.");
    l.pelicula = film;
    l.propuesta = Json{{"pelicula", film},          {"id", randHex(10)},         {"numero", *req.numero},
                       {"antes", toJson(antes)},     {"despues", toJson(despues)}, {"manual", manual}};
    return {};
}

Result<std::string> salidaChat::resultado() const {
    if (!w.wroteHeader() || w.status() < 400) return trimSpace(w.body());
    auto doc = parseJson(w.body());
    if (doc && doc->is_object() && doc->contains("error") && (*doc)["error"].is_string())
        return fail((*doc)["error"].get<std::string>());
    return fail(std::string());
}

}  // namespace studio
