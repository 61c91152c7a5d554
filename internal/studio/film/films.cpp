/*
 * Turns film folders on disk into Film summaries, reads and replaces the JSON files a manifest
 * declares editable, and re-indents or slices JSON text by walking its characters. A call given an
 * id goes through dir to get the folder, then manifest to decode brenk.json, then safeJoin for a
 * path named there, and reaches the file itself through openInFolder. The JSON scanners do no
 * checking of their own: reindentJSON and rawMember run parseJson first, and the scanners lean on
 * that. Replacements of editable files are serialised by editMu_, while render states are read
 * under renderMu_.
 */
#include "film/films.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"
#include "http/http.h"
#include "requests/requests.h"

namespace studio {

namespace {

constexpr const char* kNoJSON = "el contenido no es JSON válido";

// The modification time of a stamp.
Time stampTime(const FileStamp& s) { return Time::fromUnixNano(s.mtimeSec * 1000000000LL + s.mtimeNsec); }

// rel of a path safeJoin gave for folder.
std::string relIn(const std::string& folder, const std::string& joined) {
    // For folder /a/b and joined /a/b/out/mix.wav this gives out/mix.wav; it gives "" when pathRel
    // finds no relative path.
    auto rel = pathRel(pathClean(folder), joined);
    return rel ? *rel : std::string();
}

// The stamp of the regular file at rel in folder (reached without a link).
std::optional<FileStamp> stampBeneath(const std::string& folder, std::string_view rel) {
    // A failed open and a failed stamp both become nullopt, so callers treat a missing file and
    // one that could not be reached alike: as absent.
    auto f = openInFolder(folder, pathJoin(pathClean(folder), std::string(rel)));
    if (!f) return std::nullopt;
    auto st = f->stamp();
    if (!st) return std::nullopt;
    return *st;
}

// The bytes of a file inside folder, reached without a link.
Result<std::string> readBeneath(const std::string& folder, const std::string& joined) {
    // Unlike stampBeneath, this passes the error on, so a caller can tell why the read failed.
    auto f = TRY(openInFolder(folder, joined));
    return f.readAll(joined);
}

// Every step from folder down to the folder that holds joined is a folder
// itself, not a link, and joined is no link: a write there lands inside.
Result<void> noLinksTo(const std::string& folder, const std::string& joined) {
    // For data/a.json the walk checks the film folder, then data, then data/a.json. lstat looks at
    // each step itself; stat would follow a link and report its target instead.
    std::string path = pathClean(folder);
    std::vector<std::string> steps = split(relIn(folder, joined), "/");
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("ruta fuera de la película");
    for (size_t i = 0; i < steps.size(); i++) {
        path += "/" + steps[i];
        bool last = i + 1 == steps.size();
        if (::lstat(path.c_str(), &st) != 0) {
            // Only the last step may be missing, since the write creates that file. A missing
            // folder on the way is an error, because nothing here creates folders.
            if (last && errno == ENOENT) return {};
            return fail(pathError("lstat", path, errno));
        }
        // Three refusals: a link at any step, something other than a folder in the middle, and
        // something other than a regular file at the end.
        if (S_ISLNK(st.st_mode) || (!last && !S_ISDIR(st.st_mode)) || (last && !S_ISREG(st.st_mode)))
            return fail("ruta fuera de la película");
    }
    return {};
}

// The four characters JSON allows as white space between tokens.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string token that starts at i (text is valid JSON).
size_t stringEnd(std::string_view text, size_t i) {
    // The character after a backslash is skipped, so an escaped quote doesn't end the token. For
    // "a\"b" starting at 0, the backslash at 2 skips the quote at 3, the quote at 5 closes it, and
    // the result is 6, one past the token.
    for (size_t j = i + 1; j < text.size(); j++) {
        if (text[j] == '\\') {
            j++;
        } else if (text[j] == '"') {
            return j + 1;
        }
    }
    return text.size();
}

// Gives text.size() when only space is left, so callers check the bound before they index.
size_t skipSpace(std::string_view text, size_t i) {
    while (i < text.size() && isSpace(text[i])) i++;
    return i;
}

// The end of the value that starts at i (text is valid JSON).
size_t valueEnd(std::string_view text, size_t i) {
    if (i >= text.size()) return i;
    if (text[i] == '"') return stringEnd(text, i);
    if (text[i] == '{' || text[i] == '[') {
        // One counter serves braces and brackets alike, because valid JSON nests them properly;
        // the value ends where it returns to zero.
        int depth = 0;
        for (size_t j = i; j < text.size(); j++) {
            char c = text[j];
            if (c == '"') {
                // Jumps to the closing quote, and the loop's j++ then steps past it. Brackets
                // inside strings are not counted this way: in ["]"] only the last character closes
                // the array.
                j = stringEnd(text, j) - 1;
            } else if (c == '{' || c == '[') {
                depth++;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return j + 1;
            }
        }
        return text.size();
    }
    // Numbers, true, false and null have no closing mark, so they run up to the next space, comma
    // or closing bracket.
    size_t j = i;
    while (j < text.size() && !isSpace(text[j]) && text[j] != ',' && text[j] != '}' && text[j] != ']') j++;
    return j;
}

}  // namespace

Result<std::string> reindentJSON(std::string_view text) {
    // The parsed document is used only as a check and then dropped. The output is built from the
    // original text, which is why 1.50 stays 1.50.
    if (!parseJson(text)) return fail(kNoJSON);
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    int depth = 0;
    auto newline = [&] {
        out += '\n';
        out.append(size_t(depth) * 2, ' ');
    };
    // For example, {"a":[1,2]} comes out as six lines: the brace, "a": [ indented by 2, then 1,
    // and 2 each indented by 4, the ] by 2, and the closing brace.
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (isSpace(c)) continue;
        switch (c) {
            case '"': {
                size_t end = stringEnd(text, i);
                out.append(text.substr(i, end - i));
                // One short of the token's end, because the loop's i++ adds the last step.
                i = end - 1;
                break;
            }
            case '{':
            case '[': {
                out += c;
                // An empty object or array stays together as {} or [], even if the input had space
                // inside. Its closer is consumed here, so depth must stay unchanged.
                size_t next = skipSpace(text, i + 1);
                if (next < text.size() && (text[next] == '}' || text[next] == ']')) {
                    out += text[next];
                    i = next;
                } else {
                    depth++;
                    newline();
                }
                break;
            }
            case '}':
            case ']':
                // Depth drops before the line break, so the closer lines up with the line that
                // opened it.
                depth--;
                newline();
                out += c;
                break;
            case ',':
                out += c;
                newline();
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
        }
    }
    out += '\n';
    return out;
}

