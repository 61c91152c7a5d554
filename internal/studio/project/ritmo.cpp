/*
 * Maps the time a clip plays on the sequence to the time in its source and back, and changes
 * speed, direction or length through that mapping. A clip's place follows from the lengths of the
 * clips before it, while texts, audio, effects, layers, overlays and markers carry their own
 * times. Each change of length therefore ends in retime, shiftAfter or shiftTimed, which bring
 * those items along. The clip is always measured before it changes, because the move needs its old
 * end.
 */
#include "project/ritmo.h"

#include <algorithm>
#include <cmath>

#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "core/workspace.h"
#include "project/clips.h"
#include "project/ops.h"
#include "project/tracks.h"
#include "project/transitions.h"

namespace studio {

// Speed is linear in source position, not in time, so the position solves dx/dt = de + (a - de) *
// x / L. With de 1, a 2 and L 10 the source ends at t = 10 ln 2, about 6.93 s. Equal ends would
// divide by zero, so they play at constant speed.
double rampaSrc(double t, double L, double de, double a) {
    if (std::fabs(a - de) < 1e-9 || L <= 0) return t * de;
    return de * L / (a - de) * (std::exp((a - de) * t / L) - 1);
}

bool isStill(const Clip& c) {
    return c.hold || KindOf(c.src) == "image";
}

double clipSpeed(const Clip& c) {
    return c.speed <= 0 || c.hold ? 1 : c.speed;
}

static bool ramped(const Clip& c) {
    return c.rampa && !c.hold && !c.reverse;
}

double srcAt(const Clip& c, double t) {
    double L = c.out - c.in;
    // The cap stops the exponential from running past the clip's out point.
    if (ramped(c)) return c.in + std::min(L, rampaSrc(t, L, c.rampa->de, c.rampa->a));
    if (c.hold) return c.holdAt;
    double s = c.speed <= 0 ? 1 : c.speed;
    // Reverse counts down from out: in 2, out 6, speed 2 and t 1 give 4.
    if (c.reverse) return c.out - s * t;
    return c.in + s * t;
}

double seqAt(const Clip& c, double x) {
    if (ramped(c)) return rampaSeg(x, c.out - c.in, c.rampa->de, c.rampa->a);
    return x / clipSpeed(c);
}

// A speed as stored: rounded, and none when it is 1.
static double storedSpeed(double v) {
    double s = roundMs(v);
    return std::fabs(s - 1) < 0.001 ? 0 : s;
}

// All edits go to a copy, so a refused operation leaves the project untouched.
Result<void> setClipTiming(Project& p, size_t i, const Op& op) {
    Clip c = p.clips[i];
    double oldLen = c.Dur();
    bool still = isStill(c);

    if (op.speed) {
        if (still) return fail("una imagen o un cuadro congelado no tiene velocidad; cambia su duración");
        // Written as a negated range so that NaN is refused too.
        if (!(*op.speed >= 0.25 && *op.speed <= 4))
            return fail("velocidad entre 0,25 (cuatro veces más lento) y 4 (cuatro veces más rápido)");
        c.speed = storedSpeed(*op.speed);
    }
    if (op.reverse) {
        if (*op.reverse && still) return fail("una imagen o un cuadro congelado no se puede pasar al revés");
        c.reverse = *op.reverse;
    }
    // Cleared before rampa is read: a plain speed replaces an old ramp, but a ramp in the same
    // operation wins.
    if (op.speed) c.rampa.reset();
    if (op.rampa) {
        const Rampa& r = *op.rampa;
        if (still) return fail("una imagen o un cuadro congelado no tiene velocidad");
        if (!(r.de >= 0.25 && r.de <= 4) || !(r.a >= 0.25 && r.a <= 4))
            return fail("la rampa va de una velocidad a otra, entre 0,25 y 4 (por ejemplo de 1 a 4)");
        // Nearly equal ends are stored as a constant speed.
        if (std::fabs(r.a - r.de) < 0.001) {
            c.rampa.reset();
            c.speed = storedSpeed(r.de);
        } else {
            Rampa n;
            n.de = roundMs(r.de);
            n.a = roundMs(r.a);
            n.desenfoque = r.desenfoque;
            n.mezcla = r.mezcla && !r.desenfoque;
            c.rampa = n;
            c.speed = 0;
        }
    }
    // Tested on the result, so it catches both reversing a ramped clip and ramping a reversed one.
    if (c.rampa && c.reverse) return fail("una rampa de velocidad no va al revés");
    if (op.duration) {
        if (!still)
            return fail(
                "la duración se cambia en imágenes y cuadros congelados; en videos usa la velocidad o el recorte");
        if (!(*op.duration >= 0.1 && *op.duration <= 600)) return fail("la duración debe estar entre 0,1 y 600 s");
        c.in = 0;
        c.out = roundMs(*op.duration);
    }

    double start = clipStart(p, i);
    p.clips[i] = c;
    // A clip at 4 s cut from 10 s to 5 s moves point 14 to 9, so the range 9 to 14 is taken out.
    if (!(op.correr && !*op.correr)) retime(p, start + oldLen, start + c.Dur());
    fitTransitions(p);
    return {};
}

Result<void> freezeFrame(Project& p, double seqLen, const Op& op) {
    TRY(unlocked(p, kMainVideoTrack));
    if (!op.t || *op.t < 0 || *op.t >= seqLen - 0.001)
        return fail(Sprintf("t debe estar dentro de la secuencia (0–%.2f)", seqLen));
    double t = *op.t;
    double dur = op.duration ? *op.duration : 2;
    if (!(dur >= 0.2 && dur <= 30)) return fail("el cuadro congelado dura entre 0,2 y 30 s");

    size_t idx = p.clips.size() - 1;
    double start = 0;
    for (size_t k = 0; k < p.clips.size(); k++) {
        double end = start + p.clips[k].Dur();
        // A t on a cut picks the clip that begins there: with clips of 4 and 6 s, t 4 gives the
        // second.
        if (end > t + 1e-6) {
            idx = k;
            break;
        }
        if (k + 1 < p.clips.size()) start = end;
    }
    const Clip& under = p.clips[idx];
    if (isStill(under)) return fail("en ese momento hay una imagen fija; alárgala en vez de congelarla");
    // Everything needed from under is copied now, since the split and the insert below can
    // invalidate the reference.
    double instant = srcAt(under, t - start);
    std::string src = under.src;
    std::optional<Look> look = under.look;

    size_t at = splitAt(p, t);
    Clip hold;
    hold.id = p.nextID("c");
    hold.src = src;
    hold.in = 0;
    hold.out = roundMs(dur);
    hold.volume = 1;
    hold.muted = true;
    hold.hold = true;
    hold.holdAt = roundMs(instant);
    hold.look = look;
    p.clips.insert(p.clips.begin() + long(at), std::move(hold));
    shiftAfter(p, t, dur);
    return {};
}

// An item that began before t keeps both its start and its end, even when it spans t.
void shiftAfter(Project& p, double t, double delta) {
    for (auto& a : p.audio) {
        if (a.start >= t - 0.000001) a.start = roundMs(a.start + delta);
    }
    auto span = [&](auto& items) {
        for (auto& it : items) {
            if (it.start >= t) {
                it.start = roundMs(it.start + delta);
                it.end = roundMs(it.end + delta);
            }
        }
    };
    span(p.texts);
    span(p.effects);
    span(p.layers);
    for (auto& o : p.overlays) {
        if (o.start >= t) o.start = roundMs(o.start + delta);
    }
    for (auto& m : p.markers) {
        if (m.t >= t) m.t = roundMs(m.t + delta);
    }
}

void retime(Project& p, double a, double b) {
    if (b > a + 0.0001) {
        shiftAfter(p, a, b - a);
    } else if (b < a - 0.0001) {
        shiftTimed(p, b, a);
    }
}

// Here a is the sequence time trimmed from the head, negative when the head grew. At speed 2,
// moving in from 0 to 4 of a 10 s source gives a = 4 * 5 / 10 = 2.
void correrPorRecorte(Project& p, double start, const Clip& before, const Clip& after) {
    double d0 = before.Dur(), d1 = after.Dur();
    double L0 = before.out - before.in;
    double a = 0;
    if (L0 > 1e-6 && !isStill(before)) {
        if (before.reverse) {
            a = (before.out - after.out) * d0 / L0;
        } else {
            a = (after.in - before.in) * d0 / L0;
        }
    }
    // The end moves first, in positions that still count from the old head; the head is cut or
    // opened afterwards.
    retime(p, start + d0, start + d1 + a);
    if (a > 0.0001) {
        shiftTimed(p, start, start + a);
    } else if (a < -0.0001) {
        shiftAfter(p, start, -a);
    }
}

std::string atempoChain(double f) {
    if (std::fabs(f - 1) < 0.001) return "";
    std::vector<std::string> stages;
    // A factor of 0.2 becomes 0.5, 0.5 and 0.8. f must be above zero, or doubling never ends the
    // loop.
    while (f < 0.5) {
        stages.push_back("atempo=0.5");
        f *= 2;
    }
    stages.push_back(Sprintf("atempo=%.3f", f));
    return "," + join(stages, ",");
}

std::string rampaBorrosa(int h) {
    double s0 = double(h) / 45;
    std::vector<std::string> entries;
    // The tiny excess in the limit keeps the step at 0.50 despite rounding. For h 1080 sigma
    // starts at 24 and is 6 at 0.25 s.
    for (double b = 0; b < 0.500000001; b += 0.05) {
        double m = std::max(0.0, 1 - 2 * b);
        double sigma = std::max(0.01, m * m * s0);
        entries.push_back(Sprintf("%.2f gblur sigma %.2f", b, sigma));
    }
    return Sprintf("sendcmd=c='%s',gblur=sigma=%.2f:enable='lt(t\\,%s)'", join(entries, "\\;"), s0, "0.500");
}

}  // namespace studio

