#include "project/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/digest.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "core/workspace.h"

namespace studio {

Result<FileFacts> statFile(const std::string& path) {
    FileStamp st = TRY(statStamp(path));
    FileFacts f;
    f.size = st.size;
    f.mod = Time::fromUnixNano(st.mtimeNanos()).local();
    f.dir = st.folder();
    return f;
}

FuenteClave fuenteClave(const Workspace& ws, const std::string& src) {
    FuenteClave f{src, 0, 0};
    if (auto abs = ws.Abs(src)) {
        if (auto st = statStamp(*abs); st && st->regular()) {
            f.Size = st->size;
            f.Mod = st->mtimeNanos();
        }
    }
    return f;
}

namespace {

// The last element of a name that may come from another system's path.
std::string baseOfName(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// The name an imported file is kept under: SafeName's form, with the stem
// cut rather than the extension, which tells the file's kind.
std::string importName(std::string_view base) {
    std::string ext = pathExt(base);
    std::string stem = SafeName(base.substr(0, base.size() - ext.size()));
    size_t room = 80 - runeCount(ext);
    if (runeCount(stem) > room) stem = trim(truncateRunes(stem, room), ". ");
    if (stem.size() + ext.size() > 255) stem = trim(truncateBytes(stem, 255 - ext.size()), ". ");
    if (stem.empty()) stem = "archivo";
    return stem + ext;
}

std::string defaultFolderOf(std::string_view kind) {
    if (kind == "audio") return "audios";
    if (kind == "image") return "imagenes";
    return "importados";
}

// Moving or renaming the root, a fixed media folder or anything of the
// hidden data folder would break the layout the whole studio relies on (the
// folders would come back empty at the next start, projects and jobs would
// vanish), so only what lies inside the media folders may be moved.
Result<void> movable(const Workspace& ws, const std::string& abs, const std::string& rel) {
    std::vector<std::string> rels{rel};
    // Where the path really lies: a link inside the work folder may lead to
    // one of those folders. The last element is what rename moves, so only
    // the folder holding it is resolved.
    auto realRoot = resolvePath(pathClean(ws.Root));
    auto realDir = resolvePath(pathDir(abs));
    if (realRoot && realDir) {
        if (auto r = pathRel(*realRoot, pathJoin(*realDir, pathBase(abs)))) rels.push_back(*r);
    }
    for (const auto& r : rels) {
        if (r == "." || r.empty() || r == ".." || hasPrefix(r, "../"))
            return fail("la carpeta de trabajo no se puede mover ni renombrar");
        if (r == kHiddenDir || hasPrefix(r, std::string(kHiddenDir) + "/"))
            return fail("lo que hay en .brenk es de Tolvane; no se puede mover ni renombrar");
        for (const auto& f : folderTable()) {
            if (r == f.Name)
                return fail(Sprintf("«%s» es una carpeta fija de la carpeta de trabajo; no se puede mover ni renombrar",
                                    f.Name));
        }
    }
    return {};
}

}  // namespace

Library::Library(Core& core) : app_(core) {
    readJSON(cachePath(), cache_);
}

std::unique_ptr<Library> newLibrary(Core& core) {
    return std::make_unique<Library>(core);
}

std::string Library::cachePath() const {
    return pathJoin(app_.WS.Hidden("cache"), "probe.json");
}

Result<MediaInfo> Library::Info(const Context& ctx, const std::string& abs) {
    FileFacts facts = TRY(statFile(abs));
    {
        std::lock_guard lk(mu_);
        auto it = cache_.find(abs);
        if (it != cache_.end() && it->second.size == facts.size && it->second.mod.unixNano() == facts.mod.unixNano())
            return it->second.info;
    }
    MediaInfo info = TRY(app_.ff().Probe(ctx, abs));
    std::lock_guard lk(mu_);
    cache_[abs] = probeEntry{facts.size, facts.mod, info};
    changed_ = true;
    return info;
}

void Library::saveCache() {
    // One writer at a time, so that the newest copy of the map is the one
    // that reaches the disk last.
    std::lock_guard writing(saveMu_);
    std::map<std::string, probeEntry> copy;
    {
        std::lock_guard lk(mu_);
        if (!changed_) return;
        copy = cache_;
        changed_ = false;
    }
    (void)writeJSONAtomic(cachePath(), copy);
}

Error probeFailure(std::string_view name, const Error& err) {
    if (!err.as<FFSalida>() || err.is(kCanceled) || err.is(kDeadlineExceeded)) return err;
    Error e = Errorf("%s no se puede reproducir: está dañado o incompleto, o no es un video, audio o imagen",
                     pathBase(name));
    return e.withKind(kNoReproducible);
}

MediaItem Library::item(const Context& ctx, std::string_view folder, const std::string& abs, const FileFacts& facts,
                        bool probe) {
    MediaItem it;
    if (auto rel = app_.WS.Rel(abs)) it.path = *rel;
    it.folder = std::string(folder);
    it.name = pathBase(abs);
    it.kind = KindOf(it.name);
    it.size = facts.size;
    it.mod = facts.mod;
    if (probe && !app_.ff().ffmpeg.empty() && !app_.ff().ffprobe.empty() && !it.kind.empty()) {
        if (auto info = Info(ctx, abs)) {
            it.duration = info->duration;
            it.width = info->width;
            it.height = info->height;
            it.hasAudio = info->hasAudio;
        } else if (Error e = probeFailure(it.name, info.error()); e.is(kNoReproducible)) {
            it.aviso = e.text();
        }
    }
    return it;
}

Result<std::vector<MediaItem>> Library::List(const Context& ctx, std::string_view folder) {
    std::vector<const FolderDef*> folders;
    if (folder.empty()) {
        for (const auto& f : folderTable()) {
            if (f.Kind != "film") folders.push_back(&f);
        }
    } else {
        const FolderDef* f = findFolder(folder);
        if (!f) return fail("carpeta desconocida");
        folders.push_back(f);
    }

    std::vector<MediaItem> items;
    for (const FolderDef* f : folders) {
        std::string dir = app_.WS.Folder(f->Key);
        DIR* dp = ::opendir(dir.c_str());
        if (!dp) continue;
        std::vector<std::string> names;
        while (auto* e = ::readdir(dp)) {
            std::string n = e->d_name;
            if (hasPrefix(n, ".") || hasSuffix(n, ".part") || KindOf(n).empty()) continue;
            names.push_back(std::move(n));
        }
        ::closedir(dp);
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            std::string abs = pathJoin(dir, n);
            auto facts = statFile(abs);
            if (!facts || facts->dir) continue;
            items.push_back(item(ctx, f->Key, abs, *facts, true));
        }
    }
    saveCache();
    std::stable_sort(items.begin(), items.end(),
                     [](const MediaItem& a, const MediaItem& b) { return a.mod.after(b.mod); });
    return items;
}

std::string Library::thumbPath(const std::string& abs, const Time& mod) const {
    std::string key = abs + "|" + mod.utc().format("2006-01-02 15:04:05.999999999 -0700 MST");
    return pathJoin(app_.WS.Hidden("miniaturas"), sha1Hex(key).substr(0, 24) + ".jpg");
}

Result<void> Library::enterGate(const Context& ctx) {
    // Registered before the gate's lock is taken: a context that has already
    // ended runs the callback at once, on this thread.
    uint64_t id = ctx.onDone([this] {
        std::lock_guard g(gateMu_);
        gateCv_.notify_all();
    });
    bool entered = false;
    {
        std::unique_lock lk(gateMu_);
        gateCv_.wait(lk, [&] { return making_ < 2 || ctx.done(); });
        if (making_ < 2) {
            making_++;
            entered = true;
        }
    }
    ctx.removeOnDone(id);
    if (entered) return {};
    auto e = ctx.err();
    return fail(e ? Error("context canceled", kCanceled) : e.error());
}

void Library::leaveGate() {
    {
        std::lock_guard lk(gateMu_);
        making_--;
    }
    gateCv_.notify_one();
}

Result<std::string> Library::Thumb(const Context& ctx, const std::string& abs) {
    FileFacts facts = TRY(statFile(abs));
    std::string out = thumbPath(abs, facts.mod);
    if (fileExists(out)) return out;

    TRY(enterGate(ctx));
    struct Leave {
        Library* l;
        ~Leave() { l->leaveGate(); }
    } leave{this};
    if (fileExists(out)) return out;

    double at = 0;
    if (KindOf(abs) == "video") {
        if (auto info = Info(ctx, abs); info && info->duration > 2) at = 1;
    }
    // Made under a temporary name and moved into place whole: a run cut short
    // must not leave a broken picture that would be served from then on.
    std::string tmp = pathJoin(pathDir(out), ".tmp-" + randHex(6) + ".jpg");
    if (auto r = app_.ff().Frame(ctx, abs, 360, at, tmp); !r) {
        ::unlink(tmp.c_str());
        return fail(r.error());
    }
    if (::rename(tmp.c_str(), out.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(pathError("rename", tmp + " " + out, e));
    }
    return out;
}

Result<MediaItem> Library::Import(std::string_view name, std::istream& data, std::string_view folder) {
    std::string base = baseOfName(name);
    std::string kind = KindOf(base);
    if (kind.empty()) return fail(Sprintf("formato no soportado: %s", pathExt(base)));

    std::string key = folder.empty() ? defaultFolderOf(kind) : std::string(folder);
    const FolderDef* f = findFolder(key);
    if (!f || f->Kind == "film") return fail("carpeta de destino inválida");
    if (f->Kind != kind) {
        key = defaultFolderOf(kind);
        f = findFolder(key);
    }
    std::string dir = app_.WS.Folder(key);
    TRY(mkdirAll(dir, 0755));
    // Where the folder really lies, before anything is written there: a link
    // may lead it out of the work folder.
    TRY(app_.WS.Rel(dir));
    ClaimedName claimed = TRY(claimUniquePart(dir, importName(base)));
    const std::string& target = claimed.path;
    const std::string& part = claimed.hold;

    auto copy = [&]() -> Result<void> {
        int fd = claimed.file.fd();
        char buf[1 << 16];
        while (data) {
            data.read(buf, sizeof buf);
            std::streamsize n = data.gcount();
            for (std::streamsize off = 0; off < n;) {
                ssize_t w = ::write(fd, buf + off, size_t(n - off));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return fail(pathError("write", part, errno));
                }
                off += w;
            }
        }
        if (data.bad()) return fail(Sprintf("no se pudo leer %s", base));
        TRY(claimed.file.close(part));
        return renameNoReplace(part, target);
    };
    if (auto r = copy(); !r) {
        ::unlink(part.c_str());
        return fail(r.error());
    }

    FileFacts facts = TRY(statFile(target));
    MediaItem it = item(Context::background(), key, target, facts, true);
    saveCache();
    app_.Bump();
    return it;
}

Result<void> Library::Trash(const std::string& path) {
    std::string abs = pathClean(path);
    std::string rel = TRY(app_.WS.Rel(abs));
    TRY(movable(app_.WS, abs, rel));

    std::string bin = app_.WS.Hidden("papelera");
    auto moved = [&]() -> Result<void> {
        TRY(mkdirAll(bin, 0755));
        std::string name = Time::now().local().format("20060102-150405") + "_" + pathBase(abs);
        std::string ext = pathExt(name), stem = name.substr(0, name.size() - ext.size());
        // Two files of one name sent within the same second: the later one
        // takes a counter, the earlier one stays as it was.
        for (int n = 1;; n++) {
            std::string to = pathJoin(bin, n == 1 ? name : Sprintf("%s (%d)%s", stem, n, ext));
            auto r = renameNoReplace(abs, to);
            if (r || !r.error().is(kExist) || n >= 1000) return r;
        }
    }();
    if (!moved) return fail(Errorf("no se pudo mover a la papelera: %w", moved.error()));
    app_.Bump();
    return {};
}

Result<std::string> Library::Rename(const std::string& path, std::string_view newName) {
    std::string abs = pathClean(path);
    std::string rel = TRY(app_.WS.Rel(abs));
    TRY(movable(app_.WS, abs, rel));

    std::string name = SafeName(newName);
    std::string oldExt = pathExt(abs);
    if (pathExt(name).empty()) name += oldExt;
    if (!equalFold(pathExt(name), oldExt)) return fail("no cambies la extensión del archivo");

    std::string to = pathJoin(pathDir(abs), name);
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return fail("ya existe un archivo con ese nombre");
    if (auto r = renameNoReplace(abs, to); !r) {
        if (r.error().is(kExist)) return fail("ya existe un archivo con ese nombre");
        return fail(r.error());
    }
    app_.Bump();
    return TRY(app_.WS.Rel(to));
}

}  // namespace studio
