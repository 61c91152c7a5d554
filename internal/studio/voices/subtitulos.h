#pragma once
// Subtitle jobs: the sound of a project (its whole mix or one track) heard by
// the speech recogniser, its words grouped into short phrases of at most two
// balanced lines, and the project's subtitle texts replaced by one text per
// phrase, each with its words' timings. One job per project at a time, in a
// background task of its own; the window follows them through the state
// poll, which lists them.
//
// This folder sits below the projects and the renderer: what the job needs of
// them (reading the project and its sound spans, the mix, the style check and
// the batch that stores the phrases) the App hands in as Subtitler::hooks.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/tareas.h"
#include "base/timeutil.h"
#include "voices/whisper.h"

namespace studio {

class Core;

inline constexpr std::string_view kFaltaWhisper = "falta whisper.cpp: instálalo en Tu equipo > Subtítulos automáticos";
inline constexpr std::string_view kYaSubtitulando = "ya se están haciendo los subtítulos de este proyecto";

// The latest subtitle job of a project.
struct SubJob {
    std::string project;
    std::string status;  // "running", "done", "error" or "canceled"
    std::string stage;   // "Preparando el audio", "Escuchando la voz", "Armando las frases", "Listo", "Cancelado"
    double progress = 0;
    std::string error;
    int64_t count = 0;  // phrases written
    std::string track;  // "T2 «Subtítulos»"
    Time started;
    static constexpr auto jsonFields() {
        return std::tuple{field("project", &SubJob::project),     field("status", &SubJob::status),
                          field("stage", &SubJob::stage),         field("progress", &SubJob::progress),
                          field("error", &SubJob::error, kOmitEmpty), field("count", &SubJob::count, kOmitEmpty),
                          field("track", &SubJob::track, kOmitEmpty), field("started", &SubJob::started)};
    }
};

// What a job is asked for: the sound ("", "mezcla" or "todo" for the whole
// mix, else a track), the language, the highlight and the target text track.
struct SubInput {
    std::string source;
    std::string lang;
    bool highlight = false;
    std::string track;
    static constexpr auto jsonFields() {
        return std::tuple{field("source", &SubInput::source), field("lang", &SubInput::lang),
                          field("highlight", &SubInput::highlight), field("track", &SubInput::track)};
    }
};

// One subtitle: one or two lines, its span on the timeline, and its words
// with times from its own start.
struct phrase {
    std::string text;
    double start = 0, end = 0;
    std::vector<spokenWord> words;
    bool operator==(const phrase&) const = default;
};

// The words (sorted by start, times on the timeline) as phrases for lines of
// width characters, none past length.
std::vector<phrase> groupWords(const std::vector<spokenWord>& words, int width, double length);
// The words on one line, or on two of balanced length when one is too long.
std::string wrapLines(const std::vector<std::string>& words, int width);

// What a job reads of its project.
struct subProyecto {
    int64_t width = 0, height = 0;
    size_t clips = 0;
    double length = 0;  // the clips' timeline lengths summed
    std::string estilo;
    std::string modo;  // the subtitle mode as the project was read
    // The sound: the whole mix, or the spans of one track (its name for the
    // refusal when it holds none).
    bool mezcla = true;
    std::string pista;
    struct tramo {
        std::string src, abs;  // work-folder path and absolute path
        double start = 0, in = 0, len = 0;
    };
    std::vector<tramo> tramos;
};

// What the batch stores: the phrases as texts on the track, laid out.
struct subEntrega {
    std::string track;
    std::vector<phrase> phrases;
    int64_t size = 0;
    std::string position;
    bool highlight = false;
    std::string estilo;
    std::string modo;
};

class Subtitler {
public:
    explicit Subtitler(Core& core);
    // Cancels every running job and waits for its task to end (tareas_).
    ~Subtitler();
    Subtitler(const Subtitler&) = delete;
    Subtitler& operator=(const Subtitler&) = delete;

    // Records a running job and starts it in the background.
    Result<void> Start(const std::string& project, std::string_view author, const SubInput& in);
    // Asks the project's running job to stop; nothing when none runs.
    void Cancel(const std::string& project);
    // Every project's latest job, newest first.
    std::vector<SubJob> List() const;
    // The job's state once it no longer runs; when ctx ends first the job is
    // cancelled and its last state (still running) returned.
    SubJob Wait(const Context& ctx, const std::string& project);

    struct Hooks {
        // The project and the sound its source names (a track that names
        // nothing fails as the track reference does).
        std::function<Result<subProyecto>(const std::string& project, std::string_view source)> cargar;
        // The project's whole mix as a 16 kHz mono WAV.
        std::function<Result<void>(const Context&, const std::string& project, const std::string& wav,
                                   const std::function<void(double)>& progress)>
            mezclar;
        // The style exists.
        std::function<bool(const std::string& slug)> estiloExiste;
        // Replaces the track's texts with the phrases in one batch; the
        // label of the track that got them.
        std::function<Result<std::string>(const Context&, const std::string& project, std::string_view author,
                                          const subEntrega&)>
            poner;
    };
    Hooks hooks;

    // The owner of the running jobs.
    Tareas& tareas() { return tareas_; }

private:
    struct resultado {
        int64_t count = 0;
        std::string track;
        bool guardado = false;  // the batch was stored
    };
    Result<void> run(const Context& ctx, const std::string& project, std::string_view author, const SubInput& in,
                     resultado& out);
    // Changes the project's job, if any, under the lock; then raises the change counter.
    void update(const std::string& project, const std::function<void(SubJob&)>& fn);

    Core& core_;
    mutable std::mutex mu_;
    std::map<std::string, SubJob> jobs_;
    std::map<std::string, CancelFunc> cancel_;
    // Last: it goes first, joining the jobs while what they use is here.
    Tareas tareas_{"subtítulos"};
};

}  // namespace studio
