// Single pictures of a project drawn with the export's own graph, so that a
// preview frame looks exactly like the exported video at that moment.
//
// Still builds a tiny project of about two frames that starts at the wanted
// moment (the two clips around a transition when the moment lies inside
// one) and keeps its first frame. The base frames draw the project without
// animated layers, texts or sound. No lock is taken: every call works on
// private copies in a folder of its own.
#include <algorithm>
#include <cmath>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/workspace.h"
#include "project/ritmo.h"
#include "project/transitions.h"
#include "project/zoom.h"
#include "render/renderer.h"
#include "render/workfolder.h"

namespace studio {

namespace {

// Trims one side of a transition pair to keep seconds next to the cut.
void trimSide(Clip& c, double keep, bool beforeCut) {
    // Both sides lose their transition here; parDeTransicion then sets it again on the first clip
    // alone.
    c.trans.reset();
    if (c.rampa || c.escena || c.zoom) return;  // their timing needs the whole clip
    if (KindOf(c.src) == "image" || c.hold) {
        // A picture or held frame has no running source, so the span simply becomes the time to
        // show: keep = 1 gives 0 to 1.
        c.in = 0;
        c.out = roundMs(keep);
        return;
    }
    if (c.Dur() <= keep) return;
    double s = c.speed <= 0 ? 1 : c.speed;
    // The end that touches the cut: a reversed clip plays its source start last.
    if (beforeCut != c.reverse) {
        // Source seconds are speed times shown seconds. A forward clip with in 0, out 10 and speed
        // 2, kept for 1 s before the cut, gets in = 8, so the 2 source seconds next to the cut
        // remain.
        c.in = c.out - s * keep;
    } else {
        c.out = c.in + s * keep;
    }
}

}  // namespace

// Finds the transition covering moment x of clip i, which starts at c in the project. The result
// holds the two clips cut short and u, the same moment counted from the start of the pair. When i
// is out of range or x lies in neither window, found is not set and Still draws the single clip.
transitionPair parDeTransicion(const Project& p, int i, double x, double c) {
    transitionPair r;
    if (i < 0 || size_t(i) >= p.clips.size()) return r;
    double g = c + p.clips[size_t(i)].Dur();
    int first = -1;
    double cut = 0;
    std::optional<Transition> tr;
    // A transition reaches half its duration to either side of the cut. For a clip from 4 to 10
    // with a 1 s transition after it, x = 9.8 is past the 9.5 limit and matches here; the
    // transition at the clip's start is tried second.
    if (auto after = transAt(p, i); after && x >= g - after->duration / 2) {
        first = i;
        cut = g;
        tr = after;
    } else if (auto before = transAt(p, i - 1); before && x < c + before->duration / 2) {
        first = i - 1;
        cut = c;
        tr = before;
    } else {
        return r;
    }
    double keep = std::max(tr->duration, 1.0);
    Clip a = p.clips[size_t(first)], b = p.clips[size_t(first) + 1];
    trimSide(a, keep, true);
    trimSide(b, keep, false);
    a.trans = tr;
    // Taken from the length of a after trimming, because trimSide may have left the clip whole.
    // With x = 9.8, the cut at 10 and a trimmed to 1 s, u is 0.8.
    r.u = x - cut + a.Dur();
    r.clips = {std::move(a), std::move(b)};
    r.found = true;
    return r;
}

// Warnings come back beside the result whether the run works or fails. An animated layer that
// cannot be shown is left out with a warning; a failed build or run is the error.
std::pair<std::vector<std::string>, Result<void>> Renderer::Still(const Context& ctx, const Project& p,
                                                                  const std::string& out, int width, double t) {
    std::vector<std::string> warnings;
    if (p.clips.empty()) return {warnings, fail(kSinClips)};
    if (auto r = checkFF(); !r) return {warnings, r};

    t = std::clamp(t, 0.0, std::max(0.0, p.seqLength() - 0.01));
    int fps = int(p.frameRate());
    double m = 2.0 / fps;

    auto [idx, start] = p.ClipAt(t);
    const Clip& src = p.clips[size_t(idx)];
    double len = src.Dur();
    double offset = t - start;
    // Two frames have to fit before the clip ends, so an offset inside the last two moves back to
    // len - m. Scene and zoom below still use the unclamped offset.
    double clamped = std::clamp(offset, 0.0, std::max(0.0, len - m));

    Clip one = src;
    double o = srcAt(src, clamped);
    // A reversed clip is drawn forwards here, so its window ends at the source time instead of
    // starting there.
    if (src.reverse) o = std::max(0.0, o - m);
    one.in = o;
    one.out = o + m;
    // The source time is settled in o, so the fields that alter timing are cleared; left in place
    // they would act a second time on the two-frame clip.
    one.speed = 0;
    one.reverse = false;
    one.rampa.reset();
    one.hold = false;
    one.holdAt = 0;
    one.trans.reset();
    one.escena.reset();
    if (src.escena) {
        double hasta = src.escena->hasta > 0 ? src.escena->hasta : len;
        // The scene is kept only if it is running at this offset, and quieto holds the seconds
        // since it began. With desde 2, no hasta, a 6 s clip and offset 3.5, quieto is 1.5.
        if (src.escena->desde <= offset && offset < hasta) {
            one.escena = src.escena;
            one.escena->quieto = offset - src.escena->desde;
        }
    }
    if (src.zoom) {
        // The zoom is worked out over the full clip and then frozen with equal ends; spread over
        // two frames, the original would run its whole move at once.
        ZoomValor z = zoomEn(*src.zoom, offset, len);
        Zoom frozen;
        frozen.from = frozen.to = z.z;
        frozen.x = z.x;
        frozen.y = z.y;
        frozen.ease = "lineal";
        one.zoom = frozen;
    }
    if (KindOf(src.src) == "image") {
        one.in = 0;
        one.out = m;
    }

    Project w = p;
    w.clips = {one};
    w.audio.clear();
    w.texts.clear();
    w.effects.clear();
    w.layers.clear();
    w.overlays.clear();

    double c = 0;
    if (auto pair = parDeTransicion(p, idx, t, start); pair.found) {
        w.clips = std::move(pair.clips);
        // Rounds down to the frame grid. The small addition stops a product such as 23.9999999
        // from falling to frame 23 when frame 24 is meant.
        c = std::floor(pair.u * fps + 0.000001) / fps;
    }

    for (const auto& ov : p.overlays) {
        if (!(ov.start <= t && t < ov.start + (ov.out - ov.in))) continue;
        Overlay k = ov;
        k.start = c;
        if (KindOf(ov.src) == "image") {
            k.in = 0;
            k.out = m;
        } else {
            // Moves the overlay's source window to what it shows at t, but early enough for two
            // frames to fit before its out point.
            k.in = std::min(t - ov.start + ov.in, std::max(ov.in, ov.out - m));
            k.out = k.in + m;
        }
        w.overlays.push_back(std::move(k));
    }
    for (const auto& tx : p.texts) {
        if (!(tx.start <= t && t <= tx.end)) continue;
        TextItem k = tx;
        // Word times count from the start of the text. The shift makes the word spoken at t fall
        // on c: for a text starting at 5, t = 6.2 and c = 0, all words move by -1.2.
        double shift = c - (t - tx.start);
        k.start = 0;
        k.end = c + 10;
        for (auto& word : k.words) {
            word.s += shift;
            word.e += shift;
        }
        w.texts.push_back(std::move(k));
    }
    for (const auto& e : p.effects) {
        if (!(e.start <= t && t <= e.end)) continue;
        Effect k = e;
        k.start = 0;
        k.end = c + 10;
        w.effects.push_back(std::move(k));
    }
    for (const auto& l : p.layers) {
        if (!(l.start <= t && t <= l.end)) continue;
        auto tr = std::find_if(p.tracks.begin(), p.tracks.end(), [&](const Track& k) { return k.id == l.track; });
        // A layer whose track id is not found is still drawn; only a track marked hidden drops it.
        if (tr != p.tracks.end() && tr->hidden) continue;
        if (!hooks.stillLayer) {
            warnings.push_back(
                Sprintf("la animación «%s» (%s) no aparece: sus fotogramas aún no están listos", l.name, l.id));
            continue;
        }
        auto shown = hooks.stillLayer(p, l, t);
        if (auto* why = std::get_if<std::string>(&shown)) {
            warnings.push_back(*why);
            continue;
        }
        w.layers.push_back(std::get<Layer>(std::move(shown)));
    }

    auto dir = workFolder("still-" + randHex(4));
    if (!dir) return {warnings, fail(dir.error())};
    workFolderGuard work(*dir);
    if (auto r = writeRenderFont(work.path); !r) return {warnings, r};
    auto g = studio::buildArgs(ctx, env(), w, work.path);
    if (!g) return {warnings, fail(g.error())};

    std::vector<std::string> fc = g->fc;
    // ffmpeg rejects a graph with a labelled output that nothing uses, so the sound is sent to a
    // sink.
    fc.push_back(Sprintf("[%s]anullsink", g->aout));
    std::string v = g->vout;
    if (c > 0) {
        // The pair begins before the wanted moment, so the part before c is cut off and the first
        // frame left is the one saved.
        fc.push_back(Sprintf("[%s]trim=start=%s,setpts=PTS-STARTPTS[ven]", v, Sprintf("%.3f", c)));
        v = "ven";
    }
    if (width > 0) {
        fc.push_back(Sprintf("[%s]scale=%d:-2[vs]", v, width));
        v = "vs";
    }

    std::string target = resolvePath(out).value_or(out);
    if (auto r = mkdirAll(pathDir(target), 0755); !r) return {warnings, r};

    std::vector<std::string> args = g->in;
    args.insert(args.end(), {"-filter_complex", join(fc, ";"), "-map", "[" + v + "]", "-frames:v", "1", "-update", "1",
                             "-q:v", "3", target});
    return {warnings, app_.ff().RunProgressEspera(ctx, work.path, {}, 0, args, 0)};
}

// On success the caller owns the folder that holds the returned frame and has to remove it. On
// failure the guard removes it.
Result<std::string> Renderer::cuadroBase(const Context& ctx, const Project& p, int width, double t) {
    int64_t W = p.frameWidth(), H = p.frameHeight();
    int want = (width >= 1 && width <= 1920) ? width : 960;
    int ow, oh;
    auto evenSide = [&](int64_t a, int64_t b) {
        // The other side, even: 2 × round(a × want ÷ b ÷ 2), halves away from zero.
        return std::max(2, 2 * int(std::llround(double(a) * want / double(b) / 2)));
    };
    // The wanted size applies to the longer side. A 1080x1920 project at 960 gives 540x960.
    if (W < H) {
        oh = want;
        ow = evenSide(W, H);
    } else {
        ow = want;
        oh = evenSide(H, W);
    }
    int fps = int(p.frameRate());
    double f = 1.0 / fps;
    t = std::clamp(t, 0.0, std::max(0.0, p.seqLength() - f));

    std::string dir = TRY(workFolder("base-" + randHex(4)));
    workFolderGuard keep(dir);
    TRY(cuadrosBase(ctx, p, 1, 1, ow, oh, t, t + f, dir));
    std::string frame = dir + "/src_00000.jpg";
    // A run can end well without writing a picture, so the file itself is checked.
    if (!fileExists(frame)) return fail("no pude sacar ese cuadro");
    keep.release();
    return frame;
}

// Writes up to n pictures, taking one frame in every step, from start to end of the project.
// Overlays and effects stay in the picture.
Result<void> Renderer::cuadrosBase(const Context& ctx, const Project& p, int n, int step, int w, int h, double start,
                                   double end, const std::string& dir) {
    TRY(checkFF());
    Project bare = p;
    bare.layers.clear();
    bare.audio.clear();
    bare.texts.clear();

    workFolderGuard work(TRY(workFolder("persona-" + randHex(4))));
    graph g = TRY(studio::buildArgs(ctx, env(), bare, work.path));
    int fps = int(p.frameRate());
    std::vector<std::string> fc = g.fc;
    fc.push_back(Sprintf("[%s]anullsink", g.aout));
    // One frame is added to the end because trim leaves out the frame at its end time and both
    // times are rounded to milliseconds. For one frame at 2 s and 30 fps the span is 2.000 to
    // 2.067.
    fc.push_back(Sprintf("[%s]trim=start=%s:end=%s,setpts=PTS-STARTPTS,framestep=%d,scale=%d:%d:flags=area[vp]", g.vout,
                         Sprintf("%.3f", start), Sprintf("%.3f", end + 1.0 / fps), step <= 0 ? 1 : step, w, h));
    std::string target = resolvePath(dir).value_or(dir) + "/src_%05d.jpg";
    std::vector<std::string> args = g.in;
    args.insert(args.end(), {"-filter_complex", join(fc, ";"), "-map", "[vp]", "-frames:v", Sprintf("%d", n),
                             "-start_number", "0", "-q:v", "3", target});
    // Seeking to the span takes time before the first frame comes.
    return app_.ff().RunProgressEspera(ctx, work.path, {}, 0, args, double(int64_t(3 * start)));
}

}  // namespace studio
