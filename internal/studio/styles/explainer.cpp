/*
 * Lists the film styles of an engine folder on disk together with one built-in style, and creates
 * example film folders from them. Work on the engine folder begins in indiceExplainer, which
 * accepts huellas.json only if its SHA-256 equals the pinned digest; the resulting index then
 * supplies the digests that style descriptions and demo pages are compared with. catalogoExplainer
 * turns that index into the offered list, while verificaExplainer walks the whole folder against
 * it. Example folders are filled from the engine's demo or from files embedded in the program. The
 * mutable state shared between calls here is the pinned release, guarded by a mutex.
 */
#include "styles/explainer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/digest.h"
#include "base/embedded.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "core/manifiesto.h"

// The reviewed release, from the build (cmake: TOLVANE_EXPLAINER_HUELLAS and
// TOLVANE_EXPLAINER_REVISION).
#ifndef TOLVANE_EXPLAINER_HUELLAS
#define TOLVANE_EXPLAINER_HUELLAS ""
#endif
#ifndef TOLVANE_EXPLAINER_REVISION
#define TOLVANE_EXPLAINER_REVISION ""
#endif

namespace studio {

namespace {

constexpr std::string_view kSinIndice = "no se encontró el índice revisado de Davirazad Adavi";

std::mutex revisadoMu;
// Hands out a reference to the shared record, so the caller must hold revisadoMu for as long as it
// uses it. The digest is lowered here because huellaMotor yields lower-case digits and the
// comparison in indiceExplainer is exact.
MotorRevisado& revisado() {
    static MotorRevisado m{toLowerASCII(TOLVANE_EXPLAINER_HUELLAS), TOLVANE_EXPLAINER_REVISION};
    return m;
}

// A style's description in the engine's style.json; members are matched
// without regard to case.
struct DescripcionEstilo {
    std::string ID, TitleEn, StationTitleEn, DemoTitleEn, TaglineEn;
    int Order = 0;
    int FPS = 0;
    double Duration = 0;
    std::vector<std::string> BestForEn;
    static constexpr auto jsonFields() {
        return std::tuple{field("ID", &DescripcionEstilo::ID),
                          field("TitleEn", &DescripcionEstilo::TitleEn),
                          field("StationTitleEn", &DescripcionEstilo::StationTitleEn),
                          field("DemoTitleEn", &DescripcionEstilo::DemoTitleEn),
                          field("TaglineEn", &DescripcionEstilo::TaglineEn),
                          field("Order", &DescripcionEstilo::Order),
                          field("FPS", &DescripcionEstilo::FPS),
                          field("Duration", &DescripcionEstilo::Duration),
                          field("BestForEn", &DescripcionEstilo::BestForEn)};
    }
};

// The entries of a folder in name order, without "." and "..".
Result<std::vector<std::string>> entradas(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return fail(pathError("open", dir, errno));
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        // The name is copied into a string because the next readdir may overwrite the entry it
        // points into.
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    // readdir gives no fixed order; sorting makes comprobarDirectorio report the same first
    // problem on every run over the same files.
    std::sort(names.begin(), names.end());
    return names;
}

// An embedded file of the built-in style.
Result<std::string_view> carried(std::string_view name) {
    std::string path = Sprintf("%s/%s", kCarpetaDimensional, name);
    auto data = embeddedFile(path);
    if (!data) return fail(Errorf("falta %s en el programa", path));
    return *data;
}

// Makes a folder that must not exist yet.
Result<void> mkdirNuevo(const std::string& path) {
    // mkdir also fails when the path already exists, so success means this call created the
    // folder. copiarEjemplo relies on that before it removes the folder after a failure.
    if (::mkdir(path.c_str(), 0755) != 0) return fail(pathError("mkdir", path, errno));
    return {};
}

}  // namespace

MotorRevisado motorRevisado() {
    // Returns a copy made under the lock, so callers can hash and compare afterwards without
    // holding it.
    std::lock_guard lk(revisadoMu);
    return revisado();
}

void fijarMotorRevisadoParaPruebas(MotorRevisado m) {
    std::lock_guard lk(revisadoMu);
    // Stored as given, without the lowering the build's value gets, so a test has to pass the
    // digest in lower case.
    revisado() = std::move(m);
}

const ExplainerStyle& estiloDimensional() {
    // Built once on first use and alive until the program ends, so the reference stays valid. Its
    // num of 0 plays no part in sorting, since EstilosFilm puts this style in front of the sorted
    // engine styles.
    static const ExplainerStyle s{
        .slug = std::string(kSlugDimensional),
        .num = 0,
        .name = "Brenk Dimensional",
        .original = {},
        .category = "Tolvane",
        .film = "La naranja · Plaza 3D",
        .line = "Entorno y cámara en 3D, personaje de trazo plano y gráficos para explicar el mecanismo. "
                "Ejemplo vertical con frases editables.",
        .uses = {"Divulgación", "Cortes 3D", "9:16"},
        .duration = 24,
        .fps = 24,
        .poster = true,
    };
    return s;
}

bool slugFilmValido(std::string_view slug) {
    if (slug.empty() || slug.size() > 61) return false;
    for (size_t i = 0; i < slug.size(); i++) {
        char c = slug[i];
        // Slugs become parts of paths such as styles/<slug>/style.json, and this set leaves out
        // both "/" and ".". A hyphen passes anywhere but first: "a-1" and "a-" are valid, "-a" is
        // not.
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c == '-' && i > 0);
        if (!ok) return false;
    }
    return true;
}

