#pragma once
// Transitions and markers. A transition joins a clip to the next one and is
// stored on the first of the two; it takes half of its length from each, and
// a clip lends at most 90 % of its length to the transitions at its two ends.
// Markers are labelled points of the sequence, always kept in time order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "project/project.h"

namespace studio {

struct OpCall;

// One kind of transition: the name stored and drawn (an xfade transition,
// or "puntos", drawn by the renderer itself), what the page calls it, and
// the folded words that select it.
struct TransitionEntry {
    std::string_view kind;
    std::string_view label;
    std::vector<std::string_view> words;
};
// The transitions' one table; the renderer, the edit operation and the
// page's catalogue (project/catalogos.h) read it.
const std::vector<TransitionEntry>& transitionTable();
// The row of a stored kind, or nullptr.
const TransitionEntry* transitionEntry(std::string_view kind);
// The folded words that mean a cut: no transition.
inline constexpr std::string_view kNoTransitionWords[] = {"", "corte", "ninguna", "none", "cut"};

// The kind a transition name selects, "" for the names that mean no
// transition, nothing for an unknown name. Names are compared folded.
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
// The handlers of "add_marker", "set_marker" and "remove_marker".
Result<void> addMarker(OpCall& c);
Result<void> setMarker(OpCall& c);
Result<void> removeMarker(OpCall& c);
// Stable sort by time.
void sortMarkers(Project& p);

}  // namespace studio
