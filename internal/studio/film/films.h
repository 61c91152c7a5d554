#pragma once
// Films: the folders directly inside the agents' folder ("Proyectos Claude")
// that hold a page index.html, a manifest brenk.json (core/manifiesto.h) or
// both. The folder's name is the film's id. The store lists them, sums one up
// as a Film, reads and replaces the editable files its manifest declares,
// renders a film into the generated-videos folder and points the preview
// server at it. Nothing of a film is kept in memory but its render state:
// every call reads the folder again, so films that the console tool, agents
// or a person change appear at once.
//
// Every path the store opens inside a film is reached without a link at any
// step: a link planted in a film folder leads nowhere outside it.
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

#include "base/error.h"
#include "base/files.h"
#include "base/json.h"
#include "base/tareas.h"
#include "base/timeutil.h"
#include "core/manifiesto.h"
#include "film/preview.h"

namespace studio {

class Core;
class Explainer;
class HttpServer;
class Process;
class Requests;
class Server;
struct WorkRequest;

// The render state of one film, for the life of the process.
struct FilmRender {
    bool running = false;
    Time startedAt;
    Time finishedAt;  // the zero time while running
    std::string error;
    std::string output;            // the copy in "Generados IA", work-folder relative
    std::vector<std::string> log;  // the last kRenderLogLines output lines, oldest first
    static constexpr auto jsonFields() {
        return std::tuple{field("running", &FilmRender::running),
                          field("startedAt", &FilmRender::startedAt),
                          field("finishedAt", &FilmRender::finishedAt),
                          field("error", &FilmRender::error, kOmitEmpty),
                          field("output", &FilmRender::output, kOmitEmpty),
                          field("log", &FilmRender::log, kNullEmpty)};
    }
};

// The lines of a render's output the window sees.
inline constexpr size_t kRenderLogLines = 400;
// The longest output line a render's reader takes; a longer one is skipped
// whole while the reader drains on.
inline constexpr size_t kRenderLineMax = 4 << 20;

// One film folder summed up.
struct Film {
    std::string id;
    std::string title;  // the manifest's, or the id when blank
    std::string style;
    double duration = 0;
    std::string size;
    int fps = 0;
    bool hasIndex = false;
    bool hasBuild = false;  // engine films: always
    bool hasManifest = false;
    std::string manifestError;  // why a brenk.json that is there was not read
    std::string output;  // the rendered video, work-folder relative
    bool previewAudio = false;
    std::vector<EditableFile> editable;  // declared and present, in manifest order
    std::string notes;
    Time mod;
    std::string requestId;
    std::optional<FilmRender> render;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Film::id),
                          field("title", &Film::title),
                          field("style", &Film::style, kOmitEmpty),
                          field("duration", &Film::duration, kOmitEmpty),
                          field("size", &Film::size, kOmitEmpty),
                          field("fps", &Film::fps, kOmitEmpty),
                          field("hasIndex", &Film::hasIndex),
                          field("hasBuild", &Film::hasBuild),
                          field("hasManifest", &Film::hasManifest),
                          field("manifestError", &Film::manifestError, kOmitEmpty),
                          field("output", &Film::output, kOmitEmpty),
                          field("previewAudio", &Film::previewAudio),
                          field("editable", &Film::editable),
                          field("notes", &Film::notes, kOmitEmpty),
                          field("mod", &Film::mod),
                          field("requestId", &Film::requestId, kOmitEmpty),
                          field("render", &Film::render, kOmitEmpty)};
    }
};

// A declared editable file with its JSON document.
struct EditableContent {
    std::string label, file, kind, note;
    RawJson content;
    static constexpr auto jsonFields() {
        return std::tuple{field("label", &EditableContent::label), field("file", &EditableContent::file),
                          field("kind", &EditableContent::kind), field("note", &EditableContent::note, kOmitEmpty),
                          field("content", &EditableContent::content)};
    }
};

// The preview audio when the manifest names none, and the build script.
inline constexpr std::string_view kAudioPorDefecto = "out/mix.wav";
inline constexpr std::string_view kBuildPorDefecto = "build.sh";
// The log of a film's last render, in its folder.
inline constexpr std::string_view kRenderLog = "brenk-render.log";

// JSON text re-indented with two spaces per level and one line feed at the
// end; every token (numbers and strings included) keeps its text. "el
// contenido no es JSON válido" for anything else.
Result<std::string> reindentJSON(std::string_view text);

