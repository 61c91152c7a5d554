#pragma once
// The export filter graph: one project becomes everything one ffmpeg run
// needs to draw and sound it — the input arguments, the filter chains, the
// labels of the final video and audio streams and the project's length.
//
// The stages of a build, in order: one chain per clip; the clips joined by
// cuts and transitions into "vc" and "ac"; overlays; zone effects; animated
// layers (render/layer_stage.h); texts; word-highlight subtitles; audio items and
// the track mix (render/mix.h). Every stage reads the current video label
// and leaves a new one.
//
// The builder never runs ffmpeg. It writes small files into the work folder
// of its build ("t%d.txt", "forma%d.png", "subs.ass") and names them, and the
// render font "font.ttf", relatively: ffmpeg runs with that folder as its
// current folder. The caller makes the folder, writes "font.ttf" into it when
// the project has texts, and removes it afterwards.
//
// Numbers in the filter text: times, lengths and speeds with three decimals,
// a speed ramp's time map with six, pixel sizes and counts whole.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "core/ffmpeg.h"
#include "core/workspace.h"
#include "project/layers.h"
#include "project/project.h"
#include "base/inputlist.h"
#include "render/mix.h"

namespace studio {

// A built graph.
struct graph {
    std::vector<std::string> in;  // input arguments, in input-number order
    std::vector<std::string> fc;  // filter chains; joined by ";" they are the -filter_complex value
    std::string vout;             // final video label, without brackets
    std::string aout;             // final audio label: "ac" or "amix"
    double total = 0;             // the project's length: the sum of the clips' lengths
    std::vector<std::string> warnings;

    std::string filter() const;
};

// What a text takes from the subtitle look of its style.
struct TextLook {
    std::string archivo;  // the style's font file in the work folder
    std::string color;    // the text colour (a colour word of the style; "" for none)
    std::string caja;     // the box colour ("" for none)
    // What the subtitle file also takes: the font's own family name (libass
    // finds the work folder's font by it), the size in reference pixels of a
    // 1080-high frame, the highlight colour and the outline width.
    std::string familia;
    int64_t tamano = 0;
    std::string resaltado;
    double contorno = 0;
};

// What the layer stage reads of the layers' drawings and of their analyses.
// An absent member means nothing of the kind: no status is a layer whose
// frames are not ready, no person status one not analysed, no impact, no
// camera.
struct LayerEnv {
    // The frame part of a layer's status, and the frame cache of a key.
    std::function<LayerStatus(const Project&, const Layer&)> status;
    std::function<std::string(const std::string& key)> cache;
    // The blur behind the person (a fraction of the height), the impact moment
    // and the camera keyframes of a layer.
    std::function<double(const Layer&)> desenfoque;
    std::function<std::optional<ImpactoInfo>(const Project&, const Layer&)> impacto;
    std::function<std::vector<ZoomPunto>(const Project&, const Layer&)> camara;
    // The person analysis of a layer behind the person, the folder of an
    // analysis' masks ("m_%05d.png") and the path of one of them.
    std::function<std::optional<PersonaStatus>(const Project&, const Layer&)> persona;
    std::function<std::string(const std::string& key)> personaCache;
    std::function<std::string(const std::string& key, int64_t n)> personaMascara;
    // The camera move of front layer R: one chain from the label cur to out.
    std::function<std::string(const std::string& cur, const std::string& out, int R, const std::vector<ZoomPunto>&,
                              int W, const Layer&, int H, int r)>
        camaraFiltro;
};

// What the builder needs from the rest of the studio.
struct GraphEnv {
    Workspace ws;
    // The probe facts of an absolute path (the media library's Info).
    std::function<Result<MediaInfo>(const Context&, const std::string&)> info;
    // drawtext takes text_align (capacidadesFF); without it a text of several
    // lines is drawn one line at a time.
    bool textAlign = false;
    // The look of each style named by the texts, its font copied into the
    // work folder; a style without a look is left out. May be empty.
    std::function<std::map<std::string, TextLook>(const std::vector<TextItem>&, const std::string&)> estilos;
    // Writes the word-highlight subtitles of the texts as an ASS file for a
    // W×H frame, with the looks estilos gave. Needed only when some text has
    // highlighted timed words.
    std::function<Result<void>(const std::string&, const std::vector<TextItem>&, int, int,
                               const std::map<std::string, TextLook>&)>
        subtitulos;
    LayerEnv layers;
};

// One stretch of an export drawn by a run of its own: the frames startPts
// up to endPts of the whole sequence (numbered in 1/r from 0), drawn from
// the runs firstRun to lastRun of clips joined by cuts, reading no clip
// after lastClip. It starts at the start, just after a blend into
// firstRun has ended, or at the cut before firstClip.
struct exportPiece {
    size_t firstRun = 0, lastRun = 0;
    size_t firstClip = 0, lastClip = 0;
    int64_t startPts = 0, endPts = -1;
};

// The stretches an export of p is drawn in, each of at least clipsPerPiece
// clips where the joins allow a boundary (just after a blend, or at a cut
// where the clips before it last whole frames); one stretch when they
// allow none.
// Nothing for a project the builder refuses.
std::vector<exportPiece> exportPieces(const Project& p, size_t clipsPerPiece);

// What one build draws. The whole graph is what stills, base frames and
// an export in one run use. An export in pieces draws its sound with a
// sound build (no picture chains, and no inputs only the picture reads)
// and its picture one piece at a time with picture builds (vout: the
// piece's frames from 0; no sound but the silences that keep the cut
// joins' timing).
struct GraphScope {
    enum Kind { whole, sound, picture };
    Kind kind = whole;
    exportPiece piece;  // picture: the stretch
    int threads = 0;    // picture: decoding threads of each clip, 0 for ffmpeg's choice
    // picture: each blend drawn over its own frames alone (see the join
    // stage), the rest left as decoded. The frames then reach the encoder
    // in 4:2:0 where the whole graph's pass its blends in 4:4:4 (and the
    // formats later filters negotiate from there): for an encoder that
    // takes 4:2:0 anyway, the same picture.
    bool cheapBlends = false;
};

// The graph of the project p, built in the work folder dir.
Result<graph> buildArgs(const Context& ctx, const GraphEnv& env, const Project& p, const std::string& dir,
                        const GraphScope& scope = {});

// One build in progress: what every stage reads and appends to.
struct graphBuild {
    graphBuild(const Context& c, const GraphEnv& e, const Project& pr, std::string d)
        : ctx(c), env(e), p(pr), dir(std::move(d)) {}