Result<std::string> rawMember(std::string_view text, std::string_view key) {
    if (!parseJson(text)) return fail(kNoJSON);
    std::optional<std::string> found;
    size_t i = skipSpace(text, 0);
    // Valid JSON that is no object, such as an array, gets the same error as invalid text.
    if (i >= text.size() || text[i] != '{') return fail(kNoJSON);
    i = skipSpace(text, i + 1);
    while (i < text.size() && text[i] == '"') {
        size_t keyEnd = stringEnd(text, i);
        auto name = decodeJson<std::string>(text.substr(i, keyEnd - i));
        i = skipSpace(text, keyEnd);
        i = skipSpace(text, i + 1);  // the colon
        // Skips the value whole, nested objects included, so only members of the outermost object
        // can match.
        size_t end = valueEnd(text, i);
        // Keys match without regard to case; the last one wins.
        if (name && toLowerASCII(*name) == toLowerASCII(key)) found = std::string(text.substr(i, end - i));
        i = skipSpace(text, end);
        if (i < text.size() && text[i] == ',') i = skipSpace(text, i + 1);
    }
    // With key "a", the text {"A":1,"a":2} gives 2. A string value keeps its quotes, so "" can
    // only mean that the member is absent.
    return found.value_or("");
}

// Only references are kept: the three objects must outlive the store.
Films::Films(Core& core, const Requests& requests, const Explainer& explainer)
    : core_(core), requests_(requests), explainer_(explainer) {}

std::string Films::agents() const { return core_.WS.Folder("claude"); }

Result<std::string> Films::dir(std::string_view id) const {
    // An id has to be a single folder name. Refusing separators and a leading dot also rules out
    // "..", so the join below can't climb out of the agents' folder.
    if (id.empty() || contains(id, "/") || contains(id, "\\") || hasPrefix(id, "."))
        return fail("película inválida");
    std::string folder = pathJoin(agents(), std::string(id));
    struct stat st {};
    // The film folder itself is never a link.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(Sprintf("no existe la película %s", std::string(id)));
    return folder;
}

