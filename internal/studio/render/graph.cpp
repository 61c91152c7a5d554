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
#include "project/zoom.h"
#include "render/layer_stage.h"
#include "render/velo.h"

namespace studio {

std::string graph::filter() const {
    return join(fc, ";");
}

std::string f3(double v) {
    return Sprintf("%.3f", v);
}
int evenFloor(double v) {
    return int(v) & ~1;
}
std::string window(double a, double z) {
    return Sprintf("between(t\\,%s\\,%s)", f3(a), f3(z));
}
int64_t framePts(double s, int r) {
    return (int64_t(std::llround(s * 1000)) * 1000 * r + 500000) / 1000000;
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
    return transitionEntry(type) != nullptr;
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

// The picture chain of a video clip from its input k up to its fill.
std::string videoClipChain(const graphBuild& b, const Clip& c, int k, const std::string& fit, int wh, bool ramp,
                           double s, double startFill, double endFill) {
    std::string chain = Sprintf("[%d:v]%s,format=yuv420p", k, fit);
    if (c.reverse) chain += ",reverse";
    if (ramp) {
        double span = c.out - c.in;
        double de = c.rampa->de, delta = c.rampa->a - c.rampa->de;
        if (c.rampa->desenfoque || c.rampa->mezcla) {
            std::string v = Sprintf("(%s+%s*t/%s)", f6(de), f6(delta), f6(span));
            chain += Sprintf(
                ",setpts=PTS-STARTPTS,tmix=frames=2:enable='gte(%s\\,1.8)',tmix=frames=2:enable='gte(%s\\,3)'", v, v);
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
    return chain;
}

// Frames of 1/r in the sequence for a time written with three decimals, as
// ffmpeg turns an option's seconds into frames (to the nearest, halves up).
int64_t framesOf(double seconds, int r) {
    int64_t us = msRound(seconds) * 1000;
    return (us * r + 500000) / 1000000;
}
// The seconds of whole frames, written back so that framesOf gives them again.
double secondsOf(int64_t frames, int r) {
    return double(frames) / r;
}

// Runs of clips joined by plain cuts; a run ends at a clip with a
// transition after it, or at the last clip. join holds, for every run but
// the first, the transition into it and where it falls.
struct seqPlan {
    transPlan t;
    struct run {
        size_t first, last;
        double len = 0;
    };
    std::vector<run> runs;
    struct joinAt {
        Transition tr;
        double D = 0;             // length of the sequence joined before it
        int64_t offset = 0;       // frame where the transition starts (D - T)
        int64_t duration = 0;     // its length in frames
    };
    std::vector<joinAt> joins;  // joins[k]: into runs[k]; joins[0] unused
};

Result<seqPlan> planSequence(const Project& p, int r) {
    seqPlan s;
    s.t = TRY(planTransitions(p));
    size_t n = p.clips.size();
    for (size_t i = 0; i < n;) {
        seqPlan::run ru{i, i, 0};
        while (!s.t.after[ru.last] && ru.last + 1 < n) ru.last++;
        for (size_t j = ru.first; j <= ru.last; j++) ru.len += s.t.clips[j].padded;
        s.runs.push_back(ru);
        i = ru.last + 1;
    }
    s.joins.resize(s.runs.size());
    double D = s.runs.empty() ? 0 : s.runs[0].len;
    for (size_t k = 1; k < s.runs.size(); k++) {
        auto& j = s.joins[k];
        j.tr = *s.t.after[s.runs[k - 1].last];
        j.D = D;
        j.offset = framesOf(D - j.tr.duration, r);
        j.duration = framesOf(j.tr.duration, r);
        D = D + s.runs[k].len - j.tr.duration;
    }
    return s;
}

// The video chain and the sound chain of clip i. A picture build leaves
// the sound out unless a cut join needs its length; a sound build leaves
// the picture out unless a cut join needs its length, and then only a
// stand-in of as many frames.
Result<void> clipChains(graphBuild& b, const transPlan& t, size_t i, bool timedJoin) {
    const Clip& c = b.p.clips[i];
    const clipPlan& cp = t.clips[i];
    auto abs = b.env.ws.Abs(c.src);
    if (!abs || !fileExists(*abs)) return fail(Sprintf("falta el archivo del clip %d: %s", i + 1, c.src));
    const std::string& path = *abs;
    bool picture = b.scope.kind != GraphScope::sound;
    bool wantSound = b.scope.kind == GraphScope::whole || (b.scope.kind == GraphScope::sound) || timedJoin;
    bool realSound = b.scope.kind != GraphScope::picture;

    double s = (c.speed <= 0 || c.hold) ? 1 : c.speed;
    int ww = c.zoom ? 2 * b.W : b.W;
    int wh = c.zoom ? 2 * b.H : b.H;
    bool ramp = c.rampa && !c.hold && !c.reverse;
    std::string fit = Sprintf(kFitBlack, ww, wh, ww, wh);
    std::vector<std::string> threads;
    if (b.scope.threads > 0) threads = {"-threads", Sprintf("%d", b.scope.threads)};
    auto input = [&](std::vector<std::string> args) {
        args.insert(args.begin(), threads.begin(), threads.end());
        return b.in.add(args);
    };

    std::string chain;
    bool sound = false;
    double startFill = 0;
    int k = -1;
    std::vector<std::string> window;  // a video clip's input arguments
    if (KindOf(c.src) == "image") {
        if (picture) {
            k = b.in.add({"-loop", "1", "-framerate", Sprintf("%d", b.r), "-t", f3(cp.padded), "-i", path});
            chain = Sprintf("[%d:v]%s,fps=%d,format=yuv420p", k, fit, b.r);
        }
    } else if (c.hold) {
        if (picture) {
            k = input({"-ss", f3(c.holdAt), "-t", "0.500", "-i", path});
            chain = Sprintf(
                "[%d:v]trim=end_frame=1,setpts=PTS-STARTPTS,%s,format=yuv420p,tpad=stop_mode=clone:"
                "stop_duration=%s,fps=%d",
                k, fit, f3(cp.padded + 0.1), b.r);
        }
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
        window = {"-ss", f3(winStart), "-t", f3(winLen), "-i", path};

        if (picture) {
            k = input(window);
            chain = videoClipChain(b, c, k, fit, wh, ramp, s, startFill, endFill);
        }
    }

    std::string label = c.escena && picture ? Sprintf("v%dsin", i) : Sprintf("v%d", i);
    if (picture) {
        std::string zoom = zoomChain(c.zoom, b.W, b.H, b.r, cp.L, cp.lead);
        std::string look = lookChain(c.look);
        b.fc.push_back(
            Sprintf("%s,format=yuv420p,trim=duration=%s,setpts=PTS-STARTPTS%s%s,format=yuv420p,settb=1/%d[%s]", chain,
                    f3(cp.padded), zoom, look, b.r, label));
    } else if (timedJoin) {
        // A cut join ends each clip where the longer of its picture and its
        // sound ends: the sound alone keeps a picture of as many frames.
        b.fc.push_back(Sprintf("nullsrc=s=16x16:r=%d,trim=duration=%s,settb=1/%d[%s]", b.r, f3(cp.padded), b.r, label));
    }

    if (wantSound) {
        // A clip volume of exactly 0 is silence, like a muted clip.
        bool trackMuted = b.clipsTrack && b.clipsTrack->muted;
        if (!realSound || !sound || c.muted || trackMuted || c.volume == 0) {
            b.fc.push_back(
                Sprintf("anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:%s,aformat=sample_fmts=fltp:"
                        "channel_layouts=stereo[a%d]",
                        f3(cp.padded), i));
        } else {
            if (k < 0) k = b.in.add(window);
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
    }

    if (c.escena && picture) {
        auto segs = TRY(
            escenaChain(b.env.ws, b.in, *c.escena, Sprintf("v%dsin", i), Sprintf("v%d", i), b.W, cp.lead, b.H, b.r));
        b.fc.insert(b.fc.end(), segs.begin(), segs.end());
    }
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

// The first clip the build draws of run k: a picture build may start at a
// cut inside its first run.
size_t runStart(const graphBuild& b, const seqPlan& s, size_t k) {
    const auto& ru = s.runs[k];
    if (b.scope.kind != GraphScope::picture || k != b.scope.piece.firstRun) return ru.first;
    return std::clamp(b.scope.piece.firstClip, ru.first, ru.last);
}

// The clips of the build: every clip, or those of an export piece. A cut
// join inside a run needs each clip's picture and sound lengths.
Result<void> clipStage(graphBuild& b, const seqPlan& s, size_t firstRun, size_t lastRun, size_t lastClip) {
    for (size_t k = firstRun; k <= lastRun; k++) {
        const auto& ru = s.runs[k];
        size_t first = runStart(b, s, k), last = std::min(ru.last, lastClip);
        bool cuts = last > first || (s.runs.size() == 1 && b.scope.kind != GraphScope::picture);
        for (size_t i = first; i <= last; i++) TRY(clipChains(b, s.t, i, cuts));
    }
    for (size_t i = 0; i < b.p.clips.size(); i++) b.total += s.t.clips[i].L;
    return {};
}

// The blends of a picture build joined the cheap way: xfade takes only
// planar 4:4:4 frames, so a chain of them would turn every frame of the
// stretch into 4:4:4 and back. Here only the frames a blend draws pass
// through one: each run is cut into the frames it shows alone (as they
// are), and the frames before and after each blend, drawn by an xfade of
// those frames alone; one concat joins the pieces in order. The frames are
// those of the chain: before its offset an xfade passes its first input as
// it is, it blends duration + 2 frames (the last with nothing of the
// first), and from there passes its second input, frame j of the second
// run landing on frame offset + j.
//
// Gives the label of the joined frames, numbered as in the whole sequence,
// or nothing when the stretch has a dot veil or a run too short to show a
// frame of its own between two blends (the chain draws those).
std::optional<std::string> pieceSegments(graphBuild& b, const seqPlan& s, const std::vector<std::string>& runV,
                                         size_t firstRun, size_t lastRun) {
    struct span {
        int64_t at = 0;        // the sequence frame of the run's first frame
        int64_t head = 0;      // its first frames, drawn by the blend into it
        int64_t tail = -1;     // its frame where the blend out of it starts (-1: none in the stretch)
        int uses = 0;
    };
    std::vector<span> sp(s.runs.size());
    for (size_t k = firstRun; k <= lastRun; k++) {
        auto& x = sp[k];
        const auto& ru = s.runs[k];
        size_t from = runStart(b, s, k), to = std::min(ru.last, b.scope.piece.lastClip);
        if (k > 0) {
            if (s.joins[k].tr.type == "puntos") return std::nullopt;
            x.at = s.joins[k].offset;
        }
        if (from > ru.first) x.at = b.scope.piece.startPts;  // a stretch that starts at a cut
        if (k > firstRun) x.head = s.joins[k].duration + 2;
        double drawn = 0;
        for (size_t i = from; i <= to; i++) drawn += s.t.clips[i].padded;
        int64_t len = framesOf(drawn, b.r);
        if (k < lastRun) {
            x.tail = s.joins[k + 1].offset - x.at;
            // The run's own frames, at least two for concat to time them.
            if (x.tail - x.head < 2) return std::nullopt;
        } else if (len - x.head < 2) {
            return std::nullopt;
        }
        x.uses = 1 + (k > firstRun) + (k < lastRun);
    }

    std::vector<std::string> parts;
    for (size_t k = firstRun; k <= lastRun; k++) {
        const auto& x = sp[k];
        std::string R = runV[k];
        size_t Q = s.runs[k].first;
        std::string body = Sprintf("sb%d", Q), head = Sprintf("sh%d", Q), tail = Sprintf("st%d", Q);
        if (x.uses > 1) {
            std::string outs = "[" + body + "]";
            if (k > firstRun) outs += "[" + head + "]";
            if (k < lastRun) outs += "[" + tail + "]";
            b.fc.push_back(Sprintf("[%s]split=%d%s", R, x.uses, outs));
        } else {
            b.fc.push_back(Sprintf("[%s]null[%s]", R, body));
        }
        if (k > firstRun) {
            // The blend into run k: the frames of the run before from the
            // blend's offset on, as the chain pads them, over the first of this run.
            size_t P = s.runs[k - 1].first;
            const auto& j = s.joins[k];
            b.fc.push_back(Sprintf("[%s]trim=end_frame=%d,setpts=PTS-STARTPTS[%sx]", head, x.head, head));
            b.fc.push_back(Sprintf(
                "[st%d]trim=start_frame=%d,setpts=PTS-STARTPTS,tpad=stop=3:stop_mode=clone[st%dx];[st%dx][%sx]xfade="
                "transition=%s:duration=%s:offset=0.000,format=yuv420p[sx%d]",
                P, sp[k - 1].tail, P, P, head, j.tr.type, f3(j.tr.duration), Q));
            parts.push_back(Sprintf("sx%d", Q));
        }
        std::string cut = Sprintf("trim=start_frame=%d", x.head);
        if (k < lastRun) cut += Sprintf(":end_frame=%d", x.tail);
        b.fc.push_back(Sprintf("[%s]%s,setpts=PTS-STARTPTS[%sx]", body, cut, body));
        parts.push_back(body + "x");
    }
    size_t F = s.runs[firstRun].first;
    std::string joined;
    for (const auto& l : parts) joined += "[" + l + "]";
    // Numbered as in the whole sequence again, from the first run's first frame.
    int64_t from = sp[firstRun].at + sp[firstRun].head;
    if (parts.size() == 1) {
        b.fc.push_back(Sprintf("%ssettb=1/%d,setpts=PTS+%d[sj%d]", joined, b.r, from, F));
    } else {
        b.fc.push_back(
            Sprintf("%sconcat=n=%d:v=1:a=0,settb=1/%d,setpts=PTS+%d[sj%d]", joined, parts.size(), b.r, from, F));
    }
    return Sprintf("sj%d", F);
}

// The joined sequence: clips by cuts into runs, runs by transitions.
Result<void> joinStage(graphBuild& b, const seqPlan& s) {
    size_t n = b.p.clips.size();
    bool picture = b.scope.kind != GraphScope::sound;
    bool sound = b.scope.kind != GraphScope::picture;
    if (s.runs.size() <= 1 && b.scope.kind != GraphScope::picture) {
        b.fc.push_back(Sprintf("%sconcat=n=%d:v=1:a=1[vc][ac]", clipPairs(0, n), n));
        if (!picture) b.fc.push_back("[vc]nullsink");
        b.cur = "vc";
        return {};
    }

    size_t firstRun = 0, lastRun = s.runs.size() - 1, lastClip = n - 1;
    if (b.scope.kind == GraphScope::picture) {
        firstRun = b.scope.piece.firstRun;
        lastRun = b.scope.piece.lastRun;
        lastClip = b.scope.piece.lastClip;
    }
    struct runOut {
        std::string v, a;
    };
    std::vector<runOut> outs(s.runs.size());
    for (size_t k = firstRun; k <= lastRun; k++) {
        const auto& ru = s.runs[k];
        size_t last = std::min(ru.last, lastClip);
        size_t P = runStart(b, s, k);
        if (last == P) {
            outs[k] = {Sprintf("v%d", P), Sprintf("a%d", P)};
            continue;
        }
        b.fc.push_back(Sprintf("%sconcat=n=%d:v=1:a=1[tv%d_c][ta%d];[tv%d_c]settb=1/%d[tv%d]", clipPairs(P, last + 1),
                               last - P + 1, P, P, P, b.r, P));
        outs[k] = {Sprintf("tv%d", P), Sprintf("ta%d", P)};
        if (!picture) b.fc.push_back(Sprintf("[tv%d]nullsink", P));
        if (!sound) b.fc.push_back(Sprintf("[ta%d]anullsink", P));
    }

    if (b.scope.kind == GraphScope::picture && b.scope.cheapBlends) {
        std::vector<std::string> runV(outs.size());
        for (size_t k = firstRun; k <= lastRun; k++) runV[k] = outs[k].v;
        if (auto v = pieceSegments(b, s, runV, firstRun, lastRun)) {
            const exportPiece& pc = b.scope.piece;
            std::string end = pc.endPts >= 0 ? Sprintf(":end_pts=%d", pc.endPts) : "";
            b.fc.push_back(Sprintf("[%s]trim=start_pts=%d%s,setpts=PTS+0[vc]", *v, pc.startPts, end));
            b.cur = "vc";
            return {};
        }
    }

    // ffmpeg 5.1's xfade loses the last frame of its first input when that
    // input ends right where the transition does (it stops blending only on
    // a frame past the end) and shows everything after it one frame late.
    // Each run that such a transition follows therefore goes on for a few
    // cloned frames; xfade drops them once the transition is over. (The dot
    // veil cuts its first stream itself.)
    if (picture) {
        for (size_t k = firstRun; k < lastRun; k++) {
            if (s.joins[k + 1].tr.type == "puntos") continue;
            b.fc.push_back(Sprintf("[%s]tpad=stop=3:stop_mode=clone[%sx]", outs[k].v, outs[k].v));
            outs[k].v += "x";
        }
    }

    // Where the joined stream stands against the whole sequence: its first
    // frame is frame `first` of the sequence and its frames are numbered
    // `shift` below the sequence's.
    int64_t first = 0, shift = 0;
    std::string jv = outs[firstRun].v, ja = outs[firstRun].a;
    if (b.scope.kind == GraphScope::picture && runStart(b, s, firstRun) > s.runs[firstRun].first) {
        // A stretch that starts at a cut: its first clip's frames are the
        // sequence's from where the clips before it end.
        first = b.scope.piece.startPts;
        b.fc.push_back(Sprintf("[%s]setpts=PTS+%d[pj]", jv, first));
        jv = "pj";
    } else if (b.scope.kind == GraphScope::picture && firstRun > 0) {
        // The transition into the piece's first run, drawn over a stand-in
        // of the sequence before it: what the whole sequence shows from the
        // end of that transition on, frame for frame, and in the same pixel
        // format the transition leaves.
        const auto& j = s.joins[firstRun];
        first = j.offset;
        b.fc.push_back(Sprintf(
            "color=c=black:s=%dx%d:r=%d:d=%s,format=yuv420p,settb=1/%d,setpts=PTS+%d[pz];[pz][%s]xfade=transition=%s:"
            "duration=%s:offset=0.000[pj]",
            b.W, b.H, b.r, f3(secondsOf(j.duration + 4, b.r)), b.r, first, jv,
            j.tr.type == "puntos" ? "fade" : j.tr.type, f3(j.tr.duration)));
        jv = "pj";
    }
    for (size_t k = firstRun + 1; k <= lastRun; k++) {
        const auto& ru = s.runs[k];
        const auto& j = s.joins[k];
        double T = j.tr.duration, D = j.D;
        size_t Q = ru.first;
        bool last = k + 1 == s.runs.size();
        std::string ov = last ? "vc" : Sprintf("vx%d", Q);
        std::string oa = last ? "ac" : Sprintf("ax%d", Q);
        if (b.scope.kind == GraphScope::picture) ov = Sprintf("vx%d", Q);
        if (picture && j.tr.type == "puntos") {
            int frames = std::max(2, int(std::lround(b.r * T)));
            std::string folder = b.env.ws.Hidden("cache") + Sprintf("/puntos/%dx%d-%d", b.W, b.H, frames);
            std::string pattern = TRY(veloPuntos(folder, b.W, b.H, frames));
            int f = b.in.add({"-framerate", Sprintf("%d", b.r), "-start_number", "0", "-i", pattern});
            // Times against the joined stream's own start.
            std::string cutAt = first == 0 ? f3(D - T / 2) : f3(secondsOf(framesOf(D - T / 2, b.r) - shift, b.r));
            std::string veilAt = first == 0 ? f3(D - T) : f3(secondsOf(framesOf(D - T, b.r) - first, b.r));
            double base = secondsOf(first, b.r);
            std::string from = first == 0 ? f3(D - T) : f6(D - T - base), to = first == 0 ? f3(D) : f6(D - base);
            // The veil's own label is "pvl": "pv" belongs to the person cut-outs.
            b.fc.push_back(Sprintf(
                "[%s]trim=end=%s,setpts=PTS-STARTPTS[pa%d];[%s]trim=start=%s,setpts=PTS-STARTPTS[pb%d];[pa%d][pb%d]"
                "concat=n=2:v=1:a=0,settb=1/%d[px%d];[%d:v]format=rgba,tpad=start_duration=%s:color=black@0.0,"
                "setpts=PTS-STARTPTS[pvl%d];[px%d][pvl%d]overlay=0:0:format=auto:eof_action=pass:enable='between(t\\,"
                "%s\\,%s)'[%s]",
                jv, cutAt, Q, outs[k].v, f3(T / 2), Q, Q, Q, b.r, Q, f, veilAt, Q, Q, Q, from, to, ov));
            shift = first;
        } else if (picture) {
            std::string offset = first == 0 ? f3(D - T) : f3(secondsOf(j.offset - first, b.r));
            b.fc.push_back(Sprintf("[%s][%s]xfade=transition=%s:duration=%s:offset=%s[%s]", jv, outs[k].v, j.tr.type,
                                   f3(T), offset, ov));
        }
        if (sound) b.fc.push_back(Sprintf("[%s][%s]acrossfade=d=%s:c1=tri:c2=tri[%s]", ja, outs[k].a, f3(T), oa));
        jv = ov;
        ja = oa;
    }
    if (b.scope.kind == GraphScope::picture) {
        // The piece's frames, numbered as in the whole sequence again, so
        // that every later stage times them as it does there.
        const exportPiece& pc = b.scope.piece;
        std::string end = pc.endPts >= 0 ? Sprintf(":end_pts=%d", pc.endPts - shift) : "";
        b.fc.push_back(
            Sprintf("[%s]trim=start_pts=%d%s,setpts=PTS+%d[vc]", jv, pc.startPts - shift, end, shift));
    }
    b.cur = picture ? "vc" : "";
    return {};
}

}  // namespace

std::vector<exportPiece> exportPieces(const Project& p, size_t clipsPerPiece) {
    int r = int(p.frameRate());
    auto plan = planSequence(p, r);
    std::vector<exportPiece> out;
    if (!plan || plan->runs.empty()) return out;
    const seqPlan& s = *plan;
    double total = 0;
    for (const auto& c : s.t.clips) total += c.L;
    // As many frames as "-t" with the length keeps: to the nearest.
    int64_t totalFrames = framesOf(total, r);

    // A piece may begin with any run that a blend (not the dot veil) leads
    // into, a few frames after that blend, when the run goes on past that
    // point before the next transition starts.
    exportPiece cur{0, 0, 0, 0, 0, -1};
    std::vector<bool> atCut;  // per piece: it ends at a cut, reading nothing after it
    size_t clips = 0;
    for (size_t k = 0; k < s.runs.size(); k++) {
        const auto& ru = s.runs[k];
        int64_t runAt = k > 0 ? s.joins[k].offset : 0;
        int64_t until = k + 1 < s.runs.size() ? s.joins[k + 1].offset - 2 : totalFrames - 2;
        if (k > 0 && clips >= clipsPerPiece && s.joins[k].tr.type != "puntos") {
            int64_t from = s.joins[k].offset + s.joins[k].duration + 2;
            if (from < until && from > cur.startPts) {
                cur.lastRun = k;
                cur.lastClip = ru.first;
                cur.endPts = from;
                out.push_back(cur);
                atCut.push_back(false);
                cur = exportPiece{k, k, ru.first, 0, from, -1};
                clips = 0;
            }
        }
        cur.lastRun = k;
        // A piece may also end at a cut inside a run, where every clip of
        // the run before it lasts whole frames: there the concat of the
        // whole graph starts the next clip on the frame grid, at the sum
        // of their frames. Not inside a blend into or out of the run. A
        // sequence of nothing but cuts is one concat whose frames keep its
        // own times, off the grid after a clip that does not last whole
        // frames (where a text or an effect starts or ends may then fall a
        // frame apart): there every clip must last whole frames.
        int64_t at = runAt;
        bool onGrid = true;
        if (s.runs.size() == 1) {
            for (const auto& c : s.t.clips) {
                double frames = c.padded * r;
                onGrid = onGrid && std::fabs(frames - std::round(frames)) < 1e-6;
            }
        }
        for (size_t i = ru.first; i <= ru.last; i++) {
            if (i > ru.first && onGrid && clips >= clipsPerPiece && at > cur.startPts + 2 && at < until &&
                (k == 0 || at > s.joins[k].offset + s.joins[k].duration + 2)) {
                cur.lastClip = i - 1;
                cur.endPts = at;
                out.push_back(cur);
                atCut.push_back(true);
                cur = exportPiece{k, k, i, 0, at, -1};
                clips = 0;
            }
            double frames = s.t.clips[i].padded * r;
            onGrid = onGrid && std::fabs(frames - std::round(frames)) < 1e-6;
            at += std::llround(frames);
            clips++;
        }
        cur.lastClip = ru.last;
    }
    cur.endPts = totalFrames;
    out.push_back(cur);
    atCut.push_back(false);
    // The last clip a piece reads: the first clips of its last run, as far
    // as the piece goes.
    for (size_t n = 0; n + 1 < out.size(); n++) {
        auto& pc = out[n];
        if (atCut[n]) continue;
        const auto& ru = s.runs[pc.lastRun];
        double at = secondsOf(s.joins[pc.lastRun].offset, r);
        double need = secondsOf(pc.endPts, r) + 0.2;
        size_t i = ru.first;
        for (double clipEnd = at + s.t.clips[i].padded; clipEnd < need && i < ru.last; clipEnd += s.t.clips[i].padded)
            i++;
        pc.lastClip = i;
    }
    return out;
}

Result<graph> buildArgs(const Context& ctx, const GraphEnv& env, const Project& p, const std::string& dir,
                        const GraphScope& scope) {
    graphBuild b(ctx, env, p, dir);
    b.scope = scope;
    b.W = int(p.frameWidth());
    b.H = int(p.frameHeight());
    b.r = int(p.frameRate());
    for (const auto& t : p.tracks) {
        if (t.kind == "audio" && t.role == "clips") {
            b.clipsTrack = &t;
            break;
        }
    }
    seqPlan s = TRY(planSequence(p, b.r));
    size_t firstRun = 0, lastRun = s.runs.empty() ? 0 : s.runs.size() - 1, lastClip = p.clips.size();
    if (scope.kind == GraphScope::picture) {
        firstRun = scope.piece.firstRun;
        lastRun = scope.piece.lastRun;
        lastClip = scope.piece.lastClip;
    }
    if (!s.runs.empty()) TRY(clipStage(b, s, firstRun, lastRun, lastClip));
    TRY(joinStage(b, s));
    TRY(overlayStage(b));
    if (scope.kind != GraphScope::sound) TRY(effectStage(b));
    TRY(layerStage(b));
    if (scope.kind != GraphScope::sound) TRY(textStage(b));
    if (scope.kind != GraphScope::picture) TRY(audioStage(b));
    if (scope.kind == GraphScope::picture) {
        b.fc.push_back(Sprintf("[%s]setpts=PTS-STARTPTS[vpz]", b.cur));
        b.cur = "vpz";
    }
    graph g;
    g.in = std::move(b.in.args);
    g.fc = std::move(b.fc);
    g.vout = b.cur;
    g.aout = b.aout;
    g.total = b.total;
    return g;
}

}  // namespace studio
