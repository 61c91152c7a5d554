#pragma once
// Clip timing: how sequence time and source time map onto each other for a
// constant speed, reverse play, a linear speed ramp and stills (images and
// freeze frames); the timing part of "set_clip", "freeze_frame", how later
// items follow a change of length, and the two filter texts the renderer
// asks for (the audio tempo chain and the blur at the start of a ramp).
#include <cstddef>
#include <string>

#include "base/error.h"
#include "project/project.h"

namespace studio {

struct Op;

// The inverse of rampaSeg: source seconds played in t sequence seconds of a
// linear ramp from de to a over a stretch of length L.
double rampaSrc(double t, double L, double de, double a);

// An image, or a freeze frame of a video.
bool isStill(const Clip& c);
// The clip's speed, 1 when unset (a hold has no speed).
double clipSpeed(const Clip& c);
// The source time shown t seconds after the clip starts on the sequence.
double srcAt(const Clip& c, double t);
// The sequence seconds the clip needs to play x seconds of its source.
double seqAt(const Clip& c, double x);

// The timing fields of "set_clip" (speed, reverse, rampa, duration) on the
// clip at index i; what follows moves unless the operation says correr false.
Result<void> setClipTiming(Project& p, size_t i, const Op& op);
// "freeze_frame": a hold of the frame under t, inserted at t.
Result<void> freezeFrame(Project& p, double seqLen, const Op& op);

// Moves every timed item that starts at or after t by delta.
void shiftAfter(Project& p, double t, double delta);
// The sequence point a moved to b: a shift when it moved later, a cut of the
// range b..a from the timed items when it moved earlier.
void retime(Project& p, double a, double b);
// After a trim of the clip that starts at start: the items follow the kept
// part of the clip and its new end.
void correrPorRecorte(Project& p, double start, const Clip& before, const Clip& after);

// The audio tempo filter for a speed factor: "" at 1, else "," and the
// atempo stages (each at least 0.5).
std::string atempoChain(double f);
// The fading blur of a ramp's first half second for a frame h pixels high.
std::string rampaBorrosa(int h);

}  // namespace studio
