#pragma once
// Clip scene layouts: the check of a layout given to set_clip, and the
// filter-graph segments that draw it over the clip's own picture during its
// window (split screen, frame, grid, before and after).
//
// Numbers in the filter text are written with three decimals unless said
// otherwise; commas inside expressions are escaped with a backslash.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/workspace.h"
#include "project/project.h"
#include "base/inputlist.h"

namespace studio {

class Projects;

// The layout kinds, as stored.
inline constexpr std::string_view kEscenaDividir = "dividir";
inline constexpr std::string_view kEscenaMarco = "marco";
inline constexpr std::string_view kEscenaCuadricula = "cuadricula";
inline constexpr std::string_view kEscenaAntesDespues = "antesdespues";

// The most pictures around the video in a "cuadricula".
inline constexpr size_t kCuadriculaMax = 8;

// The shortest window a layout may have inside its clip, in seconds.
inline constexpr double kEscenaMinima = 0.9;

// Checks a layout for a clip of length clipLen and returns it as stored: kind
// and side folded, the window fitted to the clip and rounded to the
// millisecond, the fields the kind does not use emptied, every source checked
// (inside the work folder, a video or an image, present). Nothing (no error)
// removes the clip's layout. Sources are kept as given.
Result<std::optional<Escena>> normEscena(const Workspace& ws, const std::optional<Escena>& e, double clipLen);
// The same for the project store's work folder; set_clip calls this one.
Result<std::optional<Escena>> normEscena(Projects& ps, const std::optional<Escena>& e, double clipLen);

// An even pixel size: the integer part with its lowest bit cleared, at least 2.
int evenSize(double x);
// "[prefix0][prefix1]..." for the numbers 0 to n - 1.
std::string etiquetas(std::string_view prefix, int n);
// The easing of a window of span seconds for the time expression v: rises
// from 0 to 1 over the first 0.45 s, falls back over the last 0.45 s.
std::string escenaE(std::string_view v, double span);

// Adds src as one more input (cut to span + 0.2 s, from offset seconds when
// it is a video and offset > 0) and returns the chain that fills a cw×ch cell
// with it at fps frames per second, holding a short video's last frame.
Result<std::string> fuenteEscena(const Workspace& ws, InputList& in, const std::string& src, int cw, int ch, int fps,
                                 double span, double offset);

// The greyscale mask of a w×h picture with rounded corners, drawn once into
// .brenk/cache/escenas as "marco-WxH.png"; its path.
Result<std::string> mascaraMarco(const Workspace& ws, int w, int h);

// The graph segments that turn the stream labelled inLabel into outLabel with
// the clip's layout drawn during its window. lead is the time at the start of
// the stream before the clip's own time begins. Extra inputs are appended to
// in. A window shorter than two frames passes the picture through.
Result<std::vector<std::string>> escenaChain(const Workspace& ws, InputList& in, const Escena& e,
                                             std::string_view inLabel, std::string_view outLabel, int w, double lead,
                                             int h, int fps);

}  // namespace studio
