/*
 * Draws a project's animated layers over the current picture by appending filter chains and inputs
 * to the shared graphBuild, where a drawing step reads b.cur and leaves its own output label
 * there. Layers behind the person come first: the picture is split, blurred and drawn on, and the
 * person is then cut from an untouched copy and put back on top. Front layers follow, with an
 * optional flash beneath and a camera move after. stillLayer freezes a layer at one moment by
 * filling its still fields, and the same stage then draws it from looped single images without
 * time windows.
 */
#include "render/layer_stage.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/filepath.h"
#include "base/gofmt.h"
#include "project/layers.h"
#include "project/tracks.h"

namespace studio {

namespace {

// A minimum, not a fixed count: a stretch set to 2 threads reads its sequences with 4, one set to
// 8 keeps 8.
constexpr int kSequenceThreads = 4;

// The still frame's path doubles as the mark of a frozen layer, so stillLayer must set it for the
// still branches below to be taken.
bool isStill(const Layer& l) {
    return !l.stillFrame.empty();
}

// Whether a build draws the layer: always, unless it draws a stretch that
// the layer does not reach.
bool shown(const graphBuild& b, const Layer& l) {
    if (b.scope.kind != GraphScope::picture) return true;
    const exportPiece& pc = b.scope.piece;
    // The 0.1 s margin keeps layers that touch the stretch's edge: with startPts 300 at 30 fps, a
    // layer ending at 9.95 s is still drawn. A negative endPts means the stretch runs to the
    // project's end.
    double from = double(pc.startPts) / b.r - 0.1;
    double to = pc.endPts >= 0 ? double(pc.endPts) / b.r + 0.1 : b.total;
    return !(l.end < from || l.start > to);
}

// An image2 sequence of one frame per project frame, the first of which
// shows at s seconds, and the filters that place it so on the timeline:
// padded before s with pad (transparent or black). A stretch reads it from
// its own first frame on, numbered as in the whole sequence.
struct sequence {
    std::vector<std::string> input;
    std::string place;
};
sequence sequenceAt(const graphBuild& b, const std::string& pattern, double s, const std::string& pad) {
    // A stretch decodes its clips with few threads, but a sequence with a
    // few more: a 1080p frame of PNG takes some 20 ms to decode, the most
    // of any stage, and the stretches that hold layers would otherwise
    // finish long after the rest. Each decoding thread holds whole frames.
    std::vector<std::string> threads;
    // These are options of the input that follows, so they must stand before its -i. Left empty,
    // ffmpeg chooses the count.
    if (b.scope.threads > 0) threads = {"-threads", Sprintf("%d", std::max(b.scope.threads, kSequenceThreads))};
    auto input = [&](int64_t first) {
        std::vector<std::string> in = threads;
        in.insert(in.end(), {"-framerate", Sprintf("%d", b.r), "-start_number", Sprintf("%d", first), "-i", pattern});
        return in;
    };
    if (b.scope.kind != GraphScope::picture)
        return {input(0), Sprintf("tpad=start_duration=%s:color=%s,setpts=PTS-STARTPTS", f3(s), pad)};
    // The layer begins inside the stretch: pad only the distance from the stretch's start, then
    // shift to whole-sequence numbering so that the enable windows still match. At 30 fps with s =
    // 12 and from = 300, at is 360: 2 s of padding, and file 0 lands on 360.
    int64_t at = framePts(s, b.r), from = b.scope.piece.startPts;
    if (at >= from) {
        return {input(0), Sprintf("tpad=start_duration=%s:color=%s,setpts=PTS-STARTPTS+%d", f3(double(at - from) / b.r),
                                  pad, from)};
    }
    // The layer began before the stretch, so the files already shown are skipped rather than
    // padded. With at = 240 and from = 300, reading starts at file 60, which gets timestamp 300.
    return {input(from - at), Sprintf("setpts=PTS-STARTPTS+%d", from)};
}

// A looped image never ends by itself, so this bounds it to the project's length; the 0.1 s
// minimum avoids a zero-length input when the total is 0.
std::string stillLength(const graphBuild& b) {
    return f3(std::max(b.total, 0.1));
}

// The frames of layer n over the current picture; "vl%d" becomes current.
Result<void> layerFrames(graphBuild& b, const Layer& l, int n) {
    std::string out = Sprintf("vl%d", n);
    if (isStill(l)) {
        int k = b.in.add({"-loop", "1", "-t", stillLength(b), "-i", l.stillFrame});
        b.fc.push_back(Sprintf("[%d:v]scale=%d:%d,format=rgba[ly%d];[%s][ly%d]overlay=0:0:format=auto[%s]", k, b.W,
                               b.H, n, b.cur, n, out));
        b.cur = out;
        return {};
    }
    std::optional<LayerStatus> st;
    if (b.env.layers.status) st = b.env.layers.status(b.p, l);
    // A layer without its frames fails the whole build instead of being left out. The message
    // gives the preparation error if there is one, otherwise it asks the user to wait.
    if (!st || !st->ready || !b.env.layers.cache) {
        if (st && !st->error.empty())
            return fail(Sprintf("la animación «%s» falló al prepararse: %s", l.name, st->error));
        return fail(Sprintf("la animación «%s» todavía no tiene sus fotogramas: ábrela en el Editor de Tolvane y espera "
                            "a que termine «Preparando animaciones»",
                            l.name));
    }
    sequence seq = sequenceAt(b, pathJoin(b.env.layers.cache(st->key), "f_%05d.png"), l.start, "black@0.0");
    int k = b.in.add(seq.input);
    // format=rgba precedes the padding so that the transparent colour has an alpha channel to go
    // into. With eof_action=pass, a sequence that runs out before the window closes leaves the
    // picture beneath visible instead of repeating its last frame.
    b.fc.push_back(Sprintf("[%d:v]scale=%d:%d,format=rgba,%s[ly%d];[%s][ly%d]overlay=0:0:format=auto:eof_action=pass:"
                           "enable='%s'[%s]",
                           k, b.W, b.H, seq.place, n, b.cur, n, window(l.start, l.end), out));
    b.cur = out;
    return {};
}

// The mask source of a layer behind the person: its still mask, or the
// pattern of its analysis' masks.
Result<std::string> maskOf(const graphBuild& b, const Layer& l) {
    if (isStill(l)) return l.stillMask;
    std::optional<PersonaStatus> ps;
    if (b.env.layers.persona) ps = b.env.layers.persona(b.p, l);
    if (!ps || !ps->ready || !b.env.layers.personaCache) {
        if (ps && !ps->error.empty())
            return fail(Sprintf("el análisis de la persona para «%s» falló: %s", l.name, ps->error));
        return fail(Sprintf("«%s» va detrás de la persona y la persona todavía no está analizada: abre el Editor de "
                            "Tolvane y espera a que termine «Analizando a la persona»",
                            l.name));
    }
    return pathJoin(b.env.layers.personaCache(ps->key), "m_%05d.png");
}

// The background of behind layer P blurred while the layer shows.
void defocus(graphBuild& b, const Layer& l, int P, double frac) {
    // The fraction is of the frame height: 0.02 of 1080 gives 21 pixels. Tiny fractions still blur
    // by 2.
    int radius = std::max(2, int(b.H * frac));
    std::string out = Sprintf("vdf%d", P);
    if (isStill(l)) {
        b.fc.push_back(Sprintf("[%s]boxblur=%d:2[%s]", b.cur, radius, out));
    } else {
        // Capping each fade at a third of the layer keeps the two from overlapping: a 1.2 s layer
        // fades for 0.4 s at either end, a 3 s one for 0.6 s. The fades act on the blurred copy's
        // alpha, so the sharp picture turns gradually into the blurred one.
        double fd = std::min(0.6, (l.end - l.start) / 3);
        std::string win = window(l.start, l.end);
        b.fc.push_back(Sprintf("[%s]split[dfa%d][dfb%d];[dfb%d]boxblur=%d:2:enable='%s',format=yuva420p,fade=t=in:st=%s:"
                               "d=%s:alpha=1,fade=t=out:st=%s:d=%s:alpha=1[dfc%d];[dfa%d][dfc%d]overlay=0:0:format=auto:"
                               "enable='%s'[%s]",
                               b.cur, P, P, P, radius, win, f3(l.start), f3(fd), f3(l.end - fd), f3(fd), P, P, P, win,
                               out));
    }
    b.cur = out;
}

// The person of behind layer P, cut from its untouched copy, over the layer.
void cutOut(graphBuild& b, const Layer& l, int P, const std::string& mask) {
    std::string out = Sprintf("vpc%d", P);
    std::string m = mascaraPersona(b.W, b.H);
    if (isStill(l)) {
        int k = b.in.add({"-loop", "1", "-t", stillLength(b), "-i", mask});
        b.fc.push_back(Sprintf("[%d:v]%s[pm%d];[vper%d]format=yuva420p[pv%d];[pv%d][pm%d]alphamerge[pc%d];[%s][pc%d]"
                               "overlay=0:0:format=auto[%s]",
                               k, m, P, P, P, P, P, P, b.cur, P, out));
    } else {
        // The padding here is opaque black because the mask's brightness becomes alpha: black
        // means that nothing of the person is drawn before the layer starts.
        sequence seq = sequenceAt(b, mask, l.start, "black");
        int k = b.in.add(seq.input);
        // The trim ends the person's copy one second after the layer, past the overlay's window,
        // so the merge need not run to the project's end.
        b.fc.push_back(Sprintf("[%d:v]%s,%s[pm%d];[vper%d]trim=end=%s,format=yuva420p[pv%d];[pv%d][pm%d]alphamerge[pc%d];"
                               "[%s][pc%d]overlay=0:0:format=auto:eof_action=pass:enable='%s'[%s]",
                               k, m, seq.place, P, P, f3(l.end + 1), P, P, P, P, b.cur, P, window(l.start, l.end),
                               out));
    }
    b.cur = out;
}

// The negative flash of front layer n at its impact moment.
void impact(graphBuild& b, const Layer& l, int n, const ImpactoInfo& im) {
    if (b.scope.kind == GraphScope::picture) {
        // A stretch the flash does not reach reads nothing of it.
        Layer w;
        // A bare layer holding only the flash's times lets shown() apply the same stretch test.
        // Returning here leaves b.cur untouched, so the chain stays joined.
        w.start = im.desde;
        w.end = im.hasta;
        if (!shown(b, w)) return;
    }
    // between() includes both ends, so moving them back 1 ms takes in the frame at desde and
    // leaves out the one at hasta. For 2.0 to 2.1 s at 30 fps, frames 60 to 62 flash and 63 does
    // not. A still needs no window, since stillLayer has already tested the moment.
    std::string win =
        isStill(l) ? "" : Sprintf(":enable='between(t\\,%s\\,%s)'", f3(im.desde - 0.001), f3(im.hasta - 0.001));
    std::string out = Sprintf("vi%d", n);
    if (im.zona && im.zona->size() == 4) {
        const auto& z = *im.zona;
        // The zone holds fractions of the frame: left, top, width, height. Pixels are made even,
        // so 0.333 of 1920 gives 638; a size that comes to 0 becomes 2, and the crop is then cut
        // at the right and bottom edges.
        int x = evenFloor(z[0] * b.W), y = evenFloor(z[1] * b.H);
        int w = evenFloor(z[2] * b.W), h = evenFloor(z[3] * b.H);
        if (w < 1) w = 2;
        if (h < 1) h = 2;
        w = std::min(w, b.W - x);
        h = std::min(h, b.H - y);
        b.fc.push_back(Sprintf("[%s]split[ia%d][ib%d];[ib%d]crop=%d:%d:%d:%d,format=rgb24,negate,format=yuva420p[iv%d];"
                               "[ia%d][iv%d]overlay=%d:%d:format=auto%s[%s]",
                               b.cur, n, n, n, w, h, x, y, n, n, n, x, y, win, out));
    } else {
        // Without a zone the flash takes the person's shape, from the single mask im.cuadro held
        // for the whole flash. If no mask can be named, the flash is skipped without an error.
        if (im.key.empty() || !b.env.layers.personaMascara) return;
        int k = b.in.add({"-loop", "1", "-t", stillLength(b), "-i", b.env.layers.personaMascara(im.key, im.cuadro)});
        b.fc.push_back(Sprintf("[%s]split[ia%d][ib%d];[ib%d]format=rgb24,negate,format=yuva420p[ng%d];[%d:v]%s[im%d];"
                               "[ng%d][im%d]alphamerge[iv%d];[ia%d][iv%d]overlay=0:0:format=auto%s[%s]",
                               b.cur, n, n, n, n, k, mascaraPersona(b.W, b.H), n, n, n, n, n, n, win, out));
    }
    b.cur = out;
}

}  // namespace

// Turns a mask into a firm edge with a slight softness: values up to 80 become 0, 140 becomes
// about 127, and 200 or more becomes 255. The blur grows with the frame, sigma 1.5 at 1080 high
// and never below 1.
std::string mascaraPersona(int W, int H) {
    return Sprintf("format=gray,scale=%d:%d:flags=bicubic,lut=y='clip((val-80)*255/120\\,0\\,255)',gblur=sigma=%s", W, H,
                   f3(std::max(1.0, H / 720.0)));
}

Result<void> layerStage(graphBuild& b) {
    if (b.scope.kind == GraphScope::sound) return {};
    std::vector<Layer> behind, front;
    for (auto& l : byTrack(b.p, b.p.layers, [](const Layer& l) { return l.track; })) {
        if (!shown(b, l)) continue;
        (l.plano == "detras" ? behind : front).push_back(std::move(l));
    }
    int nb = int(behind.size());

    if (nb > 0) {
        // Every mask is settled first: with masks and frames both missing,
        // the person is what the message names.
        std::vector<std::string> masks;
        for (const auto& l : behind) masks.push_back(TRY(maskOf(b, l)));
        std::string copies;
        for (int P = 0; P < nb; P++) copies += Sprintf("[vper%d]", P);
        // A filter label can be read only once, so every behind layer gets its own copy, taken
        // before any blur or drawing. Two layers give split=3 into vbase, vper0 and vper1.
        b.fc.push_back(Sprintf("[%s]split=%d[vbase]%s", b.cur, nb + 1, copies));
        b.cur = "vbase";
        for (int P = 0; P < nb; P++) {
            double frac = b.env.layers.desenfoque ? b.env.layers.desenfoque(behind[P]) : 0;
            if (frac > 0) defocus(b, behind[P], P, frac);
            TRY(layerFrames(b, behind[P], P));
        }
        // A separate loop, because a later layer's blur or frames would otherwise be drawn over a
        // person already put back.
        for (int P = 0; P < nb; P++) cutOut(b, behind[P], P, masks[P]);
    }

    for (int R = 0; R < int(front.size()); R++) {
        const Layer& l = front[R];
        // Numbering continues after the behind layers so that labels such as "vl%d" stay unique in
        // the graph: with two behind, the first front layer is 2.
        int n = nb + R;
        std::optional<ImpactoInfo> im;
        if (isStill(l)) {
            im = l.stillImpacto;
        } else if (b.env.layers.impacto) {
            im = b.env.layers.impacto(b.p, l);
        }
        // The flash goes in before the layer's own frames, so it inverts only what lies beneath
        // them. The camera move comes after both and therefore carries the layer along with the
        // picture.
        if (im) impact(b, l, n, *im);
        TRY(layerFrames(b, l, n));
        std::vector<ZoomPunto> cam = isStill(l) ? l.stillCamara
                                     : b.env.layers.camara ? b.env.layers.camara(b.p, l)
                                                           : std::vector<ZoomPunto>{};
        if (!cam.empty() && b.env.layers.camaraFiltro) {
            std::string out = Sprintf("vcam%d", R);
            b.fc.push_back(b.env.layers.camaraFiltro(b.cur, out, R, cam, b.W, l, b.H, b.r));
            b.cur = out;
        }
    }
    return {};
}

// Gives back a copy of the layer frozen at t seconds of the project, or a message saying why it
// cannot appear; unlike layerFrames, a layer that is not ready is no build failure here.
std::variant<Layer, std::string> stillLayer(const Projects& ps, const LayerEnv& env, const Project& p, const Layer& l,
                                            double t) {
    LayerStatus st = FrameStatus(ps, p, l);
    if (!st.ready) {
        if (!st.error.empty()) return Sprintf("la animación «%s» (%s) no aparece porque falló: %s", l.name, l.id, st.error);
        return Sprintf("la animación «%s» (%s) no aparece: sus fotogramas aún no están listos", l.name, l.id);
    }
    // The frame showing at t, held within the existing ones: 0.5 s into a 30 fps layer is frame
    // 15, and a time past the end takes the last frame. With no frames counted the index is 0.
    int64_t i = std::clamp(int64_t(std::floor((t - l.start) * double(st.fps))), int64_t(0),
                           std::max<int64_t>(0, st.frames - 1));
    Layer k = l;
    if (l.plano == "detras") {
        std::optional<PersonaStatus> per;
        if (env.persona) per = env.persona(p, l);
        if (!per || !per->ready || !env.personaMascara) {
            if (per && !per->error.empty())
                return Sprintf("«%s» (%s) no aparece porque falló el análisis de la persona: %s", l.name, l.id,
                               per->error);
            return Sprintf("«%s» (%s) va detrás de la persona y no aparece: la persona todavía no está analizada", l.name,
                           l.id);
        }
        // The analysis has its own frame count, so the index is limited again: frame 50 with 40
        // masks uses mask 39.
        k.stillMask = env.personaMascara(per->key, std::min(i, std::max<int64_t>(0, per->frames - 1)));
    }
    k.stillFrame = LayerFramePath(ps, st.key, i);
    if (env.impacto) {
        auto im = env.impacto(p, l);
        // The end is excluded, matching the 1 ms shift of the window in impact().
        if (im && im->desde <= t && t < im->hasta) k.stillImpacto = im;
    }
    k.stillT = t - l.start;
    // The whole keyframe list is kept, not just the value at t; stillT carries the moment, counted
    // from the layer's start.
    if (env.camara) k.stillCamara = env.camara(p, l);
    return k;
}

}  // namespace studio
