#pragma once
// Transitions and markers. A transition joins a clip to the next one and is
// stored on the first of the two; it takes half of its length from each, and
// a clip lends at most 90 % of its length to the transitions at its two ends.
// Markers are labelled points of the sequence, always kept in time order.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "project/project.h"

namespace studio {

struct Op;

// The kind a transition name selects ("fade", "fadeblack", "fadewhite",
// "wipeleft", "slideleft", "circleopen", "zoomin", "puntos"), "" for the
// names that mean no transition, nothing for an unknown name. Names are
// compared folded.
std::optional<std::string> transitionKind(std::string_view name);

// Sets (or with an empty or "no transition" name removes) the transition
// after clip i; a duration of 0 keeps the current one (0.6 s when none).
Result<void> setTransition(Project& p, size_t i, std::string_view name, double d);
// The longest transition allowed after clip i, which must have a next clip.
double maxTransition(const Project& p, size_t i);
// Shrinks or drops the stored transitions that no longer fit their clips.
void fitTransitions(Project& p);
// The transition to draw after clip i: none for the last clip or one without
// a transition, else a copy no longer than maxTransition (none under 0.1 s).
std::optional<Transition> transAt(const Project& p, int i);
// The clip whose end is nearest t (the first on a tie), -1 when every cut is
// more than 1.5 s away.
int cutNear(const Project& p, double t);

// At most this many markers in a project.
inline constexpr size_t kMaxMarkers = 200;
// "add_marker", "set_marker" and "remove_marker".
Result<void> markerOp(Project& p, double seqLen, const Op& op);
// Stable sort by time.
void sortMarkers(Project& p);

}  // namespace studio
