/*
 * Finds styles by slug and reads them through one view, whether they come from the tree embedded
 * in the program or from a folder on disk. A slug is checked first, then opened as an EstiloFS;
 * the summary code reads estilo.json through that view and adds palette, subtitle look,
 * fingerprint, sheet address and review. Fingerprints and summaries are remembered in maps shared
 * by the whole process under one mutex, and user styles are checked against file stamps at each
 * request. Stamps must be taken before the content they vouch for is read. The file route passes
 * through the same slug and path checks.
 */
#include "styles/estilos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/digest.h"
#include "base/embedded.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "styles/revision.h"

namespace studio {

namespace {

constexpr std::string_view kBuiltinRoot = "estilos";

// Keeps a path inside its style: no absolute paths, no climbing.
bool relSeguro(std::string_view rel) {
    // Paths are refused rather than tidied: "fuentes/a.ttf" passes, while "a//b" fails on its
    // empty part and "a/../b" on its "..". The callers join the result to a root, so this check
    // has to come first.
    if (rel.empty() || rel.front() == '/') return false;
    for (const auto& part : split(rel, "/")) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

// Keeps the kNotExist code on the error, so a missing built-in file and a refused route request
// can both be recognised by code instead of by text.
Error noExiste(std::string_view rel) {
    return Error(Sprintf("open %s: file does not exist", rel), kNotExist);
}

// The last part of a slash-separated path.
std::string_view nombreDe(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The files the fingerprint leaves out: the sheet, the guide, licence texts
// and hidden files.
bool fueraDeLaHuella(std::string_view name) {
    // The extension test ignores case, so "OFL.TXT" is left out as well. A name left out here can
    // change without altering the fingerprint.
    std::string lower = toLowerASCII(name);
    return lower == "lamina.jpg" || lower == "guia.md" || hasSuffix(lower, ".txt") || hasPrefix(name, ".");
}

// The files laminaVieja looks at: all but the sheet, the guide and licence texts.
bool cuentaParaLaLamina(std::string_view name) {
    // Unlike the fingerprint's filter, this one lets hidden files count.
    std::string lower = toLowerASCII(name);
    return lower != "lamina.jpg" && lower != "guia.md" && !hasSuffix(lower, ".txt");
}

// Digits come out lowest first and are put in front: 35 gives "z", 36 gives "10". The sign is
// removed in unsigned arithmetic because negating the smallest int64_t would overflow.
std::string base36(int64_t v) {
    if (v == 0) return "0";
    bool neg = v < 0;
    uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    std::string out;
    while (u > 0) {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % 36]);
        u /= 36;
    }
    return neg ? "-" + out : out;
}

// Feeds the fingerprint one file of a user style in pieces of a buffer kept
// for the whole walk, so that fonts of megabytes are never held whole; false
// when the file changed or failed part way (the caller starts again whole).
bool huellaEnTrozos(Sha256& h, const std::string& raiz, const std::string& p, std::string& buf) {
    auto file = OpenFile::openBeneath(raiz, p);
    int64_t size = 0;  // a file that cannot be read counts as empty
    if (file) {
        if (auto st = file->stamp()) size = st->size;
    }
    // Path, NUL, size, NUL, content: the size marks where the content ends, so bytes cannot shift
    // from one file to the next and hash alike. huellaDe feeds whole files in this same layout,
    // and the two must stay identical or one style would get two fingerprints.
    h.update(p);
    h.update(std::string_view("\0", 1));
    h.update(std::to_string(size));
    h.update(std::string_view("\0", 1));
    // The size is already hashed, so exactly that many bytes must follow. A read of 0 means the
    // file has shrunk, and the caller must drop this hash. When the file did not open, size is 0
    // and the loop never touches file.
    for (int64_t off = 0; off < size;) {
        ssize_t r = ::pread(file->fd(), buf.data(), std::min<int64_t>(int64_t(buf.size()), size - off), off_t(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        h.update(std::string_view(buf.data(), size_t(r)));
        off += r;
    }
    return true;
}

// The fingerprint of the files at these paths, in byte order.
std::string huellaDe(const EstiloFS& fs, std::vector<std::string> paths, bool enTrozos) {
    // The walk goes folder by folder and would give "a/x" before "a-b"; byte order puts "a-b"
    // first, since '-' sorts below '/'. Sorting here makes the result independent of how the paths
    // were gathered.
    std::sort(paths.begin(), paths.end());
    Sha256 h;
    std::string buf(enTrozos ? 1 << 16 : 0, '\0');
    for (const auto& p : paths) {
        if (enTrozos && p != "estilo.json") {
            // The half-fed hash is abandoned and everything starts again with whole files. That
            // second pass has enTrozos false, so it cannot come back here.
            if (!huellaEnTrozos(h, fs.carpeta(), p, buf)) return huellaDe(fs, std::move(paths), false);
            continue;
        }
        std::string content = fs.leer(p).value_or("");
        // Both the size and the bytes hashed are those of the normalised text, so raising only the
        // version, or reordering top-level keys, leaves the fingerprint as it was.
        if (p == "estilo.json") content = normalizarJSON(content);
        h.update(p);
        h.update(std::string_view("\0", 1));
        h.update(std::to_string(content.size()));
        h.update(std::string_view("\0", 1));
        h.update(content);
    }
    // The engine goes in last, after every file, so a changed engine gives every style a new
    // fingerprint.
    h.update(embeddedFile("estilos/motor.js").value_or(""));
    return h.hex().substr(0, 16);
}

// Folders are dropped, so an empty folder does not affect the fingerprint.
std::vector<std::string> archivosDeLaHuella(const EstiloFS& fs) {
    std::vector<std::string> out;
    for (const auto& e : fs.recorrer()) {
        if (!e.carpeta && !fueraDeLaHuella(nombreDe(e.path))) out.push_back(e.path);
    }
    return out;
}

// What the catalogue remembers. The built-in tree never changes while the
// program runs. A user style's fingerprint and summary are kept under the
// stamps (device, inode, size and both times) of the entries they were taken
// from, and taken afresh as soon as one entry differs, appears or goes, so
// they are what reading the style again would give. An entry changed in the
// last moments is not trusted to its stamp: file systems keep times coarsely.
using Sellos = std::vector<std::pair<std::string, FileStamp>>;
// A value and the stamps it was made under. The stamps carry their paths in order, so an added,
// removed or renamed entry makes the comparison fail just as a changed one does.
template <class V>
struct Recordado {
    Sellos sellos;
    V valor;
};
// The most entries a user-style map holds; on reaching it the map is emptied whole, which costs
// only recomputing.
constexpr size_t kRecordados = 512;
constexpr int64_t kMargenReciente = 200000000;  // ns
// Guards the four maps below. Hold it only to look up or store, never while a value is being made:
// making a summary calls huellaEstilo, which locks this same mutex, and it is not recursive.
std::mutex recordadosMu;
std::map<std::string, std::string, std::less<>> huellasBrenk;
std::map<std::string, EstiloInfo, std::less<>> infosBrenk;
// Keyed by the style's folder on disk; the summaries below add the work folder's root to their
// key.
std::map<std::string, Recordado<std::string>, std::less<>> huellasMias;
std::map<std::string, Recordado<EstiloInfo>, std::less<>> infosMias;

// The stamps of these entries of a folder; nothing when one is gone or
// changed in the last moments.
std::optional<Sellos> sellosDe(const std::string& raiz, const std::vector<std::string>& paths) {
    // The clock is read once, before any stamp, so an entry changed while the loop runs also falls
    // inside the margin.
    int64_t ahora = Time::now().unixNano();
    Sellos out;
    for (const auto& p : paths) {
        auto st = pathStamp(raiz + "/" + p);
        // With a margin of 200 ms, an entry changed 150 ms ago blocks remembering and one changed
        // 250 ms ago does not. Both times are tested because a program can set mtime back, while
        // ctime still moves.
        if (!st || st->ctimeNanos() >= ahora - kMargenReciente || st->mtimeNanos() >= ahora - kMargenReciente)
            return std::nullopt;
        out.emplace_back(p, *st);
    }
    return out;
}

// The value remembered for key under these stamps, else make() remembered.
template <class V, class F>
V recordar(std::map<std::string, Recordado<V>, std::less<>>& m, const std::string& key,
           const std::optional<Sellos>& sellos, F&& make) {
    // The caller took the stamps before make() runs. If a file changes in between, the value is
    // stored under the older stamps, and the next lookup finds a difference and makes it again.
    if (sellos) {
        std::lock_guard<std::mutex> lock(recordadosMu);
        if (auto it = m.find(key); it != m.end() && it->second.sellos == *sellos) return it->second.valor;
    }
    // Runs without the lock, so two threads may make the same value at once; the later store
    // simply replaces the earlier.
    V v = make();
    std::lock_guard<std::mutex> lock(recordadosMu);
    // Without stamps the value is returned but not kept, and any older one is dropped.
    if (!sellos) {
        m.erase(key);
    } else {
        if (m.size() >= kRecordados) m.clear();
        m[key] = Recordado<V>{*sellos, v};
    }
    return v;
}

}  // namespace

bool slugEstiloValido(std::string_view slug) {
    // Slugs are pasted into disk and embedded paths, so this is also what keeps them to one path
    // part: no slash or dot gets through. "neon-90" passes; "Neon" and "-neon" do not.
    if (slug.empty() || slug.size() > 48 || slug.front() == '-') return false;
    for (char c : slug) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool esDeBrenk(std::string_view slug) {
    return slugEstiloValido(slug) &&
           embeddedFile(std::string(kBuiltinRoot) + "/" + std::string(slug) + "/estilo.json").has_value();
}

// ---- the file tree ------------------------------------------------------------

EstiloFS arbolEstilos() {
    // The root here is the whole tree, so paths begin with a slug or a top-level file name, unlike
    // the views fsDe returns.
    EstiloFS fs;
    fs.origen_ = "brenk";
    fs.raiz_ = std::string(kBuiltinRoot);
    return fs;
}

std::string EstiloFS::carpeta() const {
    return origen_ == "brenk" ? std::string() : raiz_;
}

Result<std::string> EstiloFS::leer(std::string_view rel) const {
    // A malformed path gives an error made without kNotExist, so callers can tell it from a
    // missing file.
    if (!relSeguro(rel)) return fail(Errorf("open %s: invalid argument", rel));
    if (origen_ == "brenk") {
        auto data = embeddedFile(raiz_ + "/" + std::string(rel));
        if (!data) return fail(noExiste(rel));
        return std::string(*data);
    }
    auto file = TRY(OpenFile::openBeneath(raiz_, rel));
    return file.readAll(raiz_ + "/" + std::string(rel));
}

bool EstiloFS::existe(std::string_view rel) const {
    if (!relSeguro(rel)) return false;
    std::string full = raiz_ + "/" + std::string(rel);
    // The embedded tree stores only files, so a folder exists when some file path begins with it.
    // On disk, lstat also counts a link as present, although leer does not read through it.
    if (origen_ == "brenk") return embeddedFile(full) || !embeddedList(full + "/").empty();
    struct stat st {};
    return ::lstat(full.c_str(), &st) == 0;
}

std::vector<EntradaEstilo> EstiloFS::listar(std::string_view dir) const {
    std::string sub = dir == "." ? std::string() : std::string(dir);
    if (!sub.empty() && !relSeguro(sub)) return {};
    std::vector<EntradaEstilo> out;
    if (origen_ == "brenk") {
        std::string prefix = raiz_ + "/" + (sub.empty() ? "" : sub + "/");
        for (const auto& p : embeddedList(prefix)) {
            // Turns a flat list of files into one folder level. Under "estilos/neon/", the path
            // "estilos/neon/fuentes/a.ttf" leaves "fuentes/a.ttf", which becomes the folder entry
            // "fuentes"; a rest without a slash is a file.
            std::string_view rest = std::string_view(p).substr(prefix.size());
            size_t slash = rest.find('/');
            std::string name(rest.substr(0, slash));
            // Several files in one subfolder give the same name; only the previous entry is
            // compared, so this relies on embeddedList giving them side by side.
            if (!out.empty() && nombreDe(out.back().path) == name) continue;
            out.push_back({sub.empty() ? name : sub + "/" + name, slash != std::string_view::npos});
        }
    } else if (auto entries = readDir(sub.empty() ? raiz_ : raiz_ + "/" + sub)) {
        // A link is an entry of its own, never entered.
        for (auto& e : *entries) out.push_back({sub.empty() ? e.name : sub + "/" + e.name, e.dir});
    }
    std::sort(out.begin(), out.end(),
              [](const EntradaEstilo& a, const EntradaEstilo& b) { return nombreDe(a.path) < nombreDe(b.path); });
    return out;
}

std::vector<EntradaEstilo> EstiloFS::recorrer() const {
    std::vector<EntradaEstilo> out;
    // Folders nest as deep as the disk lets them; the walk keeps its own list.
    std::vector<std::vector<EntradaEstilo>> pila{listar("")};
    // pos runs parallel to pila: for each open folder, the index of the next entry to visit. The
    // two must be pushed and popped together.
    std::vector<size_t> pos{0};
    while (!pila.empty()) {
        if (pos.back() >= pila.back().size()) {
            pila.pop_back();
            pos.pop_back();
            continue;
        }
        // The index moves on before a folder is entered, so the walk resumes after it. A folder
        // comes out ahead of its contents: "a", "a/x", "b".
        EntradaEstilo e = pila.back()[pos.back()++];
        out.push_back(e);
        if (e.carpeta) {
            pila.push_back(listar(e.path));
            pos.push_back(0);
        }
    }
    return out;
}

// ---- reading styles -------------------------------------------------------------

Result<Json> leerEstiloJSON(const EstiloFS& fs) {
    std::string data = TRY(fs.leer("estilo.json"));
    auto j = parseJson(data);
    if (!j) return fail(Errorf("estilo.json no es JSON válido: %v", j.error()));
    // Arrays and bare numbers are valid JSON too; refusing them here lets callers look up keys in
    // the result directly.
    if (!j->is_object()) return fail("estilo.json no es JSON válido: no es un objeto");
    return std::move(*j);
}

std::string jstr(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return "";
    auto it = obj.find(key);
    if (it == obj.end()) return "";
    if (it->is_string()) return trimSpace(it->get_ref<const std::string&>());
    // Unsigned is tested first because is_number_integer is also true for unsigned values, and one
    // above the int64_t range would come out wrong. The number 2 gives "2", 1.5 gives "1.5" and
    // true gives "".
    if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_number_float()) return formatFloat(it->get<double>(), 'f', -1);
    return "";
}

std::string colorDe(const Json& estilo, std::string_view value) {
    if (value.empty()) return "";
    if (hasPrefix(value, "#") || hasPrefix(value, "rgb")) return std::string(value);
    if (estilo.is_object()) {
        auto it = estilo.find("color");
        if (it != estilo.end()) {
            // Resolved one step only: an entry that holds another palette name is returned as that
            // name.
            std::string v = jstr(*it, value);
            if (!v.empty()) return v;
        }
    }
    return std::string(value);
}

std::optional<SubEstilo> subEstilo(const Json& estilo, std::string_view slug) {
    if (!estilo.is_object()) return std::nullopt;
    auto it = estilo.find("subtitulos");
    if (it == estilo.end() || !it->is_object()) return std::nullopt;
    const Json& s = *it;
    SubEstilo sub;
    sub.archivo = jstr(s, "archivo");
    sub.familia = jstr(s, "familia");
    sub.color = colorDe(estilo, jstr(s, "color"));
    sub.caja = colorDe(estilo, jstr(s, "caja"));
    sub.resaltado = colorDe(estilo, jstr(s, "resaltado"));
    if (auto t = s.find("tamano"); t != s.end() && t->is_number()) {
        // A size beyond any frame is still a whole number.
        sub.tamano = int64_t(std::clamp(std::trunc(t->get<double>()), -1e15, 1e15));
    }
    if (auto c = s.find("contorno"); c != s.end() && c->is_number()) sub.contorno = c->get<double>();
    if (!sub.archivo.empty()) {
        // The leading "/" stops ".." from climbing past the style: "..\fuentes\a.ttf" becomes
        // "fuentes/a.ttf". Only the address is cleaned; archivo keeps the text of estilo.json.
        std::string clean = pathClean("/" + replaceAll(sub.archivo, "\\", "/")).substr(1);
        sub.url = "/estilos/" + std::string(slug) + "/" + clean;
    }
    return sub;
}

std::string normalizarJSON(std::string_view data) {
    auto j = parseJson(data);
    if (!j) return std::string(data);
    // Only the top-level "version" goes; a key of that name deeper down still counts.
    if (j->is_object()) j->erase("version");
    auto out = encodeJson(sortedKeys(*j));
    return out ? *out : std::string(data);
}

std::string huellaEstilo(const EstiloFS& fs) {
    if (fs.origen() == "brenk") {
        {
            std::lock_guard<std::mutex> lock(recordadosMu);
            if (auto it = huellasBrenk.find(fs.raiz_); it != huellasBrenk.end()) return it->second;
        }
        // Computed with the lock released. Two threads may both do it, but the embedded files are
        // fixed, so they store the same text.
        std::string h = huellaDe(fs, archivosDeLaHuella(fs), false);
        std::lock_guard<std::mutex> lock(recordadosMu);
        huellasBrenk[fs.raiz_] = h;
        return h;
    }
    // One list serves both the stamps and the hash, so the two cover the same files. Painting a
    // new sheet or editing the guide therefore does not force the fonts to be hashed again.
    std::vector<std::string> paths = archivosDeLaHuella(fs);
    return recordar(huellasMias, fs.raiz_, sellosDe(fs.raiz_, paths), [&] { return huellaDe(fs, paths, true); });
}

bool laminaVieja(const std::string& folder, const Time& t) {
    // One second of grace, in nanoseconds: for a sheet of time 10.0 s, a file changed at 10.9 s
    // does not make it old and one changed at 11.1 s does.
    int64_t limite = t.unixNano() + 1000000000LL;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // A folder's own time is ignored because it moves whenever an entry is added or removed,
        // the sheet included. Entries whose type cannot be read are passed over too.
        if (it->symlink_status(e2).type() == std::filesystem::file_type::directory || e2) continue;
        if (!cuentaParaLaLamina(it->path().filename().string())) continue;
        auto st = pathStamp(it->path().string());
        if (st && st->mtimeNanos() > limite) return true;
    }
    return false;
}

// ---- the service ----------------------------------------------------------------

std::string Estilos::misRoot() const {
    return app_.WS.Folder("claude") + "/estilos";
}

Result<EstiloFS> Estilos::fsDe(std::string_view slug) const {
    if (!slugEstiloValido(slug)) return fail(Errorf("estilo inválido: %q", slug));
    EstiloFS fs;
    // The built-in tree is asked first, so a user folder with the same slug is never opened;
    // slugs() skips such folders to agree with this.
    if (esDeBrenk(slug)) {
        fs.origen_ = "brenk";
        fs.raiz_ = std::string(kBuiltinRoot) + "/" + std::string(slug);
        return fs;
    }
    std::string dir = misRoot() + "/" + std::string(slug);
    // Only the presence of estilo.json is checked. One that does not parse still opens, and its
    // error shows up in the summary.
    if (fileExists(dir + "/estilo.json")) {
        fs.origen_ = "mio";
        fs.raiz_ = dir;
        return fs;
    }
    return fail(Errorf("no existe el estilo «%s» (míralos con «brenk estilos»)", slug));
}

std::pair<std::vector<std::string>, std::vector<std::string>> Estilos::slugs() const {
    std::vector<std::string> brenk, mios;
    for (const auto& e : arbolEstilos().listar("")) {
        if (e.carpeta && esDeBrenk(e.path)) brenk.push_back(e.path);
    }
    std::string root = misRoot();
    // A user folder that cannot be read, or does not exist yet, counts as empty.
    for (const auto& e : readDir(root).value_or(std::vector<DirEntry>{})) {
        if (!e.dir || !slugEstiloValido(e.name) || esDeBrenk(e.name)) continue;
        if (fileExists(root + "/" + e.name + "/estilo.json")) mios.push_back(e.name);
    }
    std::sort(mios.begin(), mios.end());
    return {brenk, mios};
}

std::vector<EstiloInfo> Estilos::List() const {
    auto [brenk, mios] = slugs();
    std::vector<EstiloInfo> usuario, propios;
    for (const auto& s : mios) {
        if (auto in = Info(s)) usuario.push_back(std::move(*in));
    }
    // The input is in slug order and the sort is stable, so styles whose names differ only in case
    // stay in slug order.
    std::stable_sort(usuario.begin(), usuario.end(),
                     [](const EstiloInfo& a, const EstiloInfo& b) { return toLower(a.nombre) < toLower(b.nombre); });
    for (const auto& s : brenk) {
        if (auto in = Info(s)) propios.push_back(std::move(*in));
    }
    std::stable_sort(propios.begin(), propios.end(), [](const EstiloInfo& a, const EstiloInfo& b) {
        bool pa = a.slug == "brenk", pb = b.slug == "brenk";
        // When just one of the two is "brenk", it goes first; otherwise names are compared by
        // bytes, with case counting here.
        if (pa != pb) return pa;
        return a.nombre < b.nombre;
    });
    for (auto& in : propios) usuario.push_back(std::move(in));
    return usuario;
}

Result<EstiloInfo> Estilos::Info(std::string_view slug) const {
    EstiloFS fs = TRY(fsDe(slug));
    if (fs.origen() == "brenk") {
        {
            // The inner block releases the lock before resumen runs, since that call reaches
            // huellaEstilo and locks the same mutex.
            std::lock_guard<std::mutex> lock(recordadosMu);
            if (auto it = infosBrenk.find(slug); it != infosBrenk.end()) return it->second;
        }
        EstiloInfo in = resumen(fs, slug);
        std::lock_guard<std::mutex> lock(recordadosMu);
        infosBrenk.emplace(std::string(slug), in);
        return in;
    }
    // The summary reads the whole folder (the sheet's time among the rest)
    // and the work folder's root it is told against.
    std::vector<std::string> paths{"."};
    // The "." already in the list stamps the style's root folder, and the walk adds every entry,
    // the sheet, guide and hidden files included. Right after a save the stamps are too recent, so
    // the summary is made afresh until the margin has passed.
    for (const auto& e : fs.recorrer()) paths.push_back(e.path);
    return recordar(infosMias, app_.WS.Root + "\n" + fs.raiz_, sellosDe(fs.raiz_, paths),
                    [&] { return resumen(fs, slug); });
}

EstiloInfo Estilos::resumen(const EstiloFS& fs, std::string_view slug) const {
    EstiloInfo in;
    in.slug = std::string(slug);
    in.origen = fs.origen();
    in.nombre = in.slug;
    auto estilo = leerEstiloJSON(fs);
    if (!estilo) {
        // Returns early with the slug as name and no fingerprint, sheet or review, as all of those
        // come after a readable estilo.json.
        in.errores.push_back(estilo.error().text());
        return in;
    }
    const Json& e = *estilo;
    if (std::string n = jstr(e, "nombre"); !n.empty()) in.nombre = n;
    in.version = jstr(e, "version");
    if (in.version.empty()) in.version = "1.0";
    in.lenguaje = jstr(e, "lenguaje");
    in.linea = jstr(e, "linea");
    in.basado = jstr(e, "basado");
    in.huella = huellaEstilo(fs);
    if (auto c = e.find("color"); c != e.end() && c->is_object()) {
        for (const auto& [k, v] : c->items()) {
            if (v.is_string()) in.colores[k] = v.get<std::string>();
        }
    }
    in.subtitulos = subEstilo(e, slug);
    if (fs.origen() == "mio") {
        if (auto rel = app_.WS.Rel(fs.carpeta())) in.carpeta = *rel;
        std::string lamina = fs.carpeta() + "/lamina.jpg";
        if (auto st = pathStamp(lamina); st && st->regular()) {
            int64_t ns = st->mtimeNanos();
            // Rounds down for times before 1970 too: -1500000 ns gives -2 ms, where plain division
            // would give -1.
            int64_t ms = ns >= 0 ? ns / 1000000 : -((-ns + 999999) / 1000000);
            // The sheet's time in the address changes whenever the sheet is repainted, so a
            // browser does not keep showing its cached copy.
            in.lamina = "/estilos/" + in.slug + "/lamina.jpg?v=" + base36(ms);
            in.laminaVieja = laminaVieja(fs.carpeta(), Time::fromUnixNano(ns));
        }
    } else if (fs.existe("lamina.jpg")) {
        in.lamina = "/estilos/" + in.slug + "/lamina.jpg";
    }
    auto rev = revisarEstilo(fs, e, slug);
    // Replaces the list outright; it is still empty here, because the one earlier error returns at
    // once.
    in.errores = std::move(rev.errores);
    in.avisos = std::move(rev.avisos);
    return in;
}

Result<std::string> Estilos::Archivo(std::string_view path) const {
    // Cleaned before any test, so the checks below see the path that is actually read:
    // "neon/../fondos/a.png" is judged as "fondos/a.png".
    std::string p = pathClean("/" + replaceAll(path, "\\", "/")).substr(1);
    if (p.empty() || p.front() == '_') return fail(noExiste(path));
    std::string_view name = nombreDe(p);
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : toLowerASCII(name.substr(dot));
    static const std::array<std::string_view, 11> permitidas{".js",  ".md",  ".png",  ".ttf",  ".txt",  ".jpg",
                                                              ".otf", ".json", ".jpeg", ".woff", ".woff2"};
    // The extension was lower-cased, so "A.PNG" passes. HTML is allowed for exactly one path, the
    // top-level componente.html; a style cannot serve pages of its own.
    bool ok = std::find(permitidas.begin(), permitidas.end(), ext) != permitidas.end() ||
              (ext == ".html" && p == "componente.html");
    if (!ok) return fail(noExiste(path));
    size_t slash = p.find('/');
    // "motor.js" and "fondos/a.png" are read from the built-in tree; "neon/fuentes/a.ttf" opens
    // the style "neon" and reads "fuentes/a.ttf" in it. Because of this order, a user style with
    // the slug "fondos" is not reachable by this route.
    if (slash == std::string::npos || p.substr(0, slash) == "fondos") {
        auto data = arbolEstilos().leer(p);
        if (!data) return fail(noExiste(path));
        return data;
    }
    auto fs = fsDe(p.substr(0, slash));
    // The inner error is swapped for the common one, so a bad slug, an unknown style and a missing
    // file all look the same to the requester.
    if (!fs) return fail(noExiste(path));
    auto data = fs->leer(p.substr(slash + 1));
    if (!data) return fail(noExiste(path));
    return data;
}

}  // namespace studio