    const Context& ctx;
    const GraphEnv& env;
    const Project& p;
    std::string dir;  // the work folder of this build
    GraphScope scope;
    int W = 1920, H = 1080, r = 30;
    InputList in;
    std::vector<std::string> fc;
    std::string cur;  // the current video label
    double total = 0;
    const Track* clipsTrack = nullptr;  // the audio track of the clips' own sound
    std::vector<trackSound> sounds;     // overlay and audio-item sounds for the mix
    std::string aout;

    std::string workFile(const std::string& name) const { return dir + "/" + name; }
};

// The stages after the join, in build order; each fails with its first
// problem. The layer stage between the zone effects and the texts is in
// render/layer_stage.h.
Result<void> overlayStage(graphBuild& b);
Result<void> effectStage(graphBuild& b);
// Texts, then the word-highlight subtitles.
Result<void> textStage(graphBuild& b);
Result<void> audioStage(graphBuild& b);

// Filter-text helpers shared by the stages.
std::string f3(double v);  // three decimals
std::string f6(double v);  // six decimals
// The whole part made even by dropping its lowest bit.
int evenFloor(double v);
// "between(t\,a\,z)" with three decimals: an enable window.
std::string window(double a, double z);
// The frame (in 1/r from the sequence's start) at which something placed at
// s seconds begins, as tpad counts the frames of start_duration s (the time
// with three decimals, rounded to the nearest frame).
int64_t framePts(double s, int r);
// A value from outside the builder made safe inside a filter option of a
// -filter_complex graph (both escaping levels).
std::string filterValue(std::string_view v);
// "rrggbb" from "#rrggbb" or "rrggbb" (hex digits kept as written); nothing
// for anything else.
std::optional<std::string> hexDigits(std::string_view color);

// The transition kinds the join stage draws.
bool knownTransition(std::string_view type);

}  // namespace studio
