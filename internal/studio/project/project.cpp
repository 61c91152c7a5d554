#include "project/project.h"

#include <algorithm>
#include <cmath>

#include "project/escenas.h"
#include "project/tracks.h"
#include "project/transitions.h"
#include "project/zoom.h"

namespace studio {

double rampaSeg(double x, double L, double de, double a) {
    if (std::fabs(a - de) < 1e-9 || L <= 0) return x / de;
    return L / (a - de) * std::log(1 + (a - de) * x / (de * L));
}

double Clip::Dur() const {
    double span = out - in;
    if (rampa && !hold && !reverse) return rampaSeg(span, span, rampa->de, rampa->a);
    double s = speed;
    if (s <= 0 || hold) s = 1;
    return span / s;
}

std::pair<int, double> Project::ClipAt(double t) const {
    if (clips.empty()) return {-1, 0};
    double start = 0;
    for (size_t i = 0; i < clips.size(); i++) {
        double d = clips[i].Dur();
        if (t < start + d - 0.000001) return {int(i), start};
        if (i + 1 < clips.size()) start += d;
    }
    return {int(clips.size()) - 1, start};
}

double Project::seqLength() const {
    double total = 0;
    for (const auto& c : clips) total += c.Dur();
    return total;
}

std::string Project::nextID(std::string_view prefix) {
    seq++;
    return std::string(prefix) + std::to_string(seq);
}

void Project::normalize() {
    // The lists are never null in C++; only the order and the tracks need care.
    std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.t < b.t; });
    ensureTracks(*this);
}

namespace {

// The longest time a document may name: a day of material.
constexpr double kMaxSeconds = 24 * 3600;
// Revisions and item counters stay where raising them by one is exact.
constexpr int64_t kMaxCounter = int64_t(1) << 53;

// v within lo..hi; a value that is not a number becomes fallback.
void clampTo(double& v, double lo, double hi, double fallback) {
    if (std::isnan(v)) v = fallback;
    v = std::clamp(v, lo, hi);
}
void clampTo(int64_t& v, int64_t lo, int64_t hi) {
    v = std::clamp(v, lo, hi);
}
// A time, and a span whose end is not before its start.
void clampTime(double& t) {
    clampTo(t, 0, kMaxSeconds, 0);
}
void clampSpan(double& start, double& end) {
    clampTime(start);
    clampTo(end, start, kMaxSeconds, start);
}
void clampVolume(double& v) {
    clampTo(v, 0, 4, 1);
}
// A box inside the frame, at least as big as an operation allows.
void clampRect(Rect& r) {
    clampTo(r.x, 0, 0.995, 0);
    clampTo(r.y, 0, 0.995, 0);
    clampTo(r.w, 0.005, 1 - r.x, 1 - r.x);
    clampTo(r.h, 0.005, 1 - r.y, 1 - r.y);
}
void clampLook(Look& l) {
    for (double* v : {&l.exposure, &l.contrast, &l.saturation, &l.temp, &l.tint}) clampTo(*v, -1, 1, 0);
    for (double* v : {&l.vignette, &l.fade, &l.split, &l.grain}) clampTo(*v, 0, 1, 0);
}
void clampZoom(Zoom& z) {
    clampTo(z.from, 1, 4, 1);
    clampTo(z.to, 1, 4, 1);
    clampTo(z.x, 0, 1, 0.5);
    clampTo(z.y, 0, 1, 0.5);
    if (z.puntos.size() > kMaxPuntos) z.puntos.resize(kMaxPuntos);
    for (auto& pt : z.puntos) {
        clampTime(pt.t);
        clampTo(pt.z, 1, 4, 1);
        clampTo(pt.x, 0, 1, 0.5);
        clampTo(pt.y, 0, 1, 0.5);
    }
    std::stable_sort(z.puntos.begin(), z.puntos.end(),
                     [](const ZoomPunto& a, const ZoomPunto& b) { return a.t < b.t; });
}
template <class List>
void clampLength(List& list, size_t most) {
    if (list.size() > most) list.resize(most);
}

}  // namespace

void Project::clampNumbers() {
    // No size (0) means the default one; a given size is even and at most
    // 3840 (small sizes stay: they draw quickly).
    if (width != 0 && height != 0) {
        for (int64_t* side : {&width, &height}) *side = std::clamp(*side, int64_t(16), int64_t(3840)) & ~int64_t(1);
    }
    clampTo(fps, 0, 120);
    clampTo(rev, 0, kMaxCounter);
    clampTo(seq, 0, kMaxCounter);

    for (auto& c : clips) {
        clampSpan(c.in, c.out);
        clampVolume(c.volume);
        // 0 (or less) plays at the normal speed.
        if (!(c.speed > 0)) c.speed = 0;
        clampTo(c.speed, 0, 4, 0);
        if (c.speed > 0) c.speed = std::max(c.speed, 0.25);
        clampTime(c.holdAt);
        if (c.look) clampLook(*c.look);
        if (c.zoom) clampZoom(*c.zoom);
        if (c.rampa) {
            clampTo(c.rampa->de, 0.25, 4, 1);
            clampTo(c.rampa->a, 0.25, 4, 1);
        }
        if (c.escena) {
            // An end of 0 is the clip's end.
            clampTime(c.escena->desde);
            clampTime(c.escena->hasta);
            clampLength(c.escena->srcs, kCuadriculaMax);
        }
        // A transition too short to show stays stored and unshown.
        if (c.trans) clampTo(c.trans->duration, 0, 3, 0);
    }
    for (auto& a : audio) {
        clampTime(a.start);
        clampSpan(a.in, a.out);
        clampVolume(a.volume);
        clampTime(a.fadeIn);
        clampTime(a.fadeOut);
    }
    for (auto& t : texts) {
        clampSpan(t.start, t.end);
        clampTo(t.size, 16, 220);
        for (auto& w : t.words) clampSpan(w.s, w.e);
    }
    for (auto& e : effects) {
        clampSpan(e.start, e.end);
        clampRect(e.rect);
    }
    for (auto& l : layers) clampSpan(l.start, l.end);
    for (auto& o : overlays) {
        clampTime(o.start);
        clampSpan(o.in, o.out);
        clampRect(o.rect);
        // 0 (or less) draws the overlay opaque, as 1 does.
        if (!(o.opacity > 0)) o.opacity = 0;
        clampTo(o.opacity, 0, 1, 0);
        if (o.opacity > 0) o.opacity = std::max(o.opacity, 0.05);
        clampVolume(o.volume);
        if (o.look) clampLook(*o.look);
    }
    clampLength(markers, kMaxMarkers);
    for (auto& m : markers) clampTime(m.t);
    // Track volumes out of range are repaired by normalize.
    for (auto& t : tracks) {
        // 0: the track does not duck.
        if (t.duckDB != 0) clampTo(t.duckDB, 3, 30, 12);
    }
    for (auto& v : versions) clampTime(v.duration);
}

}  // namespace studio
