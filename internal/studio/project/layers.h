#pragma once
// Animated layer folders: every layer is a direct child of the layers folder
// ("capas" in the agents' folder) and holds its page in index.html.
//
// The window draws each layer into a frame cache, one transparent PNG per
// project frame, under a key that digests the layer folder's file list, the
// project's size and frame rate, the layer's length and its plane: any change
// of these gives a new key and so a new, empty cache. Everything here works
// on files and keeps nothing in memory; the status of a drawing is its cache
// folder ("f_%05d.png" frames, done.json, error.json).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/timeutil.h"
#include "project/project.h"

namespace studio {

class Projects;

// The state of one person analysis that a layer needs (project/persona.h).
struct PersonaStatus {
    std::string project, layer, name, key;
    int64_t frames = 0;
    int64_t fps = 0;
    double start = 0, end = 0;
    bool ready = false;
    std::string error;
    std::string url;  // the analyser page, only in the pending list
    std::string modo;
    int64_t cada = 0;  // one analysed frame out of cada
    static constexpr auto jsonFields() {
        return std::tuple{field("project", &PersonaStatus::project),
                          field("layer", &PersonaStatus::layer),
                          field("name", &PersonaStatus::name),
                          field("key", &PersonaStatus::key),
                          field("frames", &PersonaStatus::frames),
                          field("fps", &PersonaStatus::fps),
                          field("start", &PersonaStatus::start),
                          field("end", &PersonaStatus::end),
                          field("ready", &PersonaStatus::ready),
                          field("error", &PersonaStatus::error, kOmitEmpty),
                          field("url", &PersonaStatus::url, kOmitEmpty),
                          field("modo", &PersonaStatus::modo),
                          field("cada", &PersonaStatus::cada)};
    }
};

// Whether a layer's waveform file is current: ready, failed, or neither
// while it is measured.
struct OndaStatus {
    bool lista = false;
    std::string error;
    static constexpr auto jsonFields() {
        return std::tuple{field("lista", &OndaStatus::lista, kOmitEmpty),
                          field("error", &OndaStatus::error, kOmitEmpty)};
    }
};

// What a reader sees of one layer's drawing.
struct LayerStatus {
    std::string project, id, name, dir;
    std::string key;  // empty when computing it failed
    int64_t frames = 0;
    bool ready = false;
    std::string error;
    std::string url;  // where the window draws it (withURLs)
    int64_t width = 1920, height = 1080, fps = 30;
    double start = 0, end = 0;
    std::string plano;
    std::optional<PersonaStatus> persona;
    std::optional<ImpactoInfo> impacto;
    std::optional<OndaStatus> onda;
    double desenfoque = 0;
    std::vector<ZoomPunto> camara;
    static constexpr auto jsonFields() {
        return std::tuple{field("project", &LayerStatus::project),
                          field("id", &LayerStatus::id),
                          field("name", &LayerStatus::name),
                          field("dir", &LayerStatus::dir),
                          field("key", &LayerStatus::key),
                          field("frames", &LayerStatus::frames),
                          field("ready", &LayerStatus::ready),
                          field("error", &LayerStatus::error, kOmitEmpty),
                          field("url", &LayerStatus::url, kOmitEmpty),
                          field("width", &LayerStatus::width),
                          field("height", &LayerStatus::height),
                          field("fps", &LayerStatus::fps),
                          field("start", &LayerStatus::start),
                          field("end", &LayerStatus::end),
                          field("plano", &LayerStatus::plano, kOmitEmpty),
                          field("persona", &LayerStatus::persona, kOmitEmpty),
                          field("impacto", &LayerStatus::impacto, kOmitEmpty),
                          field("onda", &LayerStatus::onda, kOmitEmpty),
                          field("desenfoque", &LayerStatus::desenfoque, kOmitEmpty),
                          field("camara", &LayerStatus::camara, kOmitEmpty)};
    }
};

// The records of a frame cache.
struct LayerDone {
    Time at;
    int64_t frames = 0;
    static constexpr auto jsonFields() { return std::tuple{field("at", &LayerDone::at), field("frames", &LayerDone::frames)}; }
};
struct LayerError {
    Time at;
    std::string error;
    static constexpr auto jsonFields() { return std::tuple{field("at", &LayerError::at), field("error", &LayerError::error)}; }
};

// The highest frame number a layer's cache takes (8 minutes at 30 fps).
inline constexpr int64_t kMaxLayerFrame = 14400;

// The layers folder.
std::string layersRoot(const Projects& ps);
// The absolute folder of a layer from a bare folder name or a work-folder
// path; refuses anything that is not a direct child of the layers folder
// with an index.html.
Result<std::string> layerDir(const Projects& ps, std::string_view dir);

// A new empty layer folder named after title ("componente" when blank),
// made exclusively: a name another program took moves on to "-2", "-3"…
Result<std::string> nuevaCarpetaCapa(const Projects& ps, std::string_view titulo);

// A new layer folder for name (its slug, or "capa"; "-2", "-3"... while
// taken) with the starter page for a layer of dur seconds (at least 0.1),
// its content.json and its manifest; the folder's absolute path.
Result<std::string> NewLayerFolder(const Projects& ps, std::string_view name, double dur);

// The key of the layer's drawing in project p: 24 hexadecimal digits.
Result<std::string> layerKey(const Projects& ps, const Project& p, const Layer& l);
// The frame cache folder of a key, and the path of frame i in it.
std::string layerCache(const Projects& ps, std::string_view key);
std::string LayerFramePath(const Projects& ps, std::string_view key, int64_t i);
// The frames a layer needs at the project's frame rate.
int64_t layerFrames(const Project& p, const Layer& l);

// The frame part of a layer's status: everything but url, persona, impacto,
// onda, desenfoque and camara. (The type's name is the status itself.)
LayerStatus FrameStatus(const Projects& ps, const Project& p, const Layer& l);
// The full status, after bringing the files the layer page reads (waveform,
// word groups, a finished person analysis) up to date: what every reader uses.
LayerStatus statusConPersona(const Projects& ps, const Project& p, const Layer& l);
// The statuses with the address the window draws each from; a status whose
// address cannot be made keeps none.
std::vector<LayerStatus> withURLs(const Projects& ps, std::vector<LayerStatus> list);
// The layers the window must draw now, every project's in the list's order:
// not ready, with their analyses settled (failed ones too, so the window can
// show them), without persona and onda.
std::vector<LayerStatus> LayerJobs(const Projects& ps);
// The blur behind the person as a fraction of the frame height.
double desenfoqueDe(const Projects& ps, const Layer& l);

// Stores frame i of the drawing of key (a PNG), replacing an earlier one
// whole: the frame is written under a temporary name and renamed, so a
// frame file is never one cut short.
Result<void> SaveLayerFrame(const Projects& ps, std::string_view key, int64_t i, std::string_view png);
// Records the drawing of key complete with n frames, all of which must be
// stored (and be PNGs).
Result<void> FinishLayer(const Projects& ps, std::string_view key, int64_t n);
// Records the failure of a drawing (trimmed, cut at 600 letters).
Result<void> FailLayer(const Projects& ps, std::string_view key, std::string_view text);
// Forgets the failure, so that the window draws the layer again.
Result<void> RetryLayer(const Projects& ps, std::string_view key);

// The statuses of p's layers that are still pending after waiting up to
// limit seconds (0: one look), checking every second; it returns early once
// all are ready or one of them reports an error.
std::vector<LayerStatus> WaitLayers(const Context& ctx, const Projects& ps, const Project& p, double limit);

}  // namespace studio
