#pragma once
// Layer frames handed over as pixels: the window's capture sends a frame's
// RGBA rows as they are, and the store encodes them to the cache's PNG on
// threads of its own (the frame encoders, project/layers.cpp).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

class Projects;

// The largest side of a frame handed over as pixels.
inline constexpr int kMaxFrameSide = 8192;

// How the colour of pixels handed over carries their alpha: straight (as a
// canvas's getImageData gives them) or premultiplied (as the canvas holds
// them, read through WebGL).
enum class FormaAlfa { Recta, Premultiplicada };

// Stores frame i of the drawing of key from its pixels: width × height RGBA
// rows, top to bottom, of straight alpha or premultiplied. Premultiplied
// pixels are made straight with the rounding of the engines' own PNG of a
// canvas (single-precision reciprocal of the alpha, to the nearest, ties to
// even), so the frame stored is the one the page's PNG would hold. The
// frame is queued, then encoded to
// a PNG (zlib's fastest setting) and written, through a temporary name, by
// the frame encoders after the answer; a full queue holds the caller back.
// FinishLayer waits for a layer's queued frames before it looks at them, and
// the first of them that could not be stored is its error.
Result<void> SaveLayerFramePixels(const Projects& ps, std::string_view key, int64_t i, int width, int height,
                                  std::string pixels, FormaAlfa alfa = FormaAlfa::Recta);

}  // namespace studio
