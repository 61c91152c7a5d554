#pragma once
// The film styles of the Davirazad Adavi engine, an outside film engine that
// ships beside the program in a folder of its own (the setting explainerLib):
// which of its styles the studio offers and under which Spanish names, the
// proof that the installed folder is the one reviewed release this build
// accepts, the posters, the example film folders, and the environment of an
// engine run. The studio adds one film style of its own, Brenk Dimensional,
// whose sample film the program carries (the embedded folder
// brenk_dimensional).
//
// Nothing is held between calls: the index and the style list are read from
// the engine folder each time.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/edition.h"
#include "base/error.h"
#include "base/json.h"
#include "core/sistema.h"

namespace studio {

class Core;

// The engine's file index huellas.json: every file's path relative to the
// engine folder, with "/", and the SHA-256 of its content.
using IndiceExplainer = std::map<std::string, std::string>;

// One offered film style.
struct ExplainerStyle {
    std::string slug;
    int num = 0;
    std::string name;      // the Spanish title, else the engine's own
    std::string original;  // the engine's own title
    std::string category;
    std::string film;  // the demo film's title
    std::string line;
    std::vector<std::string> uses;
    double duration = 0;  // seconds
    int fps = 0;
    bool poster = false;  // the program carries a poster for the slug
    static constexpr auto jsonFields() {
        return std::tuple{field("slug", &ExplainerStyle::slug),
                          field("num", &ExplainerStyle::num),
                          field("name", &ExplainerStyle::name),
                          field("original", &ExplainerStyle::original, kOmitEmpty),
                          field("category", &ExplainerStyle::category),
                          field("film", &ExplainerStyle::film, kOmitEmpty),
                          field("line", &ExplainerStyle::line),
                          field("uses", &ExplainerStyle::uses),
                          field("duration", &ExplainerStyle::duration),
                          field("fps", &ExplainerStyle::fps),
                          field("poster", &ExplainerStyle::poster)};
    }
};

// The slug of the studio's own film style.
inline constexpr std::string_view kSlugDimensional = "brenk-dimensional";
// The embedded folder of its sample film.
inline constexpr std::string_view kCarpetaDimensional = "brenk_dimensional";

// The built-in style's record.
const ExplainerStyle& estiloDimensional();
// A film-style slug: 1 to 61 lower-case ASCII letters, digits and hyphens,
// not starting with a hyphen.
bool slugFilmValido(std::string_view slug);
// The Spanish titles of the engine's styles by style id.
const std::map<std::string, std::string, std::less<>>& titulosExplainer();

// The SHA-256 of a file's bytes, 64 lower-case hexadecimal digits.
std::string huellaMotor(std::string_view bytes);
// The index of the engine folder, trusted only when its own SHA-256 is the
// reviewed digest of this build: "la carpeta de Davirazad Adavi debe ser
// absoluta", "no se encontró el índice revisado de Davirazad Adavi", or the
// decoding error.
Result<IndiceExplainer> indiceExplainer(const std::string& folder);
// The whole engine folder against its verified index: no link, no file the
// index lacks, none changed, none missing. The first problem is answered.
Result<void> verificaExplainer(const std::string& folder);
// One folder of that walk (rel "" is the top), its entries by lstat in name
// order; every file that matches is taken out of pending.
Result<void> comprobarDirectorio(const std::string& folder, IndiceExplainer& pending, const std::string& rel);
// The engine's offered styles, by num and then slug: those whose style.json
// the index lists, matches and describes well.
std::vector<ExplainerStyle> catalogoExplainer(const std::string& folder, const IndiceExplainer& index,
                                              const std::function<bool(std::string_view id)>& hasPoster);
// A folder name from a title: lower case ASCII letters and digits, a hyphen
// for each run of anything else, at most 40 characters; "estilo" when empty.
std::string nombreDeCarpeta(std::string_view title);
// The built-in style's resources written into folder (mode 0644): the four
// scripts and the font with its licence, and for a full example also the
// page, the phrases and the ambient sound.
Result<void> recursosDimensional(const std::string& folder, bool fullExample);
// The environment of an engine run: in the portable editions, with no
// EXPLAINER_PYTHON set and the voice module's Python at hand (pythonVozLocal,
// none or "" when there is none), that Python is named to the engine.
std::vector<std::string> entornoExplainer(std::vector<std::string> env,
                                          const std::function<std::string()>& pythonVozLocal,
                                          const Edition& edition = kEdition);

// The carried poster of an engine style (miniaturas/<id>.webp), or the read error.
Result<std::string> miniaturaEmbebida(std::string_view id);

// The reviewed engine release this build accepts: the SHA-256 of its
// huellas.json and its 40-digit revision, both build-time values (empty when
// no release is pinned, and then no engine folder is ever accepted).
struct MotorRevisado {
    std::string huellas;
    std::string revision;
};
MotorRevisado motorRevisado();
// For tests only: another reviewed release in place of the build's.
void fijarMotorRevisadoParaPruebas(MotorRevisado m);

// The film styles of the configured engine folder and the example films made
// from them.
class Explainer {
public:
    explicit Explainer(Core& core) : core_(core) {}

    // The voice module's Python (voices/); handed in by the App, none until
    // the narration is there.
    std::function<std::string()> pythonVozLocal;
    // The carried posters by style id; the embedded ones unless a test says.
    std::function<Result<std::string>(std::string_view id)> miniaturas = miniaturaEmbebida;

    // The installed engine's styles, empty when its index is not valid.
    std::vector<ExplainerStyle> ExplainerStyles() const;
    // The built-in style followed by ExplainerStyles; empty, built-in
    // included, when those are.
    std::vector<ExplainerStyle> EstilosFilm() const;
    // The carried poster of a style the verified index lists: "estilo
    // inválido", the index's error, or "sin miniatura".
    Result<std::string> StylePoster(std::string_view slug) const;
    // A new example film folder of a style at a size ("1080x1920", ...) in the
    // agents' folder; its name. A failure leaves nothing behind.
    Result<std::string> copiarEjemplo(std::string_view size, const ExplainerStyle& style) const;
    // The built-in style's vertical sample film, made whole in a hidden
    // ".plaza-" folder and moved into place.
    Result<std::string> copiarDimensional() const;
    // The environment of an engine run (entornoExplainer with this App's Python).
    std::vector<std::string> entorno(std::vector<std::string> env) const;
    // The system check's row "explainer": the verified index only.
    CheckItem explainerCheck() const;

private:
    std::string lib() const;
    Core& core_;
};

}  // namespace studio
