/*
 * Edits the main sequence, in which a clip's place is not stored but is the sum of the lengths of
 * the clips before it. A handler finds its clip by id, or turns a time into a list index through
 * splitAt, and then changes the clip list of the project in the call. Inserting, removing and
 * cutting go on to shift the timed items; adding, moving and replacing leave them in place, and
 * trimming shifts them on request. New clips come from makeClip, which checks the source before
 * the sequence is touched.
 */
#include "project/clips.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "core/core.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/num.h"
#include "core/workspace.h"
#include "project/escenas.h"
#include "project/library.h"
#include "project/looks.h"
#include "project/ops.h"
#include "project/projects.h"
#include "project/ritmo.h"
#include "project/transitions.h"
#include "project/zoom.h"

namespace studio {

Result<SrcInfo> srcInfo(Projects& ps, const Context& ctx, std::string_view path) {
    Core& app = ps.core();
    SrcInfo s;
    s.abs = TRY(app.WS.Abs(path));
    struct stat st {};
    // A directory or other non-regular file gets the same message as a missing one.
    if (::stat(s.abs.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(Sprintf("no existe el archivo %s", std::string(path)));
    s.rel = TRY(app.WS.Rel(s.abs));
    s.kind = KindOf(s.abs);
    if (s.kind.empty()) return fail(Sprintf("formato no soportado: %s", pathExt(s.abs)));
    auto info = ps.library().Info(ctx, s.abs);
    if (!info) {
        Error e = probeFailure(s.rel, info.error());
        // This kind of error is returned without the path prefix, and the probe's own text goes to
        // the log; other failures are wrapped with the path as the caller gave it.
        if (e.is(kNoReproducible)) {
            logWarning("ffprobe no pudo leer %s: %s", s.rel, info.error().text());
            return fail(e);
        }
        return fail(Errorf("no se pudo leer %s: %w", std::string(path), e));
    }
    s.info = *info;
    return s;
}

Result<Clip> makeClip(Projects& ps, const Context& ctx, Project& p, const Op& op) {
    SrcInfo s = TRY(srcInfo(ps, ctx, op.src));
    Clip c;
    if (s.kind == "audio") return fail("un audio no puede ser un clip de video; usa add_audio");
    if (s.kind == "image") {
        double out = op.out.value_or(3), in = op.in.value_or(0);
        // A still is stored as 0 to its length, and duration wins over out - in: in 2 and out 7
        // give a clip of 0–5, and no values at all give 3 s.
        double len = op.duration ? *op.duration : out - in;
        // Written as a negated test so that a NaN length is refused too.
        if (!(len > 0.1 && len <= 600)) return fail("la duración de la imagen debe estar entre 0,1 y 600 s");
        c.in = 0;
        c.out = roundMs(len);
    } else {
        double dur = s.info.duration;
        double in = op.in.value_or(0), out = op.out.value_or(dur);
        // An out up to 0.05 s past the media's end is kept as sent; further is the end.
        if (out > dur + 0.05) out = dur;
        // This runs after out has been pulled back to the media's end: in 9.95 and out 12 on a 10
        // s file leave 0.05 s and are refused.
        if (in < 0 || out - in < 0.1) return fail(Sprintf("recorte inválido (%.2f–%.2f de %.2f s)", in, out, dur));
        c.in = roundMs(in);
        c.out = roundMs(out);
    }
    // The id is taken after the last check, so a rejected operation does not use one up.
    c.id = p.nextID("c");
    c.src = s.rel;
    c.volume = 1;
    return c;
}

// An index past the end gives the length of the whole list.
double clipStart(const Project& p, size_t i) {
    double s = 0;
    for (size_t k = 0; k < i && k < p.clips.size(); k++) s += p.clips[k].Dur();
    return s;
}

int findClip(const Project& p, std::string_view id) {
    for (size_t i = 0; i < p.clips.size(); i++) {
        if (p.clips[i].id == id) return int(i);
    }
    return -1;
}

// Walks the clips with a running start s. A t at or past the end cuts nothing and returns the list
// size, which is a valid insert position but not a valid clip index.
size_t splitAt(Project& p, double t) {
    double s = 0;
    for (size_t i = 0; i < p.clips.size(); i++) {
        const Clip& clip = p.clips[i];
        double d = clip.Dur();
        // With clips of 4 s and 3 s, t = 4.0005 is too close to the end of the first to split it,
        // and is caught here on the next turn as index 1.
        if (t <= s + 0.001) return i;
        if (t < s + d - 0.001) {
            double x = t - s;
            Clip first = clip, second = clip;
            // The transition belongs to the cut after the clip, so the second half keeps it and
            // the new cut starts out plain.
            first.trans.reset();

            if (clip.hold) {
                double c = roundMs(clip.in + x);
                first.out = c;
                second.in = c;
            } else if (clip.reverse) {
                double speed = clip.speed <= 0 ? 1 : clip.speed;
                // Time runs backwards through the source: with in 2, out 10, speed 2 and x = 1 the
                // point is 8, so the first half takes 8–10 and the second 2–8.
                double c = roundMs(clip.out - speed * x);
                first.in = c;  // the first half plays the later part of the source
                second.out = c;
            } else {
                // Both halves use the same rounded point, so no source time is lost or repeated at
                // the cut.
                double c = roundMs(srcAt(clip, x));
                first.out = c;
                second.in = c;
            }
            second.id = p.nextID("c");

            first.escena.reset();
            second.escena.reset();
            // A half keeps the scene if it reaches more than 0.9 s to that side of the cut. The
            // second half's times are rebased to its own start: a scene of 1–6 cut at x = 4
            // becomes 1–4 and 0–2.
            if (clip.escena) {
                const Escena& e = *clip.escena;
                if (e.desde < x - 0.9) {
                    Escena a = e;
                    a.hasta = std::min(e.hasta, x);
                    first.escena = a;
                }
                if (e.hasta > x + 0.9) {
                    Escena b = e;
                    b.desde = std::max(0.0, e.desde - x);
                    b.hasta = e.hasta - x;
                    second.escena = b;
                }
            }

            if (clip.rampa && !clip.hold && !clip.reverse) {
                const Rampa& r = *clip.rampa;
                // The speed at the cut, interpolated by source position: from 1 to 3, a cut a
                // quarter of the way through the source gives 1.5. Both halves meet at this value,
                // so the speed does not jump. The floor on the divisor avoids dividing by zero.
                double m =
                    roundMs(r.de + (r.a - r.de) * (srcAt(clip, x) - clip.in) / std::max(0.000001, clip.out - clip.in));
                first.rampa = Rampa{r.de, m, r.desenfoque, r.mezcla};
                second.rampa = Rampa{m, r.a, false, r.desenfoque || r.mezcla};
            }

            if (clip.zoom) {
                auto [za, zb] = partirZoom(*clip.zoom, x, d);
                first.zoom = za;
                second.zoom = zb;
            }

            // The reference clip points at this element, so it must not be read after this line;
            // the insert below may also move the whole list in memory.
            p.clips[i] = std::move(first);
            p.clips.insert(p.clips.begin() + long(i) + 1, std::move(second));
            return i + 1;
        }
        s += d;
    }
    return p.clips.size();
}

// Call it once the clips of the range are gone, because the overlay check below uses the length
// that the sequence has by then.
void shiftTimed(Project& p, double a, double b) {
    double d = b - a;
    auto spans = [&](auto& items) {
        using T = typename std::decay_t<decltype(items)>::value_type;
        std::vector<T> kept;
        kept.reserve(items.size());
        for (auto& it : items) {
            double s = it.start, e = it.end;
            if (e <= a) {
                // before the range: stays
            } else if (s >= b) {
                s -= d;
                e -= d;
            } else {
                // For the range 4–6, an item at 3–5 becomes 3–4, one at 5–9 becomes 4–7 and one at
                // 3–8 becomes 3–6. An item at 4.5–5.5 shrinks to nothing and is dropped by the
                // next test.
                s = std::min(s, a);
                e = std::max(a, e - d);
                if (!(e - s > 0.05)) continue;
            }
            it.start = roundMs(s);
            it.end = roundMs(e);
            kept.push_back(std::move(it));
        }
        items = std::move(kept);
    };
    spans(p.texts);
    spans(p.effects);
    spans(p.layers);
    // An audio item that starts inside the range keeps its place and length.
    for (auto& it : p.audio) {
        if (it.start >= b) it.start = roundMs(it.start - d);
    }
    double end = p.seqLength();
    std::vector<Overlay> overlays;
    for (auto& o : p.overlays) {
        if (o.start >= b) {
            o.start = roundMs(o.start - d);
        } else if (o.start >= a) {
            o.start = roundMs(a);
        }
        // An overlay that would now start in the last 0.05 s of the sequence, or after it, is
        // dropped.
        if (o.start < end - 0.05) overlays.push_back(std::move(o));
    }
    p.overlays = std::move(overlays);
    for (auto& m : p.markers) {
        if (m.t >= b) {
            m.t = roundMs(m.t - d);
        } else if (m.t > a) {
            m.t = roundMs(a);
        }
    }
}

namespace {

Result<void> rangeOf(const OpCall& c, double& from, double& to) {
    // A missing bound becomes -1 and fails the check below: from as negative, to as not greater
    // than from.
    from = c.op.from.value_or(-1);
    to = c.op.to.value_or(-1);
    if (from < 0 || from >= to || to > c.limit())
        return fail(Sprintf("rango inválido (la secuencia dura %.2f s)", c.seqLen));
    return {};
}

}  // namespace

Result<void> addClip(OpCall& c) {
    Clip clip = TRY(makeClip(c.store, c.ctx, c.p, c.op));
    size_t n = c.p.clips.size();
    // A missing, negative or too large index appends the clip.
    size_t at = c.op.at && *c.op.at >= 0 && size_t(*c.op.at) <= n ? size_t(*c.op.at) : n;
    c.p.clips.insert(c.p.clips.begin() + long(at), std::move(clip));
    return {};
}

Result<void> insertClipAt(OpCall& c) {
    Clip clip = TRY(makeClip(c.store, c.ctx, c.p, c.op));
    double t = c.op.t.value_or(c.seqLen);
    if (t < 0 || t > c.limit()) return fail(Sprintf("t fuera de la secuencia (0–%.2f)", c.seqLen));
    double len = clip.Dur();
    // makeClip and the check of t come before the split, so a bad source or time leaves the
    // sequence uncut.
    size_t at = splitAt(c.p, t);
    c.p.clips.insert(c.p.clips.begin() + long(at), std::move(clip));
    shiftAfter(c.p, t, len);
    return {};
}

Result<void> removeClip(OpCall& c) {
    int i = findClip(c.p, c.op.id);
    if (i < 0) return fail("clip no encontrado");
    // Start and length have to be read before the erase, which takes the clip out of both.
    double start = clipStart(c.p, size_t(i));
    double len = c.p.clips[size_t(i)].Dur();
    c.p.clips.erase(c.p.clips.begin() + i);
    shiftTimed(c.p, start, start + len);
    return {};
}

Result<void> moveClip(OpCall& c) {
    int i = findClip(c.p, c.op.id);
    size_t n = c.p.clips.size();
    if (i < 0 || !c.op.at || *c.op.at < 0 || size_t(*c.op.at) >= n) return fail("clip o posición inválidos");
    Clip clip = std::move(c.p.clips[size_t(i)]);
    c.p.clips.erase(c.p.clips.begin() + i);
    // The index counts in the list without the clip: moving A to 1 in A B C gives B A C.
    c.p.clips.insert(c.p.clips.begin() + long(*c.op.at), std::move(clip));
    return {};
}

Result<void> trimClip(OpCall& c) {
    int i = findClip(c.p, c.op.id);
    if (i < 0) return fail("clip no encontrado");
    Clip before = c.p.clips[size_t(i)];
    Clip after = before;
    double in = c.op.in.value_or(before.in), out = c.op.out.value_or(before.out);
    if (isStill(before)) {
        // For a still the difference alone matters: in 1 and out 4 are stored as 0–3, with 0.1 s
        // as the floor.
        after.out = roundMs(std::max(0.1, out - in));
        after.in = 0;
    } else {
        SrcInfo s = TRY(srcInfo(c.store, c.ctx, before.src));
        double dur = s.info.duration;
        if (in < 0 || out > dur + 0.05 || out - in < 0.1)
            return fail(Sprintf("recorte inválido; el archivo dura %.2f s", dur));
        after.in = roundMs(in);
        after.out = roundMs(std::min(out, dur));
    }
    c.p.clips[size_t(i)] = after;
    // The start depends on the clips before this one, so it is the same before and after the trim.
    if (c.op.correr && *c.op.correr) correrPorRecorte(c.p, clipStart(c.p, size_t(i)), before, after);
    return {};
}

Result<void> splitOp(OpCall& c) {
    // Both ends are excluded. A time within 1 ms of an existing cut passes but changes nothing.
    if (!c.op.t || !(*c.op.t > 0 && *c.op.t < c.seqLen))
        return fail(Sprintf("t debe estar dentro de la secuencia (0–%.2f)", c.seqLen));
    splitAt(c.p, *c.op.t);
    return {};
}

Result<void> cutRange(OpCall& c) {
    double from = 0, to = 0;
    TRY(rangeOf(c, from, to));
    size_t i = splitAt(c.p, from);
    // The order matters, since the first split can add a clip and push later indexes up. For one
    // clip of 10 s and the range 3–5, i is 1 and j is 2, so the middle piece goes.
    size_t j = splitAt(c.p, to);
    c.p.clips.erase(c.p.clips.begin() + long(i), c.p.clips.begin() + long(j));
    shiftTimed(c.p, from, to);
    return {};
}

Result<void> replaceRange(OpCall& c) {
    double from = 0, to = 0;
    TRY(rangeOf(c, from, to));
    Op made = c.op;
    made.in = c.op.in.value_or(0);
    // The out and duration sent by the caller are overridden by the length of the range: for 4–7
    // with in 2 a video gives 2–5, and an image lasts 3 s.
    made.out = *made.in + (to - from);
    made.duration = to - from;
    Clip clip = TRY(makeClip(c.store, c.ctx, c.p, made));
    // makeClip may have pulled out back to the media's end, so the new clip can come up short. It
    // is refused here, before the range is cut out.
    if (clip.Dur() < (to - from) - 0.05)
        return fail(Sprintf("el clip de reemplazo dura %.2f s y el tramo %.2f s", clip.Dur(), to - from));
    size_t i = splitAt(c.p, from);
    size_t j = splitAt(c.p, to);
    c.p.clips.erase(c.p.clips.begin() + long(i), c.p.clips.begin() + long(j));
    c.p.clips.insert(c.p.clips.begin() + long(i), std::move(clip));
    return {};
}

Result<void> setClip(OpCall& c) {
    int found = findClip(c.p, c.op.id);
    if (found < 0) return fail("clip no encontrado");
    size_t i = size_t(found);
    const Op& op = c.op;
    if (op.volume) {
        if (!(*op.volume >= 0 && *op.volume <= 4)) return fail("volumen entre 0 y 4 (1 = original)");
        c.p.clips[i].volume = *op.volume;
    }
    if (op.muted) c.p.clips[i].muted = *op.muted;
    if (op.look) c.p.clips[i].look = TRY(normLook(op.look));
    if (op.zoom) c.p.clips[i].zoom = TRY(normZoom(op.zoom));
    if (op.speed || op.reverse || op.duration || op.rampa) TRY(setClipTiming(c.p, i, op));
    if (op.escena) {
        // Read after the timing change above, so the scene is checked against the clip's new
        // length.
        double len = c.p.clips[i].Dur();
        c.p.clips[i].escena = TRY(normEscena(c.store, op.escena, len));
    }
    if (op.transition) TRY(setTransition(c.p, i, op.transition->type, op.transition->duration));
    return {};
}

Result<void> setTransitionOp(OpCall& c) {
    int i = findClip(c.p, c.op.id);
    // The time is a fallback for when the id finds no clip.
    if (i < 0 && c.op.t) i = cutNear(c.p, *c.op.t);
    if (i < 0) return fail("indica el clip antes del corte (id) o el tiempo del corte (t)");
    std::string kind = c.op.transition ? c.op.transition->type : c.op.type;
    double len = c.op.transition ? c.op.transition->duration : 0;
    // A duration on the operation itself wins over the one inside its transition.
    if (c.op.duration) len = *c.op.duration;
    return setTransition(c.p, size_t(i), kind, len);
}

}  // namespace studio
