#include "project/projects.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

#include "core/core.h"
#include "project/library.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "core/jsonfile.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/workspace.h"
#include "base/strings.h"
#include "base/filepath.h"
#include "project/remembered.h"
#include "project/tracks.h"

namespace studio {

Projects::Projects(Core& core, Library& library)
    : core_(core), library_(library), mem_(std::make_shared<rememberedFiles>()) {}

namespace {

// Writes the project file and remembers it with its text, the state the
// next batch records for undo.
Result<void> writeProjectFile(rememberedFiles& mem, const std::string& file, const Project& p) {
    std::string text = TRY(encodeValue(p, true));
    TRY(mkdirAll(pathDir(file), 0755));
    auto out = TRY(AtomicFile::create(file, 0644));
    TRY(out.write(text));
    auto kept = std::make_shared<projectFile>();
    kept->file = TRY(out.commit());
    if (auto stamp = kept->file.stamp()) {
        kept->stamp = *stamp;
        kept->project = p;
        kept->text = std::move(text);
        mem.projects.put(file, std::move(kept));
    } else {
        mem.projects.forget(file);
    }
    return {};
}

}  // namespace

std::string Projects::dir() const {
    return core_.WS.Root + "/.brenk/proyectos";
}

std::string Projects::path(const std::string& id) const {
    return dir() + "/" + safeKey(id) + ".json";
}

// Beside the project file; List and Load look only at ".json" names.
std::string Projects::lockPath(const std::string& id) const {
    return dir() + "/" + safeKey(id) + ".lock";
}

Projects::SpanLock::SpanLock(std::string key, std::shared_ptr<std::mutex> mu, FileLock file)
    : key_(std::move(key)), mu_(std::move(mu)), file_(std::move(file)) {}

Projects::SpanLock::~SpanLock() {
    if (!mu_) return;  // moved from
    // The other program's turn comes with this program's next one.
    file_.release();
    mu_->unlock();
}

Result<Projects::SpanLock> Projects::LockProject(const std::string& id) {
    std::string key = safeKey(id);
    std::shared_ptr<std::mutex> mu;
    {
        std::lock_guard<std::mutex> g(locksMu_);
        std::erase_if(locks_, [](const auto& kv) { return kv.second.expired(); });
        auto& slot = locks_[key];
        mu = slot.lock();
        if (!mu) {
            mu = std::make_shared<std::mutex>();
            slot = mu;
        }
    }
    mu->lock();
    auto file = FileLock::acquire(lockPath(id));
    if (!file) {
        mu->unlock();
        return fail(file.error());
    }
    return SpanLock(std::move(key), std::move(mu), std::move(*file));
}

Result<void> Projects::holds(const SpanLock& held, const std::string& id) {
    if (held.key() != safeKey(id)) return fail(Errorf("el bloqueo que se tiene no es el del proyecto %s", id));
    return {};
}

Result<std::shared_ptr<const projectFile>> Projects::loadStored(const std::string& id) const {
    auto notFound = [&] { return fail(Errorf("proyecto no encontrado: %s", id)); };
    const std::string file = path(id);
    auto now = pathStamp(file);
    if (!now) {
        mem_->projects.forget(file);
        return notFound();
    }
    if (auto known = mem_->projects.get(file, now)) return known;
    // The studio's own file: a link planted in its place is not followed.
    auto f = OpenFile::openOwn(file);
    if (!f) return notFound();
    auto stamp = f->stamp();
    auto text = f->readAll(file);
    if (!stamp || !text) return notFound();
    auto read = std::make_shared<projectFile>();
    if (!decodeJsonInto(*text, read->project) || read->project.id.empty()) return notFound();
    read->project.clampNumbers();
    read->project.normalize();
    read->stamp = *stamp;
    read->file = std::move(*f);
    mem_->projects.put(file, read);
    return read;
}

Result<Project> Projects::Load(const std::string& id) const {
    auto stored = TRY(loadStored(id));
    return stored->project;
}

Result<void> Projects::save(const SpanLock& held, Project& p, std::string_view author) {
    TRY(holds(held, p.id));
    p.normalize();
    p.rev++;
    p.updatedAt = Time::now().utc();
    p.updatedBy = std::string(author);
    auto written = writeProjectFile(*mem_, path(p.id), p);
    // Every open view reloads on its next poll, written or not.
    core_.Bump();
    return written;
}

std::vector<ProjectSummary> Projects::List() const {
    std::vector<ProjectSummary> out;
    std::string d = dir();
    DIR* dp = ::opendir(d.c_str());
    if (!dp) return out;
    std::vector<std::string> names;
    while (auto* e = ::readdir(dp)) {
        std::string n = e->d_name;
        if (hasSuffix(n, ".json")) names.push_back(n);
    }
    ::closedir(dp);
    // One project that cannot be summarised is left out, never the list.
    auto summary = [&](const std::string& file) -> std::optional<ProjectSummary> {
        auto text = readOwnFile(file);
        if (!text) return std::nullopt;
        Project p;
        if (!decodeJsonInto(*text, p) || p.id.empty()) return std::nullopt;
        p.clampNumbers();
        ProjectSummary s;
        s.id = p.id;
        s.name = p.name;
        s.duration = p.seqLength();
        s.clips = int64_t(p.clips.size());
        s.updatedAt = p.updatedAt;
        s.updatedBy = p.updatedBy;
        s.versions = int64_t(p.versions.size());
        s.width = p.width;
        s.height = p.height;
        if (!p.clips.empty()) s.firstSrc = p.clips[0].src;
        if (!std::isfinite(s.duration)) return std::nullopt;
        return s;
    };
    for (const auto& n : names) {
        try {
            if (auto s = summary(d + "/" + n)) out.push_back(std::move(*s));
        } catch (const std::exception& e) {
            logWarning("proyectos: no pude leer %s: %s", n, e.what());
        }
    }
    std::sort(out.begin(), out.end(),
              [](const ProjectSummary& a, const ProjectSummary& b) { return a.updatedAt.after(b.updatedAt); });
    return out;
}

Result<Project> Projects::Create(const Context& ctx, std::string_view name, const std::vector<std::string>& sources,
                                 std::string_view author) {
    Project p;
    p.name = trimSpace(name);
    // Cut like every other name: the first 80 letters, nothing trimmed after.
    if (runeCount(p.name) > 80) p.name = truncateRunes(p.name, 80);
    if (p.name.empty()) p.name = "Proyecto " + Time::now().local().format("2006-01-02 15:04");
    p.id = newID("p");
    p.width = 1920;
    p.height = 1080;
    p.fps = 30;
    p.createdAt = Time::now().utc();
    p.normalize();

    auto held = TRY(LockProject(p.id));
    for (size_t i = 0; i < sources.size(); i++) {
        Op op;
        op.op = "add_clip";
        op.src = sources[i];
        if (auto r = apply(held, ctx, p, op); !r) return fail(Errorf("clip %d: %w", i + 1, r.error()));
    }
    // A first source taller than wide makes a portrait project; when its
    // facts cannot be read the project stays landscape.
    if (!p.clips.empty()) {
        if (auto abs = core_.WS.Abs(p.clips[0].src)) {
            auto info = library_.Info(ctx, *abs);
            if (info && info->height > info->width) {
                p.width = 1080;
                p.height = 1920;
            }
        }
    }
    TRY(save(held, p, author));
    return p;
}

Result<void> Projects::Delete(const std::string& id) {
    std::string from = path(id);
    struct stat st {};
    auto missing = [&] { return ::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode); };
    if (missing()) return fail("proyecto no encontrado");
    // A batch under way saves first and is then moved with the rest; one
    // that waits finds no project.
    auto held = TRY(LockProject(id));
    if (missing()) return fail("proyecto no encontrado");
    std::string bin = core_.WS.Root + "/.brenk/papelera";
    std::string to = bin + "/" + Time::now().local().format("20060102-150405") + "_proyecto_" + safeKey(id) + ".json";
    Result<void> moved;
    if (auto r = mkdirAll(bin, 0755); !r) {
        moved = fail(r.error());
    } else if (::rename(from.c_str(), to.c_str()) != 0) {
        moved = fail(pathError("rename", from + " " + to, errno));
    }
    core_.Bump();
    return moved;
}

