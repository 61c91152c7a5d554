#pragma once
// The timed items over the main sequence, each on a track of its kind: texts
// (titles and subtitles, with their timed words), audio items, zone effects
// and animated layers; and "set_project" (name, frame size, style). The
// operations register themselves with the edit engine from items.cpp.
#include <string_view>

#include "base/error.h"
#include "project/project.h"

namespace studio {

struct OpCall;

// "" or "#" and six hexadecimal digits.
bool validColor(std::string_view c);
// A zone moved inside the frame and cut to fit it.
Result<Rect> clampRect(Rect r);

Result<void> textOp(OpCall& c);
Result<void> audioOp(OpCall& c);
Result<void> effectOp(OpCall& c);
Result<void> layerOp(OpCall& c);
Result<void> setProject(OpCall& c);

}  // namespace studio
