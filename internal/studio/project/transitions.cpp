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

std::optional<std::string> transitionKind(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> t;
        const std::pair<const char*, std::vector<const char*>> kinds[] = {
            {"fade", {"fade", "fundido", "disolver", "disolvencia", "dissolve", "crossfade"}},
            {"fadeblack", {"fadeblack", "negro", "a negro", "fundido a negro"}},
            {"fadewhite", {"fadewhite", "blanco", "a blanco", "fundido a blanco"}},
            {"wipeleft", {"wipeleft", "barrido", "wipe"}},
            {"slideleft", {"slideleft", "deslizar", "slide"}},
            {"circleopen", {"circleopen", "circulo", "circle"}},
            {"zoomin", {"zoomin", "zoom", "acercar"}},
            {"puntos", {"puntos", "dots", "puntos de luz"}},
        };
        for (const auto& [kind, names] : kinds) {
            for (const char* n : names) t.emplace(n, kind);
        }
        for (const char* none : {"", "corte", "ninguna", "none", "cut"}) t.emplace(none, "");
        return t;
    }();
    auto it = table.find(foldName(name));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Rounds down to the given number of decimals; the small allowance keeps a
// value such as 0.3, held as 0.29999..., from losing a whole step.
static double floorTo(double x, double scale) {
    return std::floor(x * scale + 1e-9) / scale;
}

Result<void> setTransition(Project& p, size_t i, std::string_view name, double d) {
    auto kind = transitionKind(name);
    if (kind && kind->empty()) {
        p.clips[i].trans.reset();
        return {};
    }
    if (!kind) return fail("transición: fundido, a negro, a blanco, barrido, deslizar, círculo o zoom");
    if (i + 1 >= p.clips.size()) return fail("el último clip no tiene un clip siguiente con el que unirse");
    if (d == 0) d = p.clips[i].trans ? p.clips[i].trans->duration : 0.6;
    if (!(d >= 0.1 && d <= 3)) return fail("la transición dura entre 0,1 y 3 s");
    double m = maxTransition(p, i);
    if (d > m + 0.001) {
        if (m < 0.1) return fail("los clips de ese corte son demasiado cortos para una transición");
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
    double A = 0.9 * p.clips[i].Dur() - (i > 0 ? half(i - 1) : 0.0);
    double B = 0.9 * p.clips[i + 1].Dur() - half(i + 1);
    A = std::max(0.0, A);
    B = std::max(0.0, B);
    return std::min(3.0, 2 * std::min(A, B));
}

void fitTransitions(Project& p) {
    for (size_t i = 0; i + 1 < p.clips.size(); i++) {
        if (!p.clips[i].trans) continue;
        double m = maxTransition(p, i);
        if (m >= p.clips[i].trans->duration) continue;
        if (m < 0.1) {
            p.clips[i].trans.reset();
        } else {
            p.clips[i].trans = Transition{p.clips[i].trans->type, roundMs(floorTo(m, 100))};
        }
    }
}

std::optional<Transition> transAt(const Project& p, int i) {
    if (i < 0 || size_t(i) + 1 >= p.clips.size() || !p.clips[size_t(i)].trans) return std::nullopt;
    Transition t = *p.clips[size_t(i)].trans;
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
        if (best < 0 || dist < bestDist) {
            best = int(i);
            bestDist = dist;
        }
    }
    if (best >= 0 && bestDist > 1.5) return -1;
    return best;
}

void sortMarkers(Project& p) {
    std::stable_sort(p.markers.begin(), p.markers.end(), [](const Marker& a, const Marker& b) { return a.t < b.t; });
}

// The marker an operation addresses: by exact id, else by its number in time order.
static int findMarker(const Project& p, const std::string& id) {
    for (size_t i = 0; i < p.markers.size(); i++) {
        if (p.markers[i].id == id) return int(i);
    }
    std::string n = trimSpace(id);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    if (!n.empty() && ec == std::errc() && end == n.data() + n.size() && v >= 1 && size_t(v) <= p.markers.size())
        return int(v - 1);
    return -1;
}

Result<void> markerOp(Project& p, double seqLen, const Op& op) {
    std::string label = op.text ? trimSpace(*op.text) : trimSpace(op.name);
    if (runeCount(label) > 80) return fail("la nota del marcador tiene más de 80 caracteres");
    auto badTime = [&] { return fail(Sprintf("t del marcador fuera de la secuencia (0–%.2f)", seqLen)); };
    auto timeOK = [&](double t) { return t >= 0 && t <= seqLen + 0.001; };
    int target = findMarker(p, op.id);

    if (op.op == "add_marker") {
        std::optional<double> t = op.t ? op.t : op.start;
        if (!t || !timeOK(*t)) return badTime();
        if (p.markers.size() >= kMaxMarkers) return fail(Sprintf("ya hay %d marcadores", int(kMaxMarkers)));
        Marker m;
        m.id = p.nextID("m");
        m.t = roundMs(*t);
        m.label = label;
        p.markers.push_back(std::move(m));
    } else if (op.op == "set_marker") {
        if (target < 0) return fail("marcador no encontrado");
        Marker& m = p.markers[size_t(target)];
        if (op.t) {
            if (!timeOK(*op.t)) return badTime();
            m.t = roundMs(*op.t);
        }
        if (op.text || !op.name.empty()) m.label = label;
    } else if (op.op == "remove_marker") {
        if (target < 0) return fail("marcador no encontrado");
        p.markers.erase(p.markers.begin() + target);
    } else {
        return fail(opDesconocida(op.op));
    }
    sortMarkers(p);
    return {};
}


}  // namespace studio