Result<Project> Projects::ApplyOps(const Context& ctx, const std::string& id, const std::vector<Op>& ops, int64_t rev,
                                   std::string_view author) {
    return applyBatch(ctx, id, {}, ops, rev, opsLabel(ops, author), author);
}

Result<Project> Projects::ApplyWithFiles(const Context& ctx, const std::string& id, const std::vector<histFile>& files,
                                         const std::vector<Op>& ops, std::string_view label,
                                         std::string_view author) {
    return applyBatch(ctx, id, files, ops, 0, labelBy(label, author), author);
}

Result<Project> Projects::applyBatch(const Context& ctx, const std::string& id, const std::vector<histFile>& files,
                                     const std::vector<Op>& ops, int64_t rev, std::string_view label,
                                     std::string_view author) {
    if (ops.size() > kMaxOpsLote) return fail(loteDemasiadoGrande(ops.size()));
    // A project that is not there gets no lock file.
    if (!fileExists(path(id))) return fail(Errorf("proyecto no encontrado: %s", id));
    // Held from the load to the history step: a save by the other program
    // in between would otherwise be overwritten unseen.
    auto held = TRY(LockProject(id));
    auto stored = TRY(loadStored(id));
    Project p = stored->project;
    if (rev > 0 && rev != p.rev)
        return fail(Errorf("el proyecto cambió mientras editabas (rev %d, esperabas %d); recárgalo", p.rev, rev));
    // The state to undo to: the file's own text when this process wrote it;
    // a project that cannot be written records no step.
    std::string encoded;
    if (stored->text.empty()) encoded = encodeValue(p, true).value_or("");
    std::string_view snapshot = stored->text.empty() ? std::string_view(encoded) : std::string_view(stored->text);
    // The files whose text changes, where they lie, and how they were.
    std::vector<std::pair<std::string, std::string>> writes;
    std::vector<histFile> before;
    for (const histFile& f : files) {
        std::string file = pathJoin(TRY(layerDir(*this, f.dir)), f.name);
        std::string old = readOwnFile(file).value_or("");
        if (old == f.text) continue;
        writes.emplace_back(file, f.text);
        before.push_back(histFile{f.dir, f.name, std::move(old)});
    }
    if (!files.empty() && writes.empty() && ops.empty()) return p;
    for (size_t i = 0; i < ops.size(); i++) {
        if (auto r = apply(held, ctx, p, ops[i]); !r)
            return fail(Errorf("operación %d (%s): %w", i + 1, ops[i].op, r.error()));
    }
    for (const auto& [file, text] : writes) TRY(writeFileAtomic(file, text));
    TRY(save(held, p, author));
    pushHistory(held, id, label, author, snapshot, before);
    return p;
}

Result<void> Projects::apply(const SpanLock& held, const Context& ctx, Project& p, const Op& op) {
    TRY(holds(held, p.id));
    double seqLen = p.seqLength();
    const OpEntry* entry = findOp(op.op);
    // The lock comes first: a locked V1 refuses a malformed clip operation too.
    if (entry && entry->main) TRY(unlocked(p, kMainVideoTrack));
    if (!entry) return fail(opDesconocida(op.op));
    OpCall call{*this, ctx, p, op, seqLen};
    return entry->handler(call);
}

}  // namespace studio
