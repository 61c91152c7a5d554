#pragma once
// The timed items over the main sequence, each on a track of its kind: texts
// (titles and subtitles, with their timed words), audio items, zone effects
// and animated layers; and "set_project" (name, frame size, style). Their
// handlers are rows of the operation table (project/optable.cpp).
#include <string_view>

#include "base/error.h"
#include "project/project.h"

namespace studio {

struct OpCall;

// "" or "#" and six hexadecimal digits.
bool validColor(std::string_view c);
// A zone moved inside the frame and cut to fit it.
Result<Rect> clampRect(Rect r);

// The handlers of the operation table (project/optable.cpp), one per name.
Result<void> addText(OpCall& c);
Result<void> setText(OpCall& c);
Result<void> removeText(OpCall& c);
Result<void> addAudio(OpCall& c);
Result<void> setAudio(OpCall& c);
Result<void> removeAudio(OpCall& c);
Result<void> addEffect(OpCall& c);
Result<void> setEffect(OpCall& c);
Result<void> removeEffect(OpCall& c);
Result<void> addLayer(OpCall& c);
Result<void> setLayer(OpCall& c);
Result<void> removeLayer(OpCall& c);
Result<void> setProject(OpCall& c);

}  // namespace studio
