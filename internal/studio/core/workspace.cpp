/*
 * Lays out the work folder, keeps paths inside it and makes names for what is stored there. Folder
 * and Hidden only join text, while Ensure creates the folders on disk. Abs turns input into an
 * absolute path and has Rel judge it, and Rel looks at both the written path and the place its
 * links lead to. UniquePath and claimUniquePart share claimUnique and differ in which file holds
 * the reservation. The default and older work folders follow from the edition word.
 */
#include "core/workspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "core/config.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "base/utf8.h"
#include "base/version.h"
#include "platform/userdirs.h"

namespace studio {

const std::vector<FolderDef>& folderTable() {
    // Each name is also the folder's name on disk, so changing one makes Ensure create a new empty
    // folder and leaves the old files behind. Changing a key makes Folder fall back to the root
    // without an error.
    static const std::vector<FolderDef> table = {
        {"generados", "Generados IA", "video"},       {"editados", "Editados", "video"},
        {"importados", "Videos importados", "video"}, {"audios", "Audios", "audio"},
        {"grabaciones", "Grabaciones", "video"},      {"imagenes", "Imágenes", "image"},
        {"referencias", "Referencias", "image"},      {"claude", "Proyectos Claude", "film"},
    };
    return table;
}

const FolderDef* findFolder(std::string_view key) {
    for (const auto& f : folderTable()) {
        if (f.Key == key) return &f;
    }
    return nullptr;
}

const std::vector<std::string>& hiddenSubdirs() {
    static const std::vector<std::string> dirs = {"generaciones", "proyectos", "pedidos", "miniaturas",
                                                  "papelera",     "cache",     "tmp"};
    return dirs;
}

std::string Workspace::Folder(std::string_view key) const {
    const FolderDef* f = findFolder(key);
    if (!f) return Root;
    return pathJoin(Root, f->Name);
}

std::string Workspace::Hidden(std::string_view sub) const {
    return pathJoin(Root, kHiddenDir, sub);
}

Result<void> Workspace::Ensure() const {
    if (Root.empty()) return fail("no hay carpeta de trabajo configurada");
    for (const auto& f : folderTable()) {
        auto r = mkdirAll(pathJoin(Root, f.Name), 0755);
        if (!r) return fail(Errorf("no se pudo crear %s: %w", f.Name, r.error()));
    }
    for (const auto& sub : hiddenSubdirs()) TRY(mkdirAll(Hidden(sub), 0755));
    writeClaudeMD();
    writeAgentsMD();
    return {};
}

static bool escapes(const std::string& rel) {
    // The slash matters: a name such as "..notas" begins with two points and still lies inside the
    // root.
    return rel == ".." || hasPrefix(rel, "../");
}

Result<std::string> Workspace::Rel(std::string_view path) const {
    auto outside = [] { return fail(std::string(kErrOutside)); };
    if (Root.empty()) return outside();
    // By text first: the answer keeps the path as the caller wrote it.
    std::optional<std::string> byText;
    if (auto r = pathRel(Root, path); r && !escapes(*r)) byText = *r;
    // Only an absolute path gets the second chance below, where it may turn out to reach the root
    // through a link.
    if (!byText && !pathIsAbs(path)) return outside();
    // Then where the path really leads: a link inside the root may point out of it,
    // and a path written through a link to the root is still inside.
    auto realRoot = resolvePath(pathClean(Root));
    auto realPath = resolvePath(pathClean(path));
    if (!realRoot || !realPath) return outside();
    auto real = pathRel(*realRoot, *realPath);
    if (!real || escapes(*real)) return outside();
    // With the root /a and a link /b to it, /b/x has no inside form as text, so the answer is "x",
    // taken from the resolved pair.
    return byText ? *byText : *real;
}

Result<std::string> Workspace::Abs(std::string_view path) const {
    std::string p = trimSpace(path);
    if (p.empty()) return fail(std::string(kErrEmptyPath));
    // Backslashes are turned only in relative input; in an absolute path they stay, as Linux
    // allows them in names.
    std::string abs = pathIsAbs(p) ? pathClean(p) : pathJoin(Root, replaceAll(p, "\\", "/"));
    // Rel serves as a check here: its relative answer is dropped, and the absolute path goes back
    // with its links unresolved.
    TRY(Rel(abs));
    return abs;
}

std::string KindOf(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> table = {
        {".mp4", "video"},  {".mov", "video"},  {".m4v", "video"},  {".webm", "video"}, {".mkv", "video"},
        {".avi", "video"},  {".jpg", "image"},  {".jpeg", "image"}, {".png", "image"},  {".webp", "image"},
        {".bmp", "image"},  {".gif", "image"},  {".tif", "image"},  {".tiff", "image"}, {".heic", "image"},
        {".heif", "image"}, {".mp3", "audio"},  {".wav", "audio"},  {".m4a", "audio"},  {".aac", "audio"},
        {".ogg", "audio"},  {".flac", "audio"}, {".opus", "audio"},
    };
    // Reads from the end, so the last extension decides: "clip.old.MP4" is looked up as ".mp4". A
    // separator met first means that the last component has no point, hence no kind.
    for (size_t i = name.size(); i-- > 0;) {
        char c = name[i];
        if (c == '/' || c == '\\') return "";
        if (c == '.') {
            auto it = table.find(toLowerASCII(name.substr(i)));
            return it == table.end() ? "" : it->second;
        }
    }
    return "";
}

std::string SafeName(std::string_view name) {
    std::string t = trimSpace(name);
    std::string s;
    s.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        auto d = decodeRune(t, i);
        i += size_t(d.size);
        char32_t r = d.rune;
        if (r < 0x20 || r == '<' || r == '>' || r == ':' || r == '"' || r == '/' || r == '\\' || r == '|' || r == '?' ||
            r == '*') {
            s += '_';
        } else {
            appendRune(s, r);
        }
    }
    // This also empties "." and "..", so neither can come out as a name that stands for a folder.
    s = trim(s, ". ");
    if (s.empty()) return "archivo";
    if (runeCount(s) > 80) s = truncateRunes(s, 80);
    // Linux refuses names longer than 255 bytes; 80 letters of a non-Latin script can be more.
    if (s.size() > 255) s = truncateBytes(s, 255);
    return s;
}

