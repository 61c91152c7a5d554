// The sample films' phrases as the chat link reads and writes them.
#include "chatlink/frases.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/manifiesto.h"
#include "styles/explainer.h"

namespace studio {

namespace {

// In bytes. frasesChat applies it twice, to the size lstat reports and to what was then read,
// because the file may grow between the two.
constexpr int64_t kFrasesMax = 16384;
constexpr size_t kTextoFraseMax = 400;

// lstat does not follow links, so a symbolic link in the folder's place fails even when it leads
// to a real folder; archivoPropio works the same way.
bool carpetaPropia(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool archivoPropio(const std::string& path, int64_t max) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max;
}

}  // namespace

bool esPeliculaMuestra(std::string_view film) {
    return film == "Brenk-Plaza" || film == "Brenk-Dimensional";
}

std::string tituloMuestra(std::string_view film) {
    // Every id but the first gets the second title, so a caller must ask esPeliculaMuestra
    // beforehand.
    return film == "Brenk-Plaza" ? "La naranja · Plaza 3D" : "Vi redoziv er uza duzudad";
}

Result<frasesLeidas> frasesChat(const std::string& carpetaAgentes, const std::string& film) {
    auto no = [] { return fail(std::string(kRevisaCopia)); };
    // Comes before pathJoin, so nothing but one of the two known ids ever becomes part of the
    // path.
    if (!esPeliculaMuestra(film)) return no();
    std::string dir = pathJoin(carpetaAgentes, film);
    if (!carpetaPropia(dir)) return no();
    auto manifest = readOwnFile(pathJoin(dir, "brenk.json"));
    BrenkManifest m;
    if (!manifest || !decodeJsonInto(*manifest, m)) return no();
    bool declarado = false;
    // The film's manifest must list the phrase file among its editable files; its mere presence in
    // the folder is not enough.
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
        // Starts lie in 0 up to but not including 24 and rise strictly: 3 after 3 is refused, 3.5
        // after 3 passes. The text limits count bytes, so an accented letter in UTF-8 takes two.
        if (!(f.segundo >= 0 && f.segundo < 24) || (!out.filas.empty() && !(f.segundo > out.filas.back().segundo)) ||
            f.linea.size() > kTextoFraseMax || f.enfasis.size() > kTextoFraseMax)
            return no();
        out.filas.push_back(std::move(f));
    }
    // Built from the raw bytes, not the parsed rows, so a change in spacing alone counts as
    // different input. The zero byte marks where the film's id ends.
    out.revision = huellaMotor(film + std::string(1, '\0') + *bytes).substr(0, 20);
    return out;
}

Result<solicitudChat> leerSolicitud(const Json& doc) {
    solicitudChat out;
    if (doc.is_null()) return out;
    if (!doc.is_object()) return fail("Solicitud inválida.");
    const auto& names = jsonread::fieldNames<solicitudChat>();
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // Checked before decoding: "Linea" passes as linea, while "lineas" refuses the whole
        // request.
        bool known = std::any_of(names.begin(), names.end(),
                                 [&](std::string_view n) { return asciiEqualFold(n, it.key()); });
        if (!known) return fail("Solicitud inválida.");
    }
    TRY(fromJson(doc, out));
    return out;
}

Result<std::string> textoFrases(const std::vector<fraseChat>& rows) {
    Json out = Json::array();
    // The order must stay the one frasesChat reads back by index: number, line, emphasis.
    for (const fraseChat& f : rows) out.push_back(Json::array({f.segundo, f.linea, f.enfasis}));
    return encodeJson(out);
}

}  // namespace studio