std::string huellaMotor(std::string_view bytes) { return sha256Hex(bytes); }

Result<IndiceExplainer> indiceExplainer(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return fail("la carpeta de Davirazad Adavi debe ser absoluta");
    std::string digest = motorRevisado().huellas;
    auto text = readOwnFile(pathJoin(folder, "huellas.json"));
    // An unreadable file, a build without a pinned digest and a differing hash all end in the same
    // error. The hash is compared before decoding, so only the exact pinned bytes reach the JSON
    // decoder.
    if (!text || digest.empty() || huellaMotor(*text) != digest) return fail(std::string(kSinIndice));
    return decodeJson<IndiceExplainer>(*text);
}

// Recurses with rel as the path below folder, and shares one pending map across all levels. When
// it fails, pending is left partly consumed and is of no further use.
Result<void> comprobarDirectorio(const std::string& folder, IndiceExplainer& pending, const std::string& rel) {
    std::string dir = rel.empty() ? folder : pathJoin(folder, rel);
    for (const std::string& name : TRY(entradas(dir))) {
        std::string path = pathJoin(dir, name);
        // The key has to be spelled as in the index: with rel "styles/x" and name "style.json" it
        // is "styles/x/style.json", while at the top it is the bare name.
        std::string key = rel.empty() ? name : rel + "/" + name;
        struct stat st{};
        // lstat describes a link itself and not its target; with stat the link test below would
        // never match and the walk could leave the engine folder.
        if (::lstat(path.c_str(), &st) != 0) return fail(Errorf("reinstala Davirazad Adavi, cambió %s", key));
        if (S_ISLNK(st.st_mode)) return fail("enlace inesperado en el motor");
        if (S_ISDIR(st.st_mode)) {
            TRY(comprobarDirectorio(folder, pending, key));
            continue;
        }
        // The index is not looked up in itself; indiceExplainer has already compared it with the
        // pinned digest. Only the top-level one is passed over, so a huellas.json in a subfolder
        // needs an entry like other files.
        if (rel.empty() && name == "huellas.json") continue;
        auto want = pending.find(key);
        if (want == pending.end()) return fail(Errorf("archivo inesperado en el motor: %s", key));
        // Only regular files are read: a pipe or a device in its place would
        // never end the read.
        bool same = false;
        if (S_ISREG(st.st_mode)) {
            auto bytes = readOwnFile(path);
            same = bytes && huellaMotor(*bytes) == want->second;
        }
        if (!same) return fail(Errorf("reinstala Davirazad Adavi, cambió %s", key));
        // What is still in pending after the walk was listed but not found, which is how
        // verificaExplainer detects missing files. The iterator is invalid from here on.
        pending.erase(want);
    }
    return {};
}

Result<void> verificaExplainer(const std::string& folder) {
    // The index comes first because the walk has nothing to compare with until it is accepted. The
    // map is this call's own copy, so the walk may empty it.
    IndiceExplainer pending = TRY(indiceExplainer(folder));
    TRY(comprobarDirectorio(folder, pending, ""));
    if (!pending.empty()) return fail("faltan archivos de Davirazad Adavi");
    return {};
}

