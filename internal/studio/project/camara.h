#pragma once
// The face-following camera of the aiming component ("mira" with its option
// camara "sigue"): the faces of the layer's face analysis become keyframes
// that ease in from the whole picture, keep the first face framed a little
// below the window's centre, and ease back out at the layer's end.
#include <vector>

#include "base/json.h"
#include "project/project.h"

namespace studio {

class Projects;

// The camera keyframes of a layer, or none: the layer must show "mira" with
// camara "sigue" and its face analysis must be ready.
std::vector<ZoomPunto> camaraDe(const Projects& ps, const Project& p, const Layer& l);

// Keyframes from the per-sample faces ([left, top, width, height, score] in
// fractions; the score may be missing), cada seconds apart, for a layer of
// duracion seconds; none below 0.6 s or without a face that counts.
std::vector<ZoomPunto> camaraPuntos(const Json& caras, double cada, double duracion);

// The keyframes' value at t seconds from the layer's start (t is the given
// time between keyframes, the keyframe's own at or outside the ends).
ZoomPunto camaraEnT(const std::vector<ZoomPunto>& puntos, double t);

}  // namespace studio