std::pair<BrenkManifest, bool> Films::manifest(const std::string& folder, std::string* fallo) const {
    BrenkManifest m;
    auto text = readBeneath(folder, pathJoin(pathClean(folder), "brenk.json"));
    // A file that can't be read, a missing one included, leaves fallo untouched; only a failed
    // decode fills it.
    if (!text) return {BrenkManifest{}, false};
    if (auto read = decodeJsonInto(*text, m); !read) {
        if (fallo) *fallo = Sprintf("brenk.json no se pudo leer: %v", read.error());
        // A fresh manifest instead of m, which may hold fields decoded before the failure.
        return {BrenkManifest{}, false};
    }
    return {m, true};
}

std::string Films::outputFile(const std::string& folder, const BrenkManifest& m) const {
    if (!m.output.empty()) {
        // An output that is declared but not there falls through to the search below.
        auto p = safeJoin(folder, m.output);
        if (p && stampBeneath(folder, relIn(folder, *p))) return *p;
    }
    auto entries = readDir(folder);
    if (!entries) return "";
    std::string best;
    Time bestTime;
    // Sorting by name settles ties: only a strictly newer file replaces the best so far, so of two
    // with equal times the first by name wins.
    std::sort(entries->begin(), entries->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    for (const auto& e : *entries) {
        if (e.dir || e.link || toLowerASCII(pathExt(e.name)) != ".mp4") continue;
        auto st = stampBeneath(folder, e.name);
        if (!st) continue;
        Time t = stampTime(*st);
        if (best.empty() || t.after(bestTime)) {
            best = pathJoin(folder, e.name);
            bestTime = t;
        }
    }
    return best;
}

Film Films::summary(const std::string& id, const std::string& folder, const std::vector<WorkRequest>& requests) const {
    Film f;
    f.id = id;
    // When the manifest can't be used, m holds the defaults and the steps below still work: the
    // title becomes the id and the editable list stays empty.
    auto [m, ok] = manifest(folder, &f.manifestError);
    f.hasManifest = ok;
    f.title = trimSpace(m.title).empty() ? id : m.title;
    f.style = m.style;
    f.duration = m.duration;
    f.size = m.size;
    f.fps = m.fps;
    f.notes = m.notes;
    // The newest time among the page, the manifest, the preview audio and the editable files
    // present. The rendered video doesn't count, so a render alone doesn't move it.
    std::optional<Time> mod;
    auto newer = [&](const std::optional<FileStamp>& st) {
        if (!st) return;
        Time t = stampTime(*st);
        if (!mod || t.after(*mod)) mod = t;
    };
    auto index = stampBeneath(folder, "index.html");
    f.hasIndex = index.has_value();
    newer(index);
    newer(stampBeneath(folder, "brenk.json"));
    // Engine films need no script in their folder, so nothing is looked up.
    if (m.engine == kMotorExplainer) {
        f.hasBuild = true;
    } else {
        std::string build = trimSpace(m.build).empty() ? std::string(kBuildPorDefecto) : m.build;
        auto p = safeJoin(folder, build);
        f.hasBuild = p && stampBeneath(folder, relIn(folder, *p));
    }
    std::string audio = trimSpace(m.previewAudio).empty() ? std::string(kAudioPorDefecto) : m.previewAudio;
    if (auto p = safeJoin(folder, audio)) {
        auto st = stampBeneath(folder, relIn(folder, *p));
        f.previewAudio = st.has_value();
        newer(st);
    }
    for (const auto& e : m.editable) {
        auto p = safeJoin(folder, e.file);
        if (!p) continue;
        auto st = stampBeneath(folder, relIn(folder, *p));
        if (!st) continue;
        f.editable.push_back(e);
        newer(st);
    }
    // With none of those files there, the folder's own time stands in, and failing that the zero
    // time.
    if (!mod) {
        if (auto st = pathStamp(folder)) mod = stampTime(*st);
    }
    f.mod = mod.value_or(Time{});
    if (std::string out = outputFile(folder, m); !out.empty()) {
        if (auto rel = core_.WS.Rel(out)) f.output = *rel;
    }
    for (const auto& r : requests) {
        // A request can point at a film in three ways; the first match in list order gives the id.
        if (r.filmId == id || (r.brief && r.brief->name == id) || (r.target.type == "film" && r.target.id == id)) {
            f.requestId = r.id;
            break;
        }
    }
    // This takes renderMu_, which is not recursive, so summary, load and List must not be called
    // with it held.
    f.render = renderState(id);
    return f;
}

Result<Film> Films::load(std::string_view id) const {
    std::string folder = TRY(dir(id));
    return summary(std::string(id), folder, requests_.List());
}

std::vector<Film> Films::List() const {
    std::vector<Film> out;
    auto entries = readDir(agents());
    if (!entries) return out;
    // The request list is read once for all the films.
    std::vector<WorkRequest> requests = requests_.List();
    for (const auto& e : *entries) {
        if (!e.dir || e.link || hasPrefix(e.name, ".") || e.name == "capas" || e.name == "estilos") continue;
        auto folder = dir(e.name);
        if (!folder) continue;
        Film f = summary(e.name, *folder, requests);
        // A manifest that fails to decode counts as none here, so such a folder is listed only if
        // it has an index.html.
        if (f.hasIndex || f.hasManifest) out.push_back(std::move(f));
    }
    std::stable_sort(out.begin(), out.end(), [](const Film& a, const Film& b) { return a.mod.after(b.mod); });
    return out;
}

Result<std::pair<EditableFile, std::string>> Films::editableEntry(std::string_view id, std::string_view name) const {
    std::string folder = TRY(dir(id));
    // A failed read leaves the editable list empty, so the call ends in the "not declared" error
    // below.
    auto [m, ok] = manifest(folder);
    (void)ok;
    for (const auto& e : m.editable) {
        // The names are compared as plain text: ./a.json doesn't match a.json. If the manifest
        // repeats a file, its first entry is taken.
        if (e.file != name) continue;
        std::string path = TRY(safeJoin(folder, e.file));
        return std::pair{e, path};
    }
    return fail("ese archivo no está declarado como editable en brenk.json");
}

Result<std::vector<EditableContent>> Films::ReadEditable(std::string_view id) const {
    Film f = TRY(load(id));
    std::string folder = TRY(dir(id));
    std::vector<EditableContent> out;
    // load has already dropped the entries that are not present. One that can't be read or parsed
    // now is left out too, without failing the others.
    for (const auto& e : f.editable) {
        auto p = safeJoin(folder, e.file);
        if (!p) continue;
        auto text = readBeneath(folder, *p);
        if (!text) continue;
        auto doc = parseJson(*text);
        if (!doc) continue;
        out.push_back({e.label, e.file, e.kind, e.note, RawJson{std::move(*doc)}});
    }
    return out;
}

Result<void> Films::WriteEditable(std::string_view id, std::string_view name, std::string_view content) {
    // The lock is not recursive: a caller already holding LockEditing must call guardarEditable
    // directly, or it would block here.
    auto held = LockEditing();
    return guardarEditable(held, id, name, content);
}

Result<void> Films::guardarEditable(const std::unique_lock<std::mutex>& held, std::string_view id,
                                    std::string_view name, std::string_view content) {
    // The lock object is the caller's proof: it must be held and belong to this store's editMu_,
    // not to some other mutex.
    if (!held.owns_lock() || held.mutex() != &editMu_) return fail("guardarEditable sin el cerrojo de edición");
    auto [entry, path] = TRY(editableEntry(id, name));
    (void)entry;
    // Checked and re-indented before anything is written, so invalid content leaves both the file
    // and its .antes copy as they were.
    std::string text = TRY(reindentJSON(content));
    std::string folder = TRY(dir(id));
    // Neither the file nor a folder on its way may be a link.
    TRY(noLinksTo(folder, path));
    // One step of undo: each replacement overwrites the previous .antes. A first write has no old
    // bytes to keep, and a failed copy doesn't stop the replacement.
    if (auto old = readBeneath(folder, path)) (void)writeFileAtomic(path + ".antes", *old, 0644);
    TRY(writeFileAtomic(path, text, 0644));
    core_.Bump();
    return {};
}

Result<std::string> Films::AudioPath(std::string_view id) const {
    std::string folder = TRY(dir(id));
    auto [m, ok] = manifest(folder);
    (void)ok;
    // The same choice as in summary, so that previewAudio there and the path given here speak of
    // the same file.
    std::string audio = trimSpace(m.previewAudio).empty() ? std::string(kAudioPorDefecto) : m.previewAudio;
    auto p = safeJoin(folder, audio);
    if (!p || !stampBeneath(folder, relIn(folder, *p))) return fail("sin audio de vista previa");
    return *p;
}

std::optional<FilmRender> Films::renderState(std::string_view id) const {
    std::lock_guard<std::mutex> lock(renderMu_);
    auto it = renders_.find(id);
    if (it == renders_.end()) return std::nullopt;
    // A copy made under the lock, so the caller can read it while a running render goes on adding
    // log lines.
    return it->second;
}

}  // namespace studio
