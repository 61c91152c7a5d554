#pragma once
// Zoom and camera: a clip's push-in or pull-out from one factor to another, or
// a camera path of key points. The check edits apply to a zoom, its value at
// a moment, its division when the clip is split, and the zoompan fragment
// the renderer appends to a clip's chain.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "project/project.h"

namespace studio {

// The most points a camera path has.
inline constexpr size_t kMaxPuntos = 16;

// "suave" for "", "ease", "suave", "smooth"; "lineal" for "lineal", "linear";
// "ease: suave o lineal" otherwise.
Result<std::string> normEase(std::string_view word);

// The zoom to store for one an operation brought (none for from = to = 1).
Result<std::optional<Zoom>> normZoom(const std::optional<Zoom>& zoom);
// The camera-path part of normZoom: the points checked and rounded, the
// simple fields mirrored from them.
Result<Zoom> normCamara(const Zoom& zoom);

// The factor of a simple zoom at progress p (0..1, eased unless "lineal").
double zoomAt(const Zoom& z, double p);

// Factor and framing at t seconds from the clip's start, for a clip of length d.
struct ZoomValor {
    double z = 1, x = 0.5, y = 0.5;
};
ZoomValor zoomEn(const Zoom& z, double t, double d);

// Divides a camera path at c seconds from the clip's start: the first part
// ends and the second begins with the path's value at the cut.
std::pair<Zoom, Zoom> partirCamara(const Zoom& z, double c, double d);

// The zooms of the two halves of a clip of length d split x seconds after its
// start; a half without zoom gets none. An eased movement that the cut
// interrupts goes on through the cut: the halves follow it point by point
// instead of each easing in and out on its own, which would stop the picture
// at the cut.
std::pair<std::optional<Zoom>, std::optional<Zoom>> partirZoom(const Zoom& z, double x, double d);

// The zoompan fragment for output size w × h at fps, a clip of length d and a
// lead-in of lead seconds before the clip's own time: "" for no zoom, else
// text starting with "," and without pad labels.
std::string zoomChain(const std::optional<Zoom>& zoom, int64_t w, int64_t h, int64_t fps, double d, double lead);

}  // namespace studio
