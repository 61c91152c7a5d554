#pragma once
// PNG encoding of pictures the studio draws itself (veil frames, masks),
// and decoding of pictures that arrive (marks painted in the window).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace studio {

// Encodes 8-bit pixels, rows top to bottom without padding: channels 1 is
// greyscale, 4 is RGBA with straight (not premultiplied) alpha. level is
// zlib's 0..9, 1 the fastest; -1 the library's default.
Result<std::string> encodePNG(const uint8_t* pixels, int width, int height, int channels, int level = -1);

// A decoded picture: 8-bit RGBA rows with straight alpha.
struct PNGImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes a PNG of at most maxPixels pixels (a larger one fails before its
// pixels are read).
Result<PNGImage> decodePNG(std::string_view bytes, int64_t maxPixels);

}  // namespace studio
