/*
 * Normalises zooms, evaluates them at a moment, splits them at a cut and writes them as an ffmpeg
 * filter chain. A zoom is either a from/to pair with one fixed position or, when puntos is not
 * empty, a path of timed points. normZoom brings both forms to rounded values in range; zoomEn is
 * the reference for the movement, and the splitting code samples it. zoomChain writes the same
 * interpolation as text for zoompan, so a change to the easing or to the stretch logic has to be
 * made in both places.
 */
#include "project/zoom.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/gofmt.h"
#include "base/num.h"
#include "project/tracks.h"

namespace studio {

namespace {

bool within(double v, double lo, double hi) {
    return v >= lo && v <= hi;
}  // false for NaN

double smooth(double p) {
    // Goes from 0 to 1 with zero slope at both ends: 0.25 gives 0.15625 and 0.5 gives 0.5.
    // zoomChain spells out the same polynomial.
    return p * p * (3 - 2 * p);
}

std::string f3(double v) {
    return Sprintf("%.3f", v);
}

ZoomValor valorDe(const ZoomPunto& p) {
    return {p.z, p.x, p.y};
}

ZoomPunto punto(double t, const ZoomValor& v) {
    return {roundMs(t), roundMs(v.z), roundMs(v.x), roundMs(v.y)};
}

bool igual(const ZoomPunto& a, const ZoomPunto& b) {
    // Times are left out on purpose: two points are equal here when the view does not move between
    // them.
    return a.z == b.z && a.x == b.x && a.y == b.y;
}

// A zoom from a list of points: a path (same ease) for two or more, a fixed
// zoom at the point for one.
Zoom deLista(const Zoom& base, std::vector<ZoomPunto> pts) {
    // pts must hold at least one point.
    Zoom out = base;
    if (pts.size() == 1) {
        out.from = out.to = pts[0].z;
        out.x = pts[0].x;
        out.y = pts[0].y;
        out.ease = "lineal";
        out.puntos.clear();
        return out;
    }
    out.puntos = std::move(pts);
    // from, to, x and y mirror the ends of the path, so they have to be refreshed whenever the
    // points change.
    out.from = out.puntos.front().z;
    out.to = out.puntos.back().z;
    out.x = out.puntos.front().x;
    out.y = out.puntos.front().y;
    return out;
}

// A linear path through the base points of one half that follows the
// original movement (valueAt, in the half's own time): points are added
// where the straight line strays most from the movement, while the path
// may hold more and the line strays by more than the rounding of a value.
template <class F>
Zoom seguir(const Zoom& original, std::vector<ZoomPunto> pts, F valueAt) {
    Zoom tmpl = original;
    // The added points carry the curve themselves; easing each short stretch again would distort
    // it.
    tmpl.ease = "lineal";
    while (pts.size() >= 2 && pts.size() < kMaxPuntos) {
        // Each pass inserts the single worst sample and then measures again. The starting
        // threshold is half a thousandth, the most that rounding a value can shift it, so smaller
        // errors are not worth a point.
        double worst = 0.0005, at = -1;
        size_t where = 0;
        for (size_t i = 0; i + 1 < pts.size(); i++) {
            const ZoomPunto &a = pts[i], &b = pts[i + 1];
            for (int k = 1; k < 8; k++) {
                double t = roundMs(a.t + (b.t - a.t) * k / 8.0);
                // On very short stretches the rounded time can land on an end; skipping it keeps
                // the times strictly increasing and f free of a zero divisor.
                if (t <= a.t || t >= b.t) continue;
                double f = (t - a.t) / (b.t - a.t);
                ZoomValor v = valueAt(t);
                double err = std::max({std::abs(a.z + f * (b.z - a.z) - v.z), std::abs(a.x + f * (b.x - a.x) - v.x),
                                       std::abs(a.y + f * (b.y - a.y) - v.y)});
                if (err > worst) {
                    worst = err;
                    at = t;
                    where = i + 1;
                }
            }
        }
        if (at < 0) break;
        pts.insert(pts.begin() + long(where), punto(at, valueAt(at)));
    }
    return deLista(tmpl, std::move(pts));
}

// A fixed zoom at factor 1 shows the whole frame: that is no zoom.
std::optional<Zoom> sinNeutro(Zoom z) {
    // A path is kept even when it starts and ends at 1, since it may zoom in between.
    if (z.puntos.empty() && z.from == 1 && z.to == 1) return std::nullopt;
    return z;
}

}  // namespace

Result<std::string> normEase(std::string_view word) {
    std::string w = foldName(word);
    // No word means the eased movement. The rest of the code tests for "lineal" alone, so any
    // other stored word would also ease.
    if (w.empty() || w == "ease" || w == "suave" || w == "smooth") return std::string("suave");
    if (w == "lineal" || w == "linear") return std::string("lineal");
    return fail("ease: suave o lineal");
}

Result<Zoom> normCamara(const Zoom& in) {
    if (in.puntos.size() < 2 || in.puntos.size() > kMaxPuntos) return fail("la cámara lleva de 2 a 16 puntos");
    Zoom out = in;
    out.ease = TRY(normEase(in.ease));
    std::vector<ZoomPunto> pts;
    for (ZoomPunto p : in.puntos) {
        // Zero stands for "not given": the factor becomes 1, and x and y become the centre when
        // both are 0. A single 0 is kept as an edge of the frame.
        if (p.z == 0) p.z = 1;
        if (p.x == 0 && p.y == 0) p.x = p.y = 0.5;
        if (!std::isfinite(p.t) || p.t < 0 || !within(p.z, 1, 4) || !within(p.x, 0, 1) || !within(p.y, 0, 1))
            return fail("cada punto de la cámara: t (segundos desde que empieza el clip), z de 1 a 4, x e y de 0 a 1");
        // Compared after rounding, so points at 1.0001 and 1.0004 are refused: both become 1.000
        // and would leave a stretch without length.
        if (!pts.empty() && !(roundMs(p.t) > pts.back().t))
            return fail("los puntos de la cámara van en orden de tiempo");
        pts.push_back({roundMs(p.t), roundMs(p.z), roundMs(p.x), roundMs(p.y)});
    }
    return deLista(out, std::move(pts));
}

Result<std::optional<Zoom>> normZoom(const std::optional<Zoom>& in) {
    if (!in) return std::optional<Zoom>{};
    if (!in->puntos.empty()) return std::optional<Zoom>{TRY(normCamara(*in))};
    Zoom z = *in;
    if (z.from == 0) z.from = 1;
    if (z.to == 0) z.to = 1;
    if (!within(z.from, 1, 4) || !within(z.to, 1, 4)) return fail("el acercamiento va de 1 (normal) a 4");
    if (z.x == 0 && z.y == 0) z.x = z.y = 0.5;
    if (!within(z.x, 0, 1) || !within(z.y, 0, 1)) return fail("el punto del acercamiento va de 0 a 1 en x y en y");
    z.ease = TRY(normEase(z.ease));
    z.from = roundMs(z.from);
    z.to = roundMs(z.to);
    z.x = roundMs(z.x);
    z.y = roundMs(z.y);
    // Tested after rounding, so a zoom from 1 to 1.0004 also counts as none.
    if (z.from == 1 && z.to == 1) return std::optional<Zoom>{};
    return std::optional<Zoom>{z};
}

double zoomAt(const Zoom& z, double p) {
    p = std::clamp(p, 0.0, 1.0);
    if (z.ease != "lineal") p = smooth(p);
    return z.from + p * (z.to - z.from);
}

ZoomValor zoomEn(const Zoom& z, double t, double d) {
    // The lower bound on the length avoids dividing by zero; zoomChain applies the same one.
    if (z.puntos.empty()) return {zoomAt(z, t / std::max(0.04, d)), z.x, z.y};
    const auto& pts = z.puntos;
    if (t <= pts.front().t) return valorDe(pts.front());
    for (size_t i = 0; i + 1 < pts.size(); i++) {
        const ZoomPunto &a = pts[i], &b = pts[i + 1];
        if (t < b.t) {
            // Each stretch eases separately, so the movement comes to rest at every point. From z
            // 1 at 0 s to z 3 at 4 s, t = 1 gives f = 0.25: 1.5 when linear, 1.3125 when eased.
            double f = b.t > a.t ? (t - a.t) / (b.t - a.t) : 1;
            if (z.ease != "lineal") f = smooth(f);
            return {a.z + f * (b.z - a.z), a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
        }
    }
    return valorDe(pts.back());
}

namespace {

// The points of the two parts of a path cut at c, each in its own time.
std::pair<std::vector<ZoomPunto>, std::vector<ZoomPunto>> listasAlCorte(const Zoom& z, double c, double d) {
    // Both parts share this one rounded point, so the view does not jump at the cut. Points within
    // a millisecond of it are replaced by it. Points at 0, 2 and 5 cut at 3 give 0, 2, 3 and 0, 2.
    ZoomPunto cut = punto(c, zoomEn(z, c, d));
    std::vector<ZoomPunto> first, second;
    for (const auto& p : z.puntos) {
        if (p.t < c - 0.001) first.push_back(p);
    }
    first.push_back(cut);
    second.push_back({0, cut.z, cut.x, cut.y});
    for (const auto& p : z.puntos) {
        if (p.t > c + 0.001) second.push_back({roundMs(p.t - c), p.z, p.x, p.y});
    }
    return {std::move(first), std::move(second)};
}

}  // namespace

std::pair<Zoom, Zoom> partirCamara(const Zoom& z, double c, double d) {
    // A cut before the first point or after the last leaves one part with the cut point alone,
    // which deLista turns into a fixed zoom.
    auto [first, second] = listasAlCorte(z, c, d);
    return {deLista(z, std::move(first)), deLista(z, std::move(second))};
}

std::pair<std::optional<Zoom>, std::optional<Zoom>> partirZoom(const Zoom& z, double x, double d) {
    const bool eased = z.ease != "lineal";
    if (z.puntos.empty()) {
        // A linear or still zoom splits exactly at its value there: 1 to 2 over 10 s, cut at 4 s,
        // becomes 1 to 1.4 and 1.4 to 2. d must not be 0.
        if (!eased || z.from == z.to) {
            double m = roundMs(zoomAt(z, x / d));
            Zoom a = z, b = z;
            a.to = m;
            b.from = m;
            return {sinNeutro(a), sinNeutro(b)};
        }
        // Half of an eased curve is not itself an eased curve, so each half becomes a linear path
        // fitted to the original. The second half adds x to get back to the original's time.
        ZoomValor v0 = zoomEn(z, 0, d), vx = zoomEn(z, x, d), vd = zoomEn(z, d, d);
        Zoom a = seguir(z, {punto(0, v0), punto(x, vx)}, [&](double t) { return zoomEn(z, t, d); });
        Zoom b = seguir(z, {punto(0, vx), punto(d - x, vd)}, [&](double t) { return zoomEn(z, t + x, d); });
        return {sinNeutro(a), sinNeutro(b)};
    }

    // A path divides exactly at the cut unless the cut falls inside an eased
    // stretch that moves: each part would then ease to a stop at the cut.
    bool interrupts = false;
    if (eased) {
        const auto& pts = z.puntos;
        for (size_t i = 0; i + 1 < pts.size(); i++) {
            // The same millisecond margin as in listasAlCorte: a cut that close to a point counts
            // as being on it.
            if (pts[i].t + 0.001 < x && x < pts[i + 1].t - 0.001 && !igual(pts[i], pts[i + 1])) interrupts = true;
        }
    }
    if (!interrupts) {
        auto [a, b] = partirCamara(z, x, d);
        return {sinNeutro(a), sinNeutro(b)};
    }
    auto [first, second] = listasAlCorte(z, x, d);
    Zoom fa = seguir(z, std::move(first), [&](double t) { return zoomEn(z, t, d); });
    Zoom fb = seguir(z, std::move(second), [&](double t) { return zoomEn(z, t + x, d); });
    return {sinNeutro(fa), sinNeutro(fb)};
}

std::string zoomChain(const std::optional<Zoom>& zoom, int64_t w, int64_t h, int64_t fps, double d, double lead) {
    if (!zoom) return "";
    const Zoom& z = *zoom;
    const bool eased = z.ease != "lineal";
    auto ease = [&](const std::string& p) { return eased ? Sprintf("(%s*%s*(3-2*%s))", p, p, p) : p; };
    if (!z.puntos.empty()) {
        // it is zoompan's input time in seconds. Subtracting lead delays the movement, and the
        // clip() below holds the first value until then.
        std::string tv = lead > 0 ? Sprintf("(it-%s)", f3(lead)) : std::string("it");
        const auto& pts = z.puntos;
        auto build = [&](double ZoomPunto::*v) {
            std::string expr = f3(pts.back().*v);
            // Built from the last stretch inwards, so the first stretch ends up as the outermost
            // test. Points at 0, 2 and 5 give: before 2 the first stretch, before 5 the second,
            // else the last value.
            for (size_t i = pts.size() - 1; i-- > 0;) {
                const ZoomPunto &a = pts[i], &b = pts[i + 1];
                // Commas are escaped because a bare one separates filters in a filtergraph.
                std::string p = Sprintf("clip((%s-%s)/%s\\,0\\,1)", tv, f3(a.t), f3(std::max(0.01, b.t - a.t)));
                expr =
                    Sprintf("if(lt(%s\\,%s)\\,%s+(%s)*%s\\,%s)", tv, f3(b.t), f3(a.*v), f3(b.*v - a.*v), ease(p), expr);
            }
            return expr;
        };
        // The leading comma lets the result be appended to an existing chain. Doubling the frame
        // first halves the step when zoompan places its window on whole pixels. x and y are shares
        // of the free margin, not the window's centre: at zoom 2 on a width of 1000, 500 are free
        // and x = 0.25 starts the window at 125.
        return Sprintf(
            ",scale=%d:%d,zoompan=z='%s':x='(iw-iw/zoom)*(%s)':y='(ih-ih/zoom)*(%s)':d=1:s=%dx%d:fps=%d,"
            "setsar=1",
            2 * w, 2 * h, build(&ZoomPunto::z), build(&ZoomPunto::x), build(&ZoomPunto::y), w, h, fps);
    }
    std::string p = lead > 0 ? Sprintf("clip((it-%s)/%s\\,0\\,1)", f3(lead), f3(std::max(d, 0.04)))
                             : Sprintf("clip(it/%s\\,0\\,1)", f3(std::max(d, 0.04)));
    return Sprintf(
        ",scale=%d:%d,zoompan=z='%s+(%s)*%s':x='(iw-iw/zoom)*%s':y='(ih-ih/zoom)*%s':d=1:s=%dx%d:fps=%d,"
        "setsar=1",
        2 * w, 2 * h, f3(z.from), f3(z.to - z.from), ease(p), f3(z.x), f3(z.y), w, h, fps);
}

}  // namespace studio