// The accented Latin letters a slug folds to their base letter; no other letter changes.
static char32_t deaccent(char32_t r) {
    static const std::pair<std::u32string_view, char32_t> groups[] = {
        {U"àáâãä", U'a'}, {U"ç", U'c'},     {U"èéêë", U'e'}, {U"ìíîï", U'i'},
        {U"ñ", U'n'},     {U"òóôõö", U'o'}, {U"ùúûü", U'u'},
    };
    for (const auto& [from, to] : groups) {
        if (from.find(r) != std::u32string_view::npos) return to;
    }
    return r;
}

std::string Slug(std::string_view text) {
    std::string lower = toLower(text);
    std::string out;
    for (size_t i = 0; i < lower.size();) {
        auto d = decodeRune(lower, i);
        i += size_t(d.size);
        char32_t r = deaccent(d.rune);
        if ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9')) {
            out += char(r);
        } else if (!out.empty() && out.back() != '-') {
            // Any other character, a non-Latin letter included, gives a hyphen, but a run of them
            // gives one and the start gets none: "¡Hola,  Ñu!" ends as "hola-nu".
            out += '-';
        }
    }
    out = trim(out, "-");
    // The text is plain ASCII by now, so a cut by bytes cannot split a character; the second trim
    // drops a hyphen left at the cut.
    if (out.size() > 40) out = trim(out.substr(0, 40), "-");
    if (out.empty()) return "pelicula";
    return out;
}

namespace {

// The free name of UniquePath and claimUniquePart, reserved by its hold.
Result<ClaimedName> claimUnique(const std::string& dir, std::string_view name,
                                const std::function<std::string(const std::string&)>& holdOf) {
    std::string base(name), ext;
    // Splits at the last point of the last component: "a.tar.gz" gives "a.tar" and ".gz", so its
    // second name is "a.tar (2).gz". Without a point the number goes at the very end.
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == '/' || name[i] == '\\') break;
        if (name[i] == '.') {
            base = name.substr(0, i);
            ext = name.substr(i);
            break;
        }
    }
    auto nameFor = [&](int n) {
        if (n == 1) return pathJoin(dir, std::string(name));
        // When the result would be too long the base gives way, not the number or the extension: a
        // base of 252 bytes with " (2)" and ".mp4" would make 260, so the base is cut to at most
        // 247.
        std::string suffix = Sprintf(" (%d)", n);
        std::string b = base;
        // Keep the numbered name within the 255 bytes a file name may have.
        if (b.size() + suffix.size() + ext.size() > 255 && suffix.size() + ext.size() < 255)
            b = truncateBytes(b, 255 - suffix.size() - ext.size());
        return pathJoin(dir, Sprintf("%s%s%s", b, suffix, ext));
    };
    // Enough for any real folder; the bound only makes sure the search ends.
    constexpr int kMaxTries = 10000;
    auto claimed = TRY(claimFreeName(nameFor, 1, kMaxTries, holdOf));
    // TRY has already passed on real errors; an empty result means that every numbered name tried
    // was taken.
    if (!claimed) return fail(Sprintf("no hay un nombre libre para %q en %s", name, dir));
    return std::move(*claimed);
}

}  // namespace

Result<std::string> UniquePath(const std::string& dir, std::string_view name) {
    return TRY(claimUnique(dir, name, {})).path;
}

Result<ClaimedName> claimUniquePart(const std::string& dir, std::string_view name) {
    return claimUnique(dir, name, [](const std::string& c) { return c + ".part"; });
}

std::string newID(std::string_view prefix) {
    // The clock part stops at seconds, so ids made within the same second are told apart by the
    // random part alone.
    return std::string(prefix) + Time::now().local().format("060102-150405") + "-" + randHex(3);
}

std::string carpetaTrabajoLlamada(std::string_view name) {
    auto home = userHomeDir();
    if (!home || home->empty()) return pathJoin(AppDataDir(), name);
    std::string videos = pathJoin(*home, "Videos");
    if (dirExists(videos)) return pathJoin(videos, name);
    return pathJoin(*home, name);
}

// The editions for which defaultWorkspaceFor uses directorioPrueba instead of a folder chosen from
// the user's home.
static bool portable(std::string_view edition) {
    return edition == "dimensional" || edition == "ravidor";
}

std::string defaultWorkspaceFor(std::string_view edition) {
    if (portable(edition)) return directorioPrueba("Taller");
    if (edition == "piloto") return carpetaTrabajoLlamada("Tolvane Piloto");
    return carpetaTrabajoLlamada("Tolvane");
}

std::vector<std::string> legacyWorkspacesFor(std::string_view edition) {
    if (!edition.empty()) return {};
    return {carpetaTrabajoLlamada("Quillane"), carpetaTrabajoLlamada("Dravik")};
}

std::string DefaultWorkspace() {
    return defaultWorkspaceFor(kEdition);
}
std::vector<std::string> legacyWorkspaces() {
    return legacyWorkspacesFor(kEdition);
}

}  // namespace studio