std::vector<ExplainerStyle> catalogoExplainer(const std::string& folder, const IndiceExplainer& index,
                                              const std::function<bool(std::string_view id)>& hasPoster) {
    std::vector<ExplainerStyle> out;
    for (const auto& [key, digest] : index) {
        auto parts = split(key, "/");
        // Picks the style descriptions out of the full file index: "styles/nube/style.json" splits
        // into three parts and gives the slug "nube", while "styles/nube/demo/index.html" has four
        // and is passed over. An entry that fails this or a later test is skipped without failing
        // the whole list.
        if (parts.size() != 3 || parts[0] != "styles" || parts[2] != "style.json") continue;
        const std::string& slug = parts[1];
        // The built-in style's slug is left out here, so EstilosFilm, which adds that style
        // itself, does not list it twice.
        if (slug == kSlugDimensional || !slugFilmValido(slug)) continue;
        auto bytes = readOwnFile(pathJoin(folder, key));
        if (!bytes || huellaMotor(*bytes) != digest) continue;
        DescripcionEstilo d;
        if (!decodeJsonInto(*bytes, d)) continue;
        // Writing the duration test as !(x > 0) also drops NaN, which x <= 0 would let through. An
        // FPS of 0 is allowed and becomes 30 below; a negative one drops the style.
        if (d.ID != slug || d.TitleEn.empty() || !(d.Duration > 0) || d.FPS < 0) continue;
        ExplainerStyle s;
        s.slug = slug;
        s.num = d.Order;
        auto titulo = titulosExplainer().find(slug);
        s.name = titulo != titulosExplainer().end() ? titulo->second : d.TitleEn;
        s.original = d.TitleEn;
        s.category = d.StationTitleEn;
        s.film = d.DemoTitleEn;
        s.line = d.TaglineEn;
        s.uses = d.BestForEn;
        s.duration = d.Duration;
        s.fps = d.FPS == 0 ? 30 : d.FPS;
        // An empty hasPoster function means no posters; testing it first matters because calling
        // an empty std::function throws.
        s.poster = hasPoster && hasPoster(slug);
        out.push_back(std::move(s));
    }
    std::stable_sort(out.begin(), out.end(), [](const ExplainerStyle& a, const ExplainerStyle& b) {
        // Compares num first and slug on a tie, so num 1 "z" comes before num 2 "a". Slugs are
        // unique because they come from distinct map keys, so the order is fully determined.
        return std::tie(a.num, a.slug) < std::tie(b.num, b.slug);
    });
    return out;
}

