#pragma once
// The subtitle file of the texts whose spoken word is highlighted: an ASS
// document (script type v4.00+) with one style per text and one event per
// spoken word, which ffmpeg's subtitle filter draws over the export with the
// word being said in the highlight colour.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "project/project.h"
#include "render/graph.h"

namespace studio {

// Writes the document for a width × height frame, each text in the look its
// style has in looks (none: the text's own colour and the render font).
Result<void> writeASS(const std::string& path, const std::vector<TextItem>& texts, int width, int height,
                      const std::map<std::string, TextLook>& looks);
// The document itself.
std::string assText(const std::vector<TextItem>& texts, int width, int height,
                    const std::map<std::string, TextLook>& looks);
// "1:02:05.46" of 3725.456 seconds.
std::string assTime(double seconds);
// "&H0005B7F2" of "#f2b705" with alpha 0; anything but six digits is white.
std::string assColor(std::string_view color, int alpha);

}  // namespace studio
