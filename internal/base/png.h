#pragma once
// PNG encoding of pictures the studio draws itself (veil frames, masks).
#include <cstdint>
#include <string>

#include "base/error.h"

namespace studio {

// Encodes 8-bit pixels, rows top to bottom without padding: channels 1 is
// greyscale, 4 is RGBA with straight (not premultiplied) alpha. level is
// zlib's 0..9, 1 the fastest; -1 the library's default.
Result<std::string> encodePNG(const uint8_t* pixels, int width, int height, int channels, int level = -1);

}  // namespace studio