std::string nombreDeCarpeta(std::string_view title) {
    std::string lowered = toLower(title);
    std::string out;
    // Each pass adds at most one character and the length is tested before it, so the result never
    // exceeds 40. For "¿Cómo nació el café?" the opening mark adds nothing because out is still
    // empty, accents fold to plain letters, and the closing mark leaves a hyphen that the trim
    // removes: "como-nacio-el-cafe".
    for (size_t i = 0; i < lowered.size() && out.size() < 40;) {
        DecodedRune d = decodeRune(lowered, i);
        i += d.size;
        char32_t r = d.rune;
        switch (r) {
            case U'á': r = U'a'; break;
            case U'é': r = U'e'; break;
            case U'í': r = U'i'; break;
            case U'ó': r = U'o'; break;
            case U'ú':
            case U'ü': r = U'u'; break;
            case U'ñ': r = U'n'; break;
            default: break;
        }
        if ((r >= U'a' && r <= U'z') || (r >= U'0' && r <= U'9'))
            out += char(r);
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    // At most one hyphen can be left at the end, from trailing punctuation or from stopping at 40
    // characters. A title without usable letters or digits leaves nothing, hence the fallback.
    out = trim(out, "-");
    return out.empty() ? "estilo" : out;
}

Result<void> recursosDimensional(const std::string& folder, bool fullExample) {
    struct Recurso {
        std::string_view name, from;  // from: a file of the web interface, else a carried one
    };
    static constexpr Recurso seis[] = {
        {"pelicula.js", ""},
        {"plaza.js", ""},
        {"macro.js", ""},
        {"vendedora.js", ""},
        {"Inter.woff2", "web/fonts/inter-latin-wght-normal.woff2"},
        {"OFL-Inter.txt", "web/fonts/inter-OFL.txt"},
    };
    static constexpr Recurso ejemplo[] = {{"index.html", ""}, {"frases.json", ""}, {"ambiente.mp3", ""}};
    // Stops at the first resource that is absent or cannot be written, and files already written
    // stay in folder. Removing them is up to the caller, as copiarDimensional does with its
    // temporary folder.
    auto escribir = [&](const Recurso& r) -> Result<void> {
        std::string_view data;
        if (r.from.empty()) {
            data = TRY(carried(r.name));
        } else {
            auto web = embeddedFile(r.from);
            if (!web) return fail(Errorf("falta %s en el programa", std::string(r.from)));
            data = *web;
        }
        return writeFile(pathJoin(folder, r.name), data, 0644);
    };
    for (const Recurso& r : seis) TRY(escribir(r));
    if (fullExample)
        for (const Recurso& r : ejemplo) TRY(escribir(r));
    return {};
}

std::vector<std::string> entornoExplainer(std::vector<std::string> env,
                                          const std::function<std::string()>& pythonVozLocal,
                                          const Edition& edition) {
    const char* set = std::getenv("EXPLAINER_PYTHON");
    // This looks at the process's own environment, not at env, and a variable set to an empty
    // value counts as set. The callback is tested for being empty before the call below.
    if (set || !edition.portable || !pythonVozLocal) return env;
    std::string python = pythonVozLocal();
    if (python.empty() || !fileExists(python)) return env;
    env.push_back("EXPLAINER_PYTHON=" + python);
    // Keeps Python from writing .pyc files beside the modules it imports. Such a file inside the
    // engine folder would make verificaExplainer fail, as the index does not list it.
    env.push_back("PYTHONDONTWRITEBYTECODE=1");
    return env;
}

Result<std::string> miniaturaEmbebida(std::string_view id) {
    std::string path = Sprintf("miniaturas/%s.webp", id);
    auto data = embeddedFile(path);
    // Reported as ENOENT so that an absent embedded poster reads like an ordinary missing file.
    if (!data) return fail(pathError("open", path, ENOENT));
    return std::string(*data);
}

// Asks the configuration on each call, so methods that take several steps keep the folder in a
// local and do not mix two folders if the setting changes midway.
std::string Explainer::lib() const { return core_.Store->Config().ExplainerLib; }

std::vector<ExplainerStyle> Explainer::ExplainerStyles() const {
    std::string folder = lib();
    auto index = indiceExplainer(folder);
    if (!index) return {};
    // The poster is fetched only to learn whether it exists, and its bytes are dropped. miniaturas
    // must hold a callable, since an empty one would throw here.
    return catalogoExplainer(folder, *index, [this](std::string_view id) { return bool(miniaturas(id)); });
}

std::vector<ExplainerStyle> Explainer::EstilosFilm() const {
    std::vector<ExplainerStyle> engine = ExplainerStyles();
    if (engine.empty()) return {};
    std::vector<ExplainerStyle> out{estiloDimensional()};
    out.insert(out.end(), std::make_move_iterator(engine.begin()), std::make_move_iterator(engine.end()));
    return out;
}

Result<std::string> Explainer::StylePoster(std::string_view slug) const {
    if (!slugFilmValido(slug)) return fail("estilo inválido");
    IndiceExplainer index = TRY(indiceExplainer(lib()));
    // Only the index entry is required; style.json is not read. A style that catalogoExplainer
    // drops for a bad description can therefore still have its poster answered.
    if (!index.contains(Sprintf("styles/%s/style.json", slug))) return fail("sin miniatura");
    return miniaturas(slug);
}

Result<std::string> Explainer::copiarEjemplo(std::string_view size, const ExplainerStyle& style) const {
    ExplainerStyle s = style;
    if (s.slug == kSlugDimensional) {
        // The comparison is with the exact text, and only this size uses the embedded sample.
        // Otherwise the copy s is adjusted, since style is const, and the common path below needs
        // the engine index to list a demo under this same slug.
        if (size == "1080x1920") return copiarDimensional();
        // Other sizes show the engine's own demo of the style.
        s.duration = 12;
        s.film = "Al aire";
    }
    std::string folder = lib();
    IndiceExplainer index = TRY(indiceExplainer(folder));
    std::string demoKey = Sprintf("styles/%s/demo/index.html", s.slug);
    auto demo = readOwnFile(pathJoin(folder, demoKey));
    auto want = index.find(demoKey);
    // The demo is hashed from memory and those same bytes are written below, so a change on disk
    // after this test does not reach the example.
    if (!demo || want == index.end() || huellaMotor(*demo) != want->second)
        return fail("el ejemplo no coincide con la versión revisada");

    std::string name = Sprintf("Ejemplo-%s-%s", nombreDeCarpeta(s.name), randHex(3));
    std::string dir = pathJoin(core_.WS.Folder("claude"), name);
    TRY(mkdirNuevo(dir));
    // From here on the folder is this call's own: a failure takes it away
    // again, so that no half example lists as a film.
    auto made = [&]() -> Result<void> {
        // TRY returns from this lambda and not from copiarEjemplo, which is what lets every
        // failure in here reach the removal of dir below.
        BrenkManifest m;
        m.engine = std::string(kMotorExplainer);
        // A style whose demo title is empty or only spaces takes the style's name as the film
        // title.
        m.title = trimSpace(s.film).empty() ? s.name : s.film;
        m.duration = s.duration;
        m.size = std::string(size);
        m.fps = s.fps;
        m.style = s.name;
        m.build = std::string(kMotorExplainer);
        m.output = "out/ejemplo.mp4";
        m.notes = "Ejemplo visual de Davirazad Adavi sin locución ni música. Puedes pedir cambios sobre esta copia.";
        TRY(writeJSONAtomic(pathJoin(dir, "brenk.json"), m));
        TRY(copyFile(pathJoin(folder, "LICENSE"), pathJoin(dir, "LICENSE")));
        TRY(writeFile(pathJoin(dir, "index.html"), *demo, 0644));
        return {};
    }();
    if (!made) {
        removeTree(dir);
        return fail(made.error());
    }
    return name;
}

Result<std::string> Explainer::copiarDimensional() const {
    // The result is discarded: the sample comes from embedded files, but it is offered only while
    // the engine's index is accepted, in line with EstilosFilm.
    TRY(indiceExplainer(lib()));
    std::string agents = core_.WS.Folder("claude");
    std::string tmpl = pathJoin(agents, ".plaza-XXXXXX");
    // mkdtemp replaces the X's in place, so tmpl holds the real folder name only after this call.
    // The template lies in the agents' folder so that the final rename stays within one directory.
    if (!::mkdtemp(tmpl.data())) return fail(pathError("mkdir", tmpl, errno));
    const std::string tmp = tmpl;
    auto made = [&]() -> Result<std::string> {
        // mkdtemp creates the folder with mode 0700; this gives it the same 0755 that mkdirNuevo
        // asks for.
        if (::chmod(tmp.c_str(), 0755) != 0) return fail(pathError("chmod", tmp, errno));
        TRY(recursosDimensional(tmp, true));
        BrenkManifest m;
        auto ficha = carried("brenk.json");
        if (!ficha || !decodeJsonInto(*ficha, m)) return fail("falta la ficha de Brenk Dimensional");
        // Set after decoding so that these three values replace whatever the embedded brenk.json
        // holds; the other fields keep its values.
        m.previewAudio = "ambiente.mp3";
        m.style = "Brenk Dimensional";
        m.notes = "La vendedora se dibuja sobre una plaza 3D. Edita las frases y los tiempos antes de renderizar.";
        TRY(writeJSONAtomic(pathJoin(tmp, "brenk.json"), m));
        std::string name = Sprintf("Ejemplo-%s-%s", kSlugDimensional, randHex(5));
        // The rename comes last, so the sample appears under its final name only once all its
        // files are written.
        TRY(renameNoReplace(tmp, pathJoin(agents, name)));
        return name;
    }();
    // After a successful rename tmp no longer exists, so only a failure leaves something to
    // remove.
    if (!made) removeTree(tmp);
    return made;
}

std::vector<std::string> Explainer::entorno(std::vector<std::string> env) const {
    return entornoExplainer(std::move(env), pythonVozLocal);
}

CheckItem Explainer::explainerCheck() const {
    CheckItem it;
    it.Key = "explainer";
    it.Name = "Davirazad Adavi";
    // Hashes just huellas.json, so "ok" does not mean that the other engine files are present or
    // unchanged; verificaExplainer checks that.
    if (indiceExplainer(lib())) {
        it.Status = "ok";
        // substr with a start of 0 cannot throw, so a revision shorter than seven characters is
        // shown whole.
        it.Detail = "Versión local · " + motorRevisado().revision.substr(0, 7);
    } else {
        it.Status = "missing";
        it.Detail = "Motor incompleto";
        it.Help = "Comprueba la carpeta ExplainerVideo de esta versión en Ajustes.";
    }
    return it;
}

}  // namespace studio
