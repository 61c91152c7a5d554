#pragma once
// The project store: project files in the work folder's hidden data folder,
// the edit engine that changes them in batches, and undo and redo.
//
// A read-change-write span (a batch, undo or redo, creation, a delete, an
// export appending its version) holds the project's own lock in this program
// and a cross-process lock beside its file, so the desktop program and the
// console tool never overwrite each other's change to a project or its
// history, and work on one project never waits for another. The writers
// take the held lock (a SpanLock) as their first argument.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/filelock.h"
#include "base/json.h"
#include "base/timeutil.h"
#include "project/history.h"
#include "project/layers.h"
#include "project/ops.h"
#include "project/project.h"

namespace studio {

class Core;
class Library;
struct histLayout;
struct projectFile;
struct rememberedFiles;

// One entry of the project list.
struct ProjectSummary {
    std::string id, name;
    double duration = 0;
    int64_t clips = 0;
    Time updatedAt;
    std::string updatedBy;
    int64_t versions = 0;
    int64_t width = 0, height = 0;
    std::string firstSrc;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &ProjectSummary::id),
                          field("name", &ProjectSummary::name),
                          field("duration", &ProjectSummary::duration),
                          field("clips", &ProjectSummary::clips),
                          field("updatedAt", &ProjectSummary::updatedAt),
                          field("updatedBy", &ProjectSummary::updatedBy),
                          field("versions", &ProjectSummary::versions),
                          field("width", &ProjectSummary::width),
                          field("height", &ProjectSummary::height),
                          field("firstSrc", &ProjectSummary::firstSrc, kOmitEmpty)};
    }
};

// What undo or redo put back.
struct Travel {
    Project project;
    std::string label;
};

struct Receta;  // project/receta.h

class Projects {
public:
    Projects(Core& core, Library& library);
    Projects(const Projects&) = delete;
    Projects& operator=(const Projects&) = delete;

    Core& core() const { return core_; }
    Library& library() const { return library_; }

    // Reads and repairs a project; "proyecto no encontrado: <id>" when it is
    // missing, unreadable or has no id. Takes no lock.
    Result<Project> Load(const std::string& id) const;
    // Every readable project, newest first. Takes no lock.
    std::vector<ProjectSummary> List() const;
    // How a project was made, for other members of the community (project/receta.cpp).
    Receta recetaDeProyecto(const Project& p) const;
    // A new project, with one clip per source, saved at rev 1.
    Result<Project> Create(const Context& ctx, std::string_view name, const std::vector<std::string>& sources,
                           std::string_view author);
    // Moves the project file into the bin (its history stays), under the
    // project's lock: a batch under way ends first and one that comes later
    // finds no project.
    Result<void> Delete(const std::string& id);

    // The lock of one read-change-write span on a project: the project's
    // lock in this program and the cross-process lock beside its file.
    class SpanLock {
    public:
        SpanLock(std::string key, std::shared_ptr<std::mutex> mu, FileLock file);
        SpanLock(SpanLock&&) noexcept = default;
        SpanLock& operator=(SpanLock&&) = delete;
        ~SpanLock();
        // safeKey of the project id: the file the lock guards.
        const std::string& key() const { return key_; }

    private:
        std::string key_;
        std::shared_ptr<std::mutex> mu_;
        FileLock file_;
    };
    Result<SpanLock> LockProject(const std::string& id);

    // Applies a batch: all of it or nothing. A positive rev must be the stored one.
    Result<Project> ApplyOps(const Context& ctx, const std::string& id, const std::vector<Op>& ops, int64_t rev,
                             std::string_view author);
    // Gives files of layer folders new texts (each histFile's text) and
    // applies ops, as one undo step under label: its undo puts back the files
    // as they were and the project as it was. Nothing changes, and no step
    // is recorded, when no file's text differs and there are no ops.
    Result<Project> ApplyWithFiles(const Context& ctx, const std::string& id, const std::vector<histFile>& files,
                                   const std::vector<Op>& ops, std::string_view label, std::string_view author);
    // One operation on a project in memory (half-changed on error).
    Result<void> apply(const SpanLock& held, const Context& ctx, Project& p, const Op& op);

