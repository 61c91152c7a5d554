#include "render/graph.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "project/escenas.h"
#include "project/looks.h"
#include "project/ritmo.h"
#include "project/transitions.h"
#include "project/velo.h"
#include "project/zoom.h"
#include "render/layers.h"

namespace studio {

std::string graph::filter() const {
    return join(fc, ";");
}

std::string f3(double v) {
    return Sprintf("%.3f", v);
}
std::string f6(double v) {
    return Sprintf("%.6f", v);
}

std::string filterValue(std::string_view v) {
    // First the option level (the value inside key=value:key=value), then
    // the graph level (the filter's arguments inside the graph text).
    std::string opt;
    for (char c : v) {
        if (c == '\\' || c == '\'' || c == ':') opt += '\\';
        opt += c;
    }
    std::string out;
    for (char c : opt) {
        if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') out += '\\';
        out += c;
    }
    return out;
}

std::optional<std::string> hexDigits(std::string_view color) {
    if (!color.empty() && color[0] == '#') color.remove_prefix(1);
    if (color.size() != 6) return std::nullopt;
    for (char c : color) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::string(color);
}

bool knownTransition(std::string_view type) {
    static constexpr std::string_view kinds[] = {"fade",      "fadeblack",  "fadewhite", "wipeleft",
                                                 "slideleft", "circleopen", "zoomin",    "puntos"};
    return std::find(std::begin(kinds), std::end(kinds), type) != std::end(kinds);
}

namespace {

// Milliseconds, halves away from zero.
int64_t msRound(double s) {
    return int64_t(std::llround(s * 1000));
}

struct clipPlan {
    double lead = 0, tail = 0;  // transition halves at the clip's start and end
    double L = 0;               // the clip's length
    double padded = 0;          // lead + L + tail
};

// The transitions after each clip, and the halves they give the clips.
struct transPlan {
    std::vector<std::optional<Transition>> after;
    std::vector<clipPlan> clips;
    bool any = false;
};

Result<transPlan> planTransitions(const Project& p) {
    transPlan t;
    size_t n = p.clips.size();
    t.after.resize(n);
    t.clips.resize(n);
    for (size_t i = 0; i + 1 < n; i++) {
        auto tr = transAt(p, int(i));
        if (!tr) continue;
        // The project file may have been written by hand: the type goes into
        // the filter text, so only the kinds this builder draws pass.
        if (!knownTransition(tr->type)) {
            return fail(Sprintf("la transición después del clip %d es de un tipo desconocido: %q", i + 1, tr->type));
        }
        t.after[i] = tr;
        t.clips[i].tail = tr->duration / 2;
        t.clips[i + 1].lead = tr->duration / 2;
        t.any = true;
    }
    for (size_t i = 0; i < n; i++) {
        auto& c = t.clips[i];
        c.L = p.clips[i].Dur();
        c.padded = c.lead + c.L + c.tail;
    }
    return t;
}

constexpr const char* kFitBlack =
    "scale=%d:%d:force_original_aspect_ratio=decrease,pad=%d:%d:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1";

// The video chain and the sound chain of clip i.
Result<void> clipChains(graphBuild& b, const transPlan& t, size_t i) {
    const Clip& c = b.p.clips[i];
    const clipPlan& cp = t.clips[i];
    auto abs = b.env.ws.Abs(c.src);
    if (!abs || !fileExists(*abs)) return fail(Sprintf("falta el archivo del clip %d: %s", i + 1, c.src));
    const std::string& path = *abs;

    double s = (c.speed <= 0 || c.hold) ? 1 : c.speed;
    int ww = c.zoom ? 2 * b.W : b.W;
    int wh = c.zoom ? 2 * b.H : b.H;
    bool ramp = c.rampa && !c.hold && !c.reverse;
    std::string fit = Sprintf(kFitBlack, ww, wh, ww, wh);

    std::string chain;
    bool sound = false;
    double startFill = 0;
    int k = 0;
    if (KindOf(c.src) == "image") {
        k = b.in.add({"-loop", "1", "-framerate", Sprintf("%d", b.r), "-t", f3(cp.padded), "-i", path});
        chain = Sprintf("[%d:v]%s,fps=%d,format=yuv420p", k, fit, b.r);
    } else if (c.hold) {
        k = b.in.add({"-ss", f3(c.holdAt), "-t", "0.500", "-i", path});
        chain = Sprintf(
            "[%d:v]trim=end_frame=1,setpts=PTS-STARTPTS,%s,format=yuv420p,tpad=stop_mode=clone:"
            "stop_duration=%s,fps=%d",
            k, fit, f3(cp.padded + 0.1), b.r);
    } else {
        MediaInfo info = TRY(b.env.info(b.ctx, path));
        double leadS = cp.lead * s, tailS = cp.tail * s;
        double start = c.in - leadS, end = c.out + tailS;
        if (c.reverse) {
            // The tail of a reversed clip plays the source before its in point.
            start = c.in - tailS;
            end = c.out + leadS;
        } else if (ramp) {
            start = c.in;
            end = c.out;
        }
        double mediaEnd = info.duration > 0 ? info.duration : c.out;
        double winStart = std::max(0.0, start);
        double winStop = std::min(mediaEnd, end);
        double winLen = std::max(0.04, winStop - winStart);
        double missBefore = std::max(0.0, -start) / s;
        double missAfter = std::max(0.0, end - mediaEnd) / s;
        startFill = missBefore;
        double endFill = missAfter;
        if (c.reverse) std::swap(startFill, endFill);
        if (ramp) {
            startFill = cp.lead;
            endFill = cp.tail;
        }
        sound = !ramp && info.hasAudio;

        k = b.in.add({"-ss", f3(winStart), "-t", f3(winLen), "-i", path});
        chain = Sprintf("[%d:v]%s,format=yuv420p", k, fit);
        if (c.reverse) chain += ",reverse";
        if (ramp) {
            double span = c.out - c.in;
            double de = c.rampa->de, delta = c.rampa->a - c.rampa->de;
            if (c.rampa->desenfoque || c.rampa->mezcla) {
                std::string v = Sprintf("(%s+%s*t/%s)", f6(de), f6(delta), f6(span));
                chain += Sprintf(
                    ",setpts=PTS-STARTPTS,tmix=frames=2:enable='gte(%s\\,1.8)',tmix=frames=2:enable='gte(%s\\,3)'", v,
                    v);
            }
            if (std::fabs(delta) < 1e-9) {
                // Equal ends (only in a file written by hand): a plain speed.
                chain += Sprintf(",setpts=(PTS-STARTPTS)/%s", f3(de));
            } else {
                chain += Sprintf(",setpts='(%s)*log(1+(%s)*(PTS-STARTPTS)*TB/%s)/TB'", f6(span / delta), f6(delta),
                                 f6(span * de));
            }
        } else if (s != 1) {
            chain += Sprintf(",setpts=(PTS-STARTPTS)/%s", f3(s));
        } else {
            chain += ",setpts=PTS-STARTPTS";
        }
        chain += Sprintf(",fps=%d", b.r);
        if (ramp && c.rampa->desenfoque) chain += "," + rampaBorrosa(wh);
        if (startFill > 0.001 || endFill > 0.001) {
            chain += Sprintf(",tpad=start_mode=clone:start_duration=%s:stop_mode=clone:stop_duration=%s", f3(startFill),
                             f3(endFill + 0.1));
        }
    }

    std::string label = c.escena ? Sprintf("v%dsin", i) : Sprintf("v%d", i);
    std::string zoom = zoomChain(c.zoom, b.W, b.H, b.r, cp.L, cp.lead);
    std::string look = lookChain(c.look);
    b.fc.push_back(Sprintf("%s,format=yuv420p,trim=duration=%s,setpts=PTS-STARTPTS%s%s,format=yuv420p,settb=1/%d[%s]",
                           chain, f3(cp.padded), zoom, look, b.r, label));

    // A clip volume of exactly 0 is silence, like a muted clip.
    bool trackMuted = b.clipsTrack && b.clipsTrack->muted;
    if (!sound || c.muted || trackMuted || c.volume == 0) {
        b.fc.push_back(
            Sprintf("anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:%s,aformat=sample_fmts=fltp:"
                    "channel_layouts=stereo[a%d]",
                    f3(cp.padded), i));
    } else {
        double v = c.volume * (b.clipsTrack ? b.clipsTrack->volume : 1);
        std::string a = Sprintf("[%d:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo", k);
        if (c.reverse) a += ",areverse";
        a += atempoChain(s);
        a += ",volume=" + f3(v);
        if (startFill > 0.001) {
            int64_t ms = msRound(startFill);
            a += Sprintf(",adelay=%d|%d", ms, ms);
        }
        b.fc.push_back(Sprintf("%s,apad,atrim=0:%s,asetpts=PTS-STARTPTS[a%d]", a, f3(cp.padded), i));
    }

    if (c.escena) {
        auto segs = TRY(
            escenaChain(b.env.ws, b.in, *c.escena, Sprintf("v%dsin", i), Sprintf("v%d", i), b.W, cp.lead, b.H, b.r));
        b.fc.insert(b.fc.end(), segs.begin(), segs.end());
    }
    b.total += cp.L;
    return {};
}

// "[v%d][a%d]" for the clips from, from + 1, ... before end.
std::string clipPairs(size_t from, size_t end) {
    std::string out;
    for (size_t i = from; i < end; i++) out += Sprintf("[v%d][a%d]", i, i);
    return out;
}

}  // namespace

namespace {

Result<void> clipsAndJoins(graphBuild& b) {
    transPlan t = TRY(planTransitions(b.p));
    for (size_t i = 0; i < b.p.clips.size(); i++) TRY(clipChains(b, t, i));

    size_t n = b.p.clips.size();
    if (!t.any) {
        b.fc.push_back(Sprintf("%sconcat=n=%d:v=1:a=1[vc][ac]", clipPairs(0, n), n));
        b.cur = "vc";
        return {};
    }

    // Runs of clips joined by plain cuts; a run ends at a clip with a
    // transition after it, or at the last clip.
    struct run {
        size_t first, last;
        std::string v, a;
        double len = 0;
    };
    std::vector<run> runs;
    for (size_t i = 0; i < n;) {
        run r{i, i, "", "", 0};
        while (!t.after[r.last] && r.last + 1 < n) r.last++;
        for (size_t j = r.first; j <= r.last; j++) r.len += t.clips[j].padded;
        if (r.first == r.last) {
            r.v = Sprintf("v%d", r.first);
            r.a = Sprintf("a%d", r.first);
        } else {
            size_t P = r.first;
            b.fc.push_back(Sprintf("%sconcat=n=%d:v=1:a=1[tv%d_c][ta%d];[tv%d_c]settb=1/%d[tv%d]",
                                   clipPairs(r.first, r.last + 1), r.last - r.first + 1, P, P, P, b.r, P));
            r.v = Sprintf("tv%d", P);
            r.a = Sprintf("ta%d", P);
        }
        runs.push_back(r);
        i = r.last + 1;
    }

    // ffmpeg 5.1's xfade loses the last frame of its first input when that
    // input ends right where the transition does (it stops blending only on
    // a frame past the end) and shows everything after it one frame late.
    // Each run that such a transition follows therefore goes on for a few
    // cloned frames; xfade drops them once the transition is over. (The dot
    // veil cuts its first stream itself.)
    for (size_t k = 0; k + 1 < runs.size(); k++) {
        run& r = runs[k];
        if (t.after[r.last]->type == "puntos") continue;
        b.fc.push_back(Sprintf("[%s]tpad=stop=3:stop_mode=clone[%sx]", r.v, r.v));
        r.v += "x";
    }

    std::string jv = runs[0].v, ja = runs[0].a;
    double D = runs[0].len;
    for (size_t k = 1; k < runs.size(); k++) {
        const run& r = runs[k];
        const Transition& tr = *t.after[runs[k - 1].last];
        double T = tr.duration;
        size_t Q = r.first;
        bool last = k + 1 == runs.size();
        std::string ov = last ? "vc" : Sprintf("vx%d", Q);
        std::string oa = last ? "ac" : Sprintf("ax%d", Q);
        if (tr.type == "puntos") {
            int frames = std::max(2, int(std::lround(b.r * T)));
            std::string folder = b.env.ws.Hidden("cache") + Sprintf("/puntos/%dx%d-%d", b.W, b.H, frames);
            std::string pattern = TRY(veloPuntos(folder, b.W, b.H, frames));
            int f = b.in.add({"-framerate", Sprintf("%d", b.r), "-start_number", "0", "-i", pattern});
            // The veil's own label is "pvl": "pv" belongs to the person cut-outs.
            b.fc.push_back(Sprintf(
                "[%s]trim=end=%s,setpts=PTS-STARTPTS[pa%d];[%s]trim=start=%s,setpts=PTS-STARTPTS[pb%d];[pa%d][pb%d]"
                "concat=n=2:v=1:a=0,settb=1/%d[px%d];[%d:v]format=rgba,tpad=start_duration=%s:color=black@0.0,"
                "setpts=PTS-STARTPTS[pvl%d];[px%d][pvl%d]overlay=0:0:format=auto:eof_action=pass:enable='between(t\\,"
                "%s\\,%s)'[%s]",
                jv, f3(D - T / 2), Q, r.v, f3(T / 2), Q, Q, Q, b.r, Q, f, f3(D - T), Q, Q, Q, f3(D - T), f3(D), ov));
        } else {
            b.fc.push_back(Sprintf("[%s][%s]xfade=transition=%s:duration=%s:offset=%s[%s]", jv, r.v, tr.type, f3(T),
                                   f3(D - T), ov));
        }
        b.fc.push_back(Sprintf("[%s][%s]acrossfade=d=%s:c1=tri:c2=tri[%s]", ja, r.a, f3(T), oa));
        D = D + r.len - T;
        jv = ov;
        ja = oa;
    }
    b.cur = "vc";
    return {};
}

}  // namespace

Result<graph> buildArgs(const Context& ctx, const GraphEnv& env, const Project& p, const std::string& dir) {
    graphBuild b(ctx, env, p, dir);
    if (p.width != 0 && p.height != 0) {
        b.W = int(p.width);
        b.H = int(p.height);
    }
    b.r = p.fps < 1 ? 30 : int(p.fps);
    for (const auto& t : p.tracks) {
        if (t.kind == "audio" && t.role == "clips") {
            b.clipsTrack = &t;
            break;
        }
    }
    TRY(clipsAndJoins(b));
    TRY(overlayStage(b));
    TRY(effectStage(b));
    TRY(layerStage(b));
    TRY(textStage(b));
    TRY(audioStage(b));
    graph g;
    g.in = std::move(b.in.args);
    g.fc = std::move(b.fc);
    g.vout = b.cur;
    g.aout = b.aout;
    g.total = b.total;
    return g;
}

Result<graph> buildGraph(const Context& ctx, const GraphEnv& env, const Project& p, const std::string& dir) {
    return buildArgs(ctx, env, p, dir);
}

}  // namespace studio
