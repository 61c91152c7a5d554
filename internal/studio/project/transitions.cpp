/*
 * Resolves transition names, limits how long a transition may last, and edits the marker list.
 * Lengths are checked against maxTransition: setTransition refuses a longer one, fitTransitions
 * shrinks stored ones and transAt caps a copy for drawing. That limit depends on the lengths
 * stored at the neighbouring cuts, so changing one transition moves the room left for those beside
 * it. The marker handlers check the operation before they change the project and sort afterwards,
 * because findMarker reads a number as a position in the list.
 */
#include "project/transitions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "project/ops.h"
#include "project/tracks.h"

namespace studio {

const std::vector<TransitionEntry>& transitionTable() {
    // Only the name being looked up is folded, so a new word must be listed here already folded.
    // The table is static, which keeps the pointers handed out by transitionEntry valid.
    static const std::vector<TransitionEntry> table = {
        {"fade", "Fundido", {"fade", "fundido", "disolver", "disolvencia", "dissolve", "crossfade"}},
        {"fadeblack", "A negro", {"fadeblack", "negro", "a negro", "fundido a negro"}},
        {"fadewhite", "A blanco", {"fadewhite", "blanco", "a blanco", "fundido a blanco"}},
        {"wipeleft", "Barrido", {"wipeleft", "barrido", "wipe"}},
        {"slideleft", "Deslizar", {"slideleft", "deslizar", "slide"}},
        {"circleopen", "Círculo", {"circleopen", "circulo", "circle"}},
        {"zoomin", "Zoom", {"zoomin", "zoom", "acercar"}},
        {"puntos", "Puntos", {"puntos", "dots", "puntos de luz"}},
    };
    return table;
}

const TransitionEntry* transitionEntry(std::string_view kind) {
    for (const TransitionEntry& e : transitionTable()) {
        if (e.kind == kind) return &e;
    }
    return nullptr;
}

std::optional<std::string> transitionKind(std::string_view name) {
    // Built once, on first use. emplace keeps the first entry for a word, so a word listed in two
    // rows would select the earlier row.
    static const std::map<std::string, std::string, std::less<>> words = [] {
        std::map<std::string, std::string, std::less<>> t;
        for (const TransitionEntry& e : transitionTable()) {
            for (std::string_view w : e.words) t.emplace(w, e.kind);
        }
        for (std::string_view none : kNoTransitionWords) t.emplace(none, "");
        return t;
    }();
    auto it = words.find(foldName(name));
    if (it == words.end()) return std::nullopt;
    return it->second;
}

// Rounds down to the given number of decimals; the small allowance keeps a
// value such as 0.3, held as 0.29999..., from losing a whole step.
static double floorTo(double x, double scale) {
    return std::floor(x * scale + 1e-9) / scale;
}

Result<void> setTransition(Project& p, size_t i, std::string_view name, double d) {
    auto kind = transitionKind(name);
    // Removal comes before the next-clip check, so it also works on the last clip; i must be the
    // index of an existing clip.
    if (kind && kind->empty()) {
        p.clips[i].trans.reset();
        return {};
    }
    if (!kind) return fail("transición: fundido, a negro, a blanco, barrido, deslizar, círculo o zoom");
    if (i + 1 >= p.clips.size()) return fail("el último clip no tiene un clip siguiente con el que unirse");
    if (d == 0) d = p.clips[i].trans ? p.clips[i].trans->duration : 0.6;
    // The negated range also refuses NaN, which fails both comparisons.
    if (!(d >= 0.1 && d <= 3)) return fail("la transición dura entre 0,1 y 3 s");
    double m = maxTransition(p, i);
    if (d > m + 0.001) {
        if (m < 0.1) return fail("los clips de ese corte son demasiado cortos para una transición");
        // The limit is quoted rounded down to tenths so that the quoted length is accepted when
        // tried: 1.27 becomes 1.2.
        return fail(Sprintf("con esos clips la transición puede durar hasta %s s", Sprintf("%.3f", floorTo(m, 10))));
    }
    p.clips[i].trans = Transition{*kind, roundMs(d)};
    return {};
}

double maxTransition(const Project& p, size_t i) {
    if (i + 1 >= p.clips.size()) return 0;
    // A transition stored on the last clip joins nothing and takes nothing.
    auto half = [&](size_t k) {
        return k + 1 < p.clips.size() && p.clips[k].trans ? p.clips[k].trans->duration / 2 : 0.0;
    };
    // Each clip lends 90 % of its length minus half of the transition at its other end. Clips of 2
    // s and 1 s with no other transitions give 1.8 and 0.9, so the limit is 2 * 0.9 = 1.8 s; a 1 s
    // transition after the second clip leaves it 0.4 and lowers the limit to 0.8 s.
    double A = 0.9 * p.clips[i].Dur() - (i > 0 ? half(i - 1) : 0.0);
    double B = 0.9 * p.clips[i + 1].Dur() - half(i + 1);
    A = std::max(0.0, A);
    B = std::max(0.0, B);
    return std::min(3.0, 2 * std::min(A, B));
}

void fitTransitions(Project& p) {
    // Runs left to right on the stored values, so a cut shortened early leaves more room for the
    // next. With three 1 s clips and two transitions of 1.2 s, the first shrinks to 0.6 and the
    // second then fits unchanged.
    for (size_t i = 0; i + 1 < p.clips.size(); i++) {
        if (!p.clips[i].trans) continue;
        double m = maxTransition(p, i);
        if (m >= p.clips[i].trans->duration) continue;
        if (m < 0.1) {
            p.clips[i].trans.reset();
        } else {
            // Rounding down, not to nearest, keeps the new length within the limit.
            p.clips[i].trans = Transition{p.clips[i].trans->type, roundMs(floorTo(m, 100))};
        }
    }
}

std::optional<Transition> transAt(const Project& p, int i) {
    if (i < 0 || size_t(i) + 1 >= p.clips.size() || !p.clips[size_t(i)].trans) return std::nullopt;
    Transition t = *p.clips[size_t(i)].trans;
    // The stored transition is left as it is; just the returned copy is capped.
    t.duration = std::min(t.duration, maxTransition(p, size_t(i)));
    if (t.duration < 0.1) return std::nullopt;
    return t;
}

int cutNear(const Project& p, double t) {
    int best = -1;
    double bestDist = 0, end = 0;
    for (size_t i = 0; i + 1 < p.clips.size(); i++) {
        end += p.clips[i].Dur();
        double dist = std::fabs(end - t);
        // The strict comparison keeps the earlier cut on a tie. With fewer than two clips there is
        // no cut and best stays -1.
        if (best < 0 || dist < bestDist) {
            best = int(i);
            bestDist = dist;
        }
    }
    if (best >= 0 && bestDist > 1.5) return -1;
    return best;
}

void sortMarkers(Project& p) {
    // Stability keeps markers with equal times in their existing order, so their numbers do not
    // swap between edits.
    std::stable_sort(p.markers.begin(), p.markers.end(), [](const Marker& a, const Marker& b) { return a.t < b.t; });
}

// The marker an operation addresses: by exact id, else by its number in time order.
static int findMarker(const Project& p, const std::string& id) {
    for (size_t i = 0; i < p.markers.size(); i++) {
        if (p.markers[i].id == id) return int(i);
    }
    std::string n = trimSpace(id);
    int64_t v = 0;
    // The whole trimmed text has to be a number from 1 to the marker count: "3" gives index 2,
    // while "0", "3a" and a number too large for int64 give -1.
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    if (!n.empty() && ec == std::errc() && end == n.data() + n.size() && v >= 1 && size_t(v) <= p.markers.size())
        return int(v - 1);
    return -1;
}

namespace {

// The marker's note: the text, else the name, trimmed.
Result<std::string> markerLabel(const Op& op) {
    // A text that is present wins even when it is empty, which is how a note can be cleared while
    // a name is also given.
    std::string label = op.text ? trimSpace(*op.text) : trimSpace(op.name);
    if (runeCount(label) > 80) return fail("la nota del marcador tiene más de 80 caracteres");
    return label;
}

Result<void> badMarkerTime(double seqLen) {
    return fail(Sprintf("t del marcador fuera de la secuencia (0–%.2f)", seqLen));
}

bool markerTimeOK(double t, double seqLen) {
    // The extra millisecond accepts a marker placed at the very end whose time was rounded up. NaN
    // fails both comparisons.
    return t >= 0 && t <= seqLen + 0.001;
}

}  // namespace

Result<void> addMarker(OpCall& c) {
    Project& p = c.p;
    const Op& op = c.op;
    std::string label = TRY(markerLabel(op));
    std::optional<double> t = op.t ? op.t : op.start;
    if (!t || !markerTimeOK(*t, c.seqLen)) return badMarkerTime(c.seqLen);
    if (p.markers.size() >= kMaxMarkers) return fail(Sprintf("ya hay %d marcadores", int(kMaxMarkers)));
    Marker m;
    m.id = p.nextID("m");
    m.t = roundMs(*t);
    m.label = label;
    p.markers.push_back(std::move(m));
    sortMarkers(p);
    return {};
}

Result<void> setMarker(OpCall& c) {
    Project& p = c.p;
    const Op& op = c.op;
    std::string label = TRY(markerLabel(op));
    int target = findMarker(p, op.id);
    if (target < 0) return fail("marcador no encontrado");
    Marker& m = p.markers[size_t(target)];
    if (op.t) {
        // The time is checked before the first write, so a refused operation leaves the marker
        // unchanged.
        if (!markerTimeOK(*op.t, c.seqLen)) return badMarkerTime(c.seqLen);
        m.t = roundMs(*op.t);
    }
    if (op.text || !op.name.empty()) m.label = label;
    // Sorting moves markers between slots, so m may refer to a different marker from here on.
    sortMarkers(p);
    return {};
}

Result<void> removeMarker(OpCall& c) {
    Project& p = c.p;
    // Called just for its length check: a removal that carries a note over the limit fails before
    // anything is erased.
    TRY(markerLabel(c.op));
    int target = findMarker(p, c.op.id);
    if (target < 0) return fail("marcador no encontrado");
    p.markers.erase(p.markers.begin() + target);
    sortMarkers(p);
    return {};
}

}  // namespace studio