    // Undo (undo true) or redo, under the author.
    Result<Travel> travel(const std::string& id, std::string_view author, bool undo);
    HistoryInfo History(const std::string& id) const;

    // The only writer of project files.
    Result<void> save(const SpanLock& held, Project& p, std::string_view author);

    // The steps of other services that the layer statuses take
    // (project/layers.h); the App fills them, and an absent one means that
    // nothing of the kind is needed.
    struct Hooks {
        // The address of a layer page (its folder's name) drawn at w × h.
        std::function<Result<std::string>(const std::string& name, int64_t w, int64_t h)> LayerURL;
        // Brings the layer's waveform file up to date; none for a layer
        // without one.
        std::function<std::optional<OndaStatus>(const Project&, const Layer&)> asegurarOnda;
        // Brings the layer's word groups up to date.
        std::function<void(const Project&, const Layer&)> asegurarPalabras;
        // The person-analysis mode the layer needs ("" for none), its status
        // in that mode, and the copy of a finished analysis into the folder.
        std::function<std::string(const Layer&)> modoAnalisis;
        std::function<PersonaStatus(const Project&, const std::string& modo, const Layer&)> personaStatusModo;
        std::function<void(const Layer&, const PersonaStatus&)> asegurarPersona;
        // The impact moment of a highlight layer, and the face-following
        // camera of a layer.
        std::function<std::optional<ImpactoInfo>(const Project&, const Layer&)> impactoDe;
        std::function<std::vector<ZoomPunto>(const Project&, const Layer&)> camaraDe;
        // What a person analysis takes from the renderer and the analyser
        // (project/persona.h): n base frames from start to end, every
        // step-th, w × h, as dir/src_%05d.jpg; and the installs of the vision
        // packages and of the object selector.
        std::function<Result<void>(const Context&, const Project&, int n, int step, int w, int h, double start,
                                   double end, const std::string& dir)>
            cuadrosBase;
        std::function<Result<void>(const Context&)> instalarMediaPipe;
        std::function<Result<void>(const Context&)> instalarObjeto;
    };
    Hooks hooks;

    std::string path(const std::string& id) const;
    std::string histPath(const std::string& id) const;
    std::string lockPath(const std::string& id) const;
    std::string dir() const;

    // The history file; a change of it happens under LockProject.
    projectHistory loadHist(const std::string& id) const;
    Result<void> saveHist(const std::string& id, const projectHistory& h) const;
    // Records the state before a batch, given as its file text (an empty
    // snapshot records nothing). Drops the oldest steps beyond 40 and every
    // redo step.
    // files: the layer files the batch changed, as they were, put back by its undo.
    void pushHistory(const SpanLock& held, const std::string& id, std::string_view label, std::string_view author,
                     std::string_view snapshot, const std::vector<histFile>& files = {});

private:
    // A held lock that is not the one of this id: a mistake of the caller.
    static Result<void> holds(const SpanLock& held, const std::string& id);
    // ApplyOps and ApplyWithFiles: the batch, the files and the step.
    Result<Project> applyBatch(const Context& ctx, const std::string& id, const std::vector<histFile>& files,
                               const std::vector<Op>& ops, int64_t rev, std::string_view label,
                               std::string_view author);

    // The project file as it is now (remembered while unchanged on disk).
    Result<std::shared_ptr<const projectFile>> loadStored(const std::string& id) const;
    // Where the history's entries lie now (remembered while unchanged on disk).
    std::shared_ptr<const histLayout> historyNow(const std::string& id) const;
    void rememberHistory(const std::string& id, Result<std::shared_ptr<histLayout>> written);

    Core& core_;
    Library& library_;
    // One lock per project file, made when first asked for and dropped when
    // nobody holds or waits for it.
    std::mutex locksMu_;
    std::map<std::string, std::weak_ptr<std::mutex>> locks_;
    std::shared_ptr<rememberedFiles> mem_;
};

}  // namespace studio
