#pragma once
// The operations on the main sequence (track V1): building a clip from a
// media file, adding, inserting, removing, moving, trimming, splitting,
// cutting out and replacing clips, changing one clip ("set_clip") and the
// transition at a cut ("set_transition"); with the two steps other
// operations share, splitAt and shiftTimed.
//
// set_clip checks a clip's look, zoom and scene layout with the code that
// owns them (normLook, normZoom, normEscena), and a split divides the clip's
// zoom with partirZoom.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "core/ffmpeg.h"
#include "project/project.h"

namespace studio {

class Projects;
struct Op;

// A media path resolved for an operation.
struct SrcInfo {
    std::string rel;   // the workspace path (relative to the root, forward slashes)
    std::string abs;   // the absolute path inside the work folder
    std::string kind;  // "video", "image" or "audio"
    MediaInfo info;
};
// Resolves path inside the work folder and reads its facts through the
// media library: "ruta vacía", outside the work folder, "no existe el
// archivo %s", "formato no soportado: %s", "no se pudo leer %s: %w".
Result<SrcInfo> srcInfo(Projects& ps, const Context& ctx, std::string_view path);

// A new clip of an operation's src, in, out and duration (not placed);
// raises the project counter on success.
Result<Clip> makeClip(Projects& ps, const Context& ctx, Project& p, const Op& op);

// Makes t a cut of the sequence (splitting the clip under it unless t lies
// within 1 ms of a cut) and returns the index of the clip that starts there.
size_t splitAt(Project& p, double t);
// Removes the range a..b from the timed items: later items move back, items
// over the range shrink or go.
void shiftTimed(Project& p, double a, double b);
// The sum of the lengths of the clips before index i.
double clipStart(const Project& p, size_t i);
// The index of the clip with this id, or -1.
int findClip(const Project& p, std::string_view id);

// The handlers of the clip operations (the engine's table: project/optable.cpp).
struct OpCall;
Result<void> addClip(OpCall& c);
Result<void> insertClipAt(OpCall& c);
Result<void> removeClip(OpCall& c);
Result<void> moveClip(OpCall& c);
Result<void> trimClip(OpCall& c);
Result<void> splitOp(OpCall& c);
Result<void> cutRange(OpCall& c);
Result<void> replaceRange(OpCall& c);
Result<void> setClip(OpCall& c);
Result<void> setTransitionOp(OpCall& c);

}  // namespace studio
