#pragma once
// The renderer of the application object: every ffmpeg run that draws or
// sounds project material builds its graph here (the export, stills and
// base frames, the waveform envelope, the speech-recognition mix). Which
// items are drawn is chosen by the copy of the project the caller hands in.
//
// An export makes a project one finished video or audio file in the work
// folder's "Editados" folder, named after the project and the next free
// version number, and the project gets a Version recording it.
//
// Start runs an export in a background task (one per project at a time) and
// keeps a RenderState per project that the state poll shows; Render is the
// same export run synchronously, for the console tool and the agents. The
// picture makers Still, cuadroBase and cuadrosBase (render/stills.cpp) draw
// single frames of a project with the export's own filter graph.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/tareas.h"
#include "base/timeutil.h"
#include "core/ffmpeg.h"
#include "project/project.h"
#include "render/export.h"
#include "render/graph.h"
#include "styles/estilos.h"

namespace studio {

class Core;
class Library;
class Projects;

// The export state of one project in this run of the program.
struct RenderState {
    std::string projectId;
    bool running = false;
    double progress = 0;  // 0 to 1; after a failure it keeps its last value
    std::string error;    // the text of the error that ended the export
    std::string output;   // workspace-relative path of the finished file
    Time startedAt;
    std::string by;

    static constexpr auto jsonFields() {
        return std::tuple{field("projectId", &RenderState::projectId),
                          field("running", &RenderState::running),
                          field("progress", &RenderState::progress),
                          field("error", &RenderState::error, kOmitEmpty),
                          field("output", &RenderState::output, kOmitEmpty),
                          field("startedAt", &RenderState::startedAt),
                          field("by", &RenderState::by)};
    }
};

inline constexpr const char* kYaExportando = "este proyecto ya se está exportando";
inline constexpr const char* kSinClips = "el proyecto no tiene clips";

// What the graph builder takes from the studio: the work folder, the media
// library's probe and what this ffmpeg can do.
GraphEnv graphEnv(const Core& core, Library& library);
// The looks the texts take from the styles' subtitle looks: colours as
// "#rrggbb" (hexDe); a style without a look is left out.
std::map<std::string, TextLook> textLooks(const std::map<std::string, std::optional<SubEstilo>>& subs);

class Renderer {
public:
    Renderer(Core& core, Projects& projects, Library& library);
    // Cancels every running export and waits for its task to end (tareas_).
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The graph of p, built in the work folder dir (which the caller made,
    // with the render font "font.ttf" in it when p has texts); the whole
    // graph unless the scope asks for a part.
    Result<graph> buildArgs(const Context& ctx, const Project& p, const std::string& dir,
                            const GraphScope& scope = {}) const;

    // Accepts an export and runs it in the background; fails at once with
    // the options' error or when the project is exporting already.
    Result<void> Start(const std::string& projectId, const std::string& note, const std::string& by, ExportOpts opts);
    // The export itself; returns the workspace-relative path of the file.
    Result<std::string> Render(const Context& ctx, const std::string& projectId, const std::string& note,
                               const std::string& by, ExportOpts opts, ProgressFunc progress = {});
    // Asks a running export of the project to stop; nothing when none runs.
    void Cancel(const std::string& projectId);
    // A copy of the project's state; none when it was not exported in this run.
    std::optional<RenderState> State(const std::string& projectId) const;

    // The project's sound mixed as an export mixes it (texts, effects and
    // layers aside), written as a 16 kHz mono WAV for the speech recogniser.
    // The output's folder is the run's work folder.
    Result<void> MixAudio(const Context& ctx, const Project& p, const std::string& out, ProgressFunc progress) const;

    // The composed frame at t seconds, written to out (the extension picks
    // the image format); width 0 or less keeps the project's size. Layers
    // that cannot show yet give warnings, also when the run fails.
    std::pair<std::vector<std::string>, Result<void>> Still(const Context& ctx, const Project& p,
                                                            const std::string& out, int width, double t);
    // One base frame (no layers, texts or sound) at t as a JPEG in a fresh
    // "base-" folder of its own, which the caller removes after use.
    Result<std::string> cuadroBase(const Context& ctx, const Project& p, int width, double t);
    // n base frames from start to end, every step-th, w × h, as
    // dir/src_00000.jpg, src_00001.jpg ...
    Result<void> cuadrosBase(const Context& ctx, const Project& p, int n, int step, int w, int h, double start,
                             double end, const std::string& dir);

    // What the renderer takes from services that live elsewhere; the App
    // fills them when it builds the renderer, tests may replace them.
    struct Hooks {
        // What the graph builder needs; by default graphEnv(core, library).
        std::function<GraphEnv()> graphEnv;
        // The credits text (without the byte-order mark) of the project's
        // downloaded sounds when at least one of them asks for credit.
        std::function<std::optional<std::string>(const Project&)> credits;
        // Counts one finished background export for the support prompt.
        std::function<void()> exportCounted;
        // The layer as the still at t shows it, filled with its frame, or the
        // warning that says why it does not show. Without it a layer does
        // not show and says its frames are not ready.
        // By default the layer's frame of the moment from the frame cache
        // (render/layer_stage.h).
        std::function<std::variant<Layer, std::string>(const Project&, const Layer&, double t)> stillLayer;
        // The person analyses the layer stage reads (LayerEnv of
        // render/graph.h), for tests that hand it analyses of their own. By
        // default the store's (personaStatusDe, personaCache and
        // personaMascara of project/persona.h).
        std::function<std::optional<PersonaStatus>(const Project&, const Layer&)> personaStatus;
        std::function<std::string(const std::string& key)> personaCache;
        std::function<std::string(const std::string& key, int64_t n)> personaMascara;
        // The subtitle look of each style named (its font copied into the
        // work folder), or none; the texts' styles are looked up through it.
        std::function<std::map<std::string, std::optional<SubEstilo>>(const std::vector<std::string>& estilos,
                                                                      const std::string& dir)>
            subsEstilos;
    };
    Hooks hooks;

    // A video export of a project longer than one stretch draws its picture
    // in stretches of at least this many clips, each in a run of its own
    // with this many decoding threads per clip, and its sound in one more
    // run; the stretches are then joined as they are. Memory then follows
    // the stretch, not the project.
    size_t piezaClips = 2;
    int piezaHilos = 1;
    // How many runs of an export in stretches go at once (the sound run
    // counts as one, beside the first stretch); 0 lets the machine's cores
    // and free memory choose (stretchShare). The cores are shared among them.
    int piezasJuntas = 0;

    // The owner of the background exports.
    Tareas& tareas() { return tareas_; }

private:
    Core& app_;
    Projects& projects_;
    Library& library_;
    mutable std::mutex mu_;
    std::map<std::string, std::shared_ptr<RenderState>> states_;
    std::map<std::string, CancelFunc> cancel_;

    GraphEnv env() const;
    LayerEnv layerEnv() const;
    Result<void> checkFF() const;
    Result<std::string> workFolder(const std::string& prefix) const;

    // The steps of Render.
    struct exportPlan;
    // The clips of each stretch of an export of so many clips: at least
    // piezaClips, and evenly spread over the lanes, the runs that go at once.
    size_t stretchClips(size_t clips, int lanes) const;
    Result<exportPlan> planExport(const Context& ctx, const Project& p, const ExportOpts& opts,
                                  const std::string& dir) const;
    Result<void> runExport(const Context& ctx, const exportPlan& plan, const std::string& dir, const std::string& out,
                           ProgressFunc progress) const;
    void recordVersion(const std::string& projectId, const Project& p, const std::string& note, const std::string& by,
                       const ExportOpts& opts, const std::string& out, const std::string& rel, double total);

    // Last: it goes first, joining the exports while what they use is here.
    Tareas tareas_{"exportaciones"};
};

// How an export in stretches shares the machine: the runs that go at once,
// and the threads of each run's encoder and of its filters (0: ffmpeg's
// choice, for a run alone).
struct stretchShare {
    int lanes = 1;
    int threads = 0;
    int filterThreads = 0;
};
// The share for `cores` usable cores and `memFree` bytes of free memory (0:
// unknown) when each run draws a W × H picture; `fixed` > 0 sets the lanes.
stretchShare shareFor(int cores, int64_t memFree, int64_t W, int64_t H, int fixed);

// The arguments of an export's main run (without pass and output) and of
// its first pass, for an export in one run. An audio-only export takes a
// sound build (GraphScope::sound). Public for the tests.
struct exportArgs {
    std::vector<std::string> main;
    std::vector<std::string> pass1;  // empty for one pass
};
exportArgs buildExportArgs(const graph& g, const ExportOpts& o, int64_t kbps, int fps,
                           const std::vector<std::string>& codec, const std::string& passLog);

// The still helpers on the project (render/stills.cpp).
//
// The pair of clips around the transition that the moment x falls in,
// trimmed to a short stretch at the cut, clip i starting at c; found false
// when x lies in no transition. u is x on the pair's own timeline.
struct transitionPair {
    std::vector<Clip> clips;
    bool found = false;
    double u = 0;
};
transitionPair parDeTransicion(const Project& p, int i, double x, double c);

}  // namespace studio
