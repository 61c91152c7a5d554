#pragma once
// Overlays: a video or a still image shown in a box over the main sequence
// (picture-in-picture, a logo, a reaction shot). The edit operations that
// create, change and remove them, the words for the box's shape and fit, and
// the greyscale mask that gives a rounded or round overlay its outline.
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "project/project.h"

namespace studio {

class Projects;
struct Op;
struct OpCall;

// "rect", "round" or "circle" from the words people use ("" is "rect").
Result<std::string> overlayShape(std::string_view word);
// "cover" or "contain" from the words people use ("" is "cover").
Result<std::string> overlayFit(std::string_view word);

// The handlers of "add_overlay", "set_overlay" and "remove_overlay".
Result<void> addOverlay(OpCall& c);
Result<void> setOverlay(OpCall& c);
Result<void> removeOverlay(OpCall& c);

// Writes the w × h 8-bit greyscale PNG mask of a shape (255 opaque, 0
// transparent, a soft edge one pixel wide): an inscribed ellipse for
// "circle", a rectangle with rounded corners for any other shape.
Result<void> writeShapeMask(const std::string& path, int w, int h, std::string_view shape);

}  // namespace studio