// The text of one member of a JSON object, exactly as sent ("" when the
// object has none, which no JSON reader accepts; keys match without regard
// to case, the last one wins).
Result<std::string> rawMember(std::string_view text, std::string_view key);

// The environment of an engine run over the library folder lib: the
// program's own with the engine's additions (film/motor.h) and the
// explainer's.
std::map<std::string, std::string> entornoMotor(const Core& core, const Explainer& explainer, const std::string& lib);

class Films {
public:
    Films(Core& core, const Requests& requests, const Explainer& explainer);
    ~Films();
    Films(const Films&) = delete;
    Films& operator=(const Films&) = delete;

    // The film folder of an id: "película inválida" for an empty id, one
    // with a slash or back slash or beginning with "."; "no existe la
    // película %s" when it is no folder.
    Result<std::string> dir(std::string_view id) const;
    // The manifest of a folder and whether it was read and decoded; when a
    // brenk.json is there but cannot be read as one, fallo (if given) gets
    // why, the field named ("brenk.json no se pudo leer: ...").
    std::pair<BrenkManifest, bool> manifest(const std::string& folder, std::string* fallo = nullptr) const;
    Result<Film> load(std::string_view id) const;
    // Every film folder, newest first.
    std::vector<Film> List() const;
    // The rendered video of a film folder: the manifest's output when it is
    // there, else the newest top-level ".mp4" in any case; "" for none.
    std::string outputFile(const std::string& folder, const BrenkManifest& m) const;
    // The manifest entry whose file is exactly name, and its path.
    Result<std::pair<EditableFile, std::string>> editableEntry(std::string_view id, std::string_view name) const;
    Result<std::vector<EditableContent>> ReadEditable(std::string_view id) const;

    // The editing lock, held across replacements of editable files.
    std::unique_lock<std::mutex> LockEditing() { return std::unique_lock<std::mutex>(editMu_); }
    // Replaces a declared editable file with content re-indented; the old
    // bytes stay beside it with ".antes" appended. Under the editing lock.
    Result<void> WriteEditable(std::string_view id, std::string_view name, std::string_view content);
    // The same for a caller that holds the editing lock (LockEditing).
    Result<void> guardarEditable(const std::unique_lock<std::mutex>& held, std::string_view id, std::string_view name,
                                 std::string_view content);
    // The preview audio's path: "sin audio de vista previa".
    Result<std::string> AudioPath(std::string_view id) const;

    // Starts the film's render in the background.
    Result<void> Render(std::string_view id);
    // Ends the film's running render with everything it started.
    Result<void> StopRender(std::string_view id);
    // One line more of a film's in-memory log.
    void appendLog(std::string_view id, std::string_view line);
    struct Hooks {
        // The chat link's share of a window's write of an editable file:
        // called before the write; what it gives runs after a good write, and
        // whatever it holds (the link's lock) is let go when that is dropped.
        std::function<std::function<void()>(Server&, const std::string& id, const std::string& file)>
            escrituraMuestra;
    } hooks;

    // A copy of the film's render state.
    std::optional<FilmRender> renderState(std::string_view id) const;

    // The preview server, started on first use, its folders refreshed.
    Result<previewServer*> preview();
    // Points the preview server at a film; the address of its page.
    Result<std::string> PreviewURL(std::string_view id);
    // The address of an animated layer's page drawn at w × h.
    Result<std::string> LayerURL(std::string_view name, int64_t w, int64_t h);
    // The port of the window's server: only its origins may frame the
    // preview pages and talk to their bridge.
    void setWindowPort(int port);

private:
    // A running render: the child, and its log file with the lock its two
    // readers share.
    struct Run {
        std::shared_ptr<Process> proc;
        std::mutex mu;
        int log = -1;
    };
    Film summary(const std::string& id, const std::string& folder, const std::vector<WorkRequest>& requests) const;
    void waitRender(const std::string& id, std::shared_ptr<Run> run);
    std::string agents() const;

    Core& core_;
    const Requests& requests_;
    const Explainer& explainer_;
    std::mutex editMu_;
    mutable std::mutex renderMu_;  // renders_, procs_ and the start of the preview server
    std::map<std::string, FilmRender, std::less<>> renders_;
    std::map<std::string, std::shared_ptr<Run>, std::less<>> procs_;
    std::vector<std::string> origins_;  // the window's, for the preview server
    std::unique_ptr<previewServer> srv_;
    std::unique_ptr<HttpServer> http_;
    // Last: the waiters of the renders are joined before anything they use goes.
    Tareas tareas_{"películas"};
};

}  // namespace studio
