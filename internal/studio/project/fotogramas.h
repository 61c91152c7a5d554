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

// Stores frame i of the drawing of key from its pixels: width × height RGBA
// rows of straight alpha, top to bottom. The frame is queued, then encoded to
// a PNG (zlib's fastest setting) and written, through a temporary name, by
// the frame encoders after the answer; a full queue holds the caller back.
// FinishLayer waits for a layer's queued frames before it looks at them, and
// the first of them that could not be stored is its error.
Result<void> SaveLayerFramePixels(const Projects& ps, std::string_view key, int64_t i, int width, int height,
                                  std::string pixels);

}  // namespace studio
