/*
 * Checks a clip's scene layout before it is stored and turns a stored one into ffmpeg filter text.
 * escenaChain works out the window in frames, splits the picture into an untouched copy and the
 * window's frames, and hands the latter to the builder of the layout's kind. The builders share a
 * contract: they read the label ending in "seg", leave their result in the one ending in "comp"
 * and take span and easing from one Ventana. Extra inputs are named in the graph by the index that
 * adding them returned. The composed window is finally laid back over the untouched copy.
 */
#include "project/escenas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/core.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/png.h"
#include "base/strings.h"
#include "project/items.h"
#include "project/projects.h"
#include "project/tracks.h"

namespace studio {

namespace {

std::string f3(double v) {
    return Sprintf("%.3f", v);
}
// For factors that multiply a pixel size: three decimals could shift an 842-pixel width by almost
// half a pixel.
std::string f6(double v) {
    return Sprintf("%.6f", v);
}

// "#rrggbb" as ffmpeg's "0xrrggbb".
std::string colorFF(std::string_view c) {
    // An empty colour would make substr(1) throw, so callers test for it or put a default in
    // first.
    return "0x" + std::string(c.substr(1));
}

// The folder test comes first, so a path outside the work folder is refused before the disk is
// asked about it.
Result<void> checkFuente(const Workspace& ws, const std::string& src) {
    auto abs = ws.Abs(src);
    if (!abs) return fail(Sprintf("«%s» está fuera de la carpeta de trabajo", src));
    std::string kind = KindOf(src);
    if (kind != "video" && kind != "image") return fail(Sprintf("«%s» no es un video ni una imagen", src));
    if (!fileExists(*abs)) return fail(Sprintf("no encontré «%s»", src));
    return {};
}

// What every kind's segments share.
struct Ventana {
    std::string p;  // the prefix of the inner labels
    std::string E;  // the easing expression
    // The time inside the window as filter text: "t", or "(t+2.000)" when the layout is drawn for
    // a still at 2 s.
    std::string var;
    double S = 0;  // span in seconds
    double g = 0;  // offset into the sources (the still moment)
};

// The picture shrinks to a rounded card over a blurred or plain background. The card is cut out
// once at its final size, fw×fh, and then enlarged by a factor that eases from k down to 1. With w
// = 1080, fw is 842 and k about 1.283, so the card starts at about the full width and rests at
// 842. eval=frame makes ffmpeg work the size out again for each frame, and h=-2 keeps the
// proportions with an even height.
Result<std::vector<std::string>> marco(const Workspace& ws, InputList& in, const Escena& e, const Ventana& v, int w,
                                       int h, int F) {
    const std::string& p = v.p;
    int fw = evenSize(0.78 * w), fh = evenSize(0.78 * h);
    std::string mask = TRY(mascaraMarco(ws, fw, fh));
    // The mask is a single image, so it is looped, 0.2 s past the span, to have a frame for each
    // one of the card.
    int m = in.add({"-loop", "1", "-framerate", Sprintf("%d", F), "-t", f3(v.S + 0.2), "-i", mask});
    std::string bg = !e.color.empty()
                         ? Sprintf("drawbox=x=0:y=0:w=iw:h=ih:color=%s:t=fill", colorFF(e.color))
                         : Sprintf("boxblur=luma_radius=%d:luma_power=2,eq=brightness=-0.1:saturation=0.85",
                                   std::max(4, std::min(w, h) / 30));
    double k = double(w) / double(fw);
    return std::vector<std::string>{Sprintf(
        "[%sseg]split[%s1][%s2];[%s1]%s[%sbg];[%s2]scale=%d:%d,format=yuva420p[%scv];[%d:v]format=gray,"
        "setpts=PTS-STARTPTS[%smk];[%scv][%smk]alphamerge,scale=w='trunc(%d*(%s-(%s)*(%s))/2)*2':h=-2:eval=frame["
        "%scd];[%sbg][%scd]overlay=x='(main_w-overlay_w)/2':y='(main_h-overlay_h)/2'[%scomp]",
        p, p, p, p, bg, p, p, fw, fh, p, m, p, p, p, fw, f6(k), f6(k - 1), v.E, p, p, p, p)};
}

// The video slides by a quarter of the frame while a half-size panel comes in from the opposite
// edge. For "abajo" with h = 1920, the video moves down 480 and the panel goes from y = -960 to 0,
// which leaves the middle half of the video visible below it.
Result<std::vector<std::string>> dividir(const Workspace& ws, InputList& in, const Escena& e, const Ventana& v, int w,
                                         int h, int F) {
    const std::string& p = v.p;
    const std::string& E = v.E;
    std::string lado = e.lado.empty() ? "abajo" : e.lado;
    bool lateral = lado == "izquierda" || lado == "derecha";
    int pw = lateral ? evenSize(0.5 * w) : w;
    int ph = lateral ? h : evenSize(0.5 * h);
    std::string color = colorFF(e.color.empty() ? "#16161a" : e.color);
    std::string panel;
    if (!e.src.empty()) {
        panel = TRY(fuenteEscena(ws, in, e.src, pw, ph, F, v.S, v.g));
    } else {
        panel = Sprintf("color=c=%s:s=%dx%d:r=%d:d=%s,format=yuv420p", color, pw, ph, F, f3(v.S));
    }
    // Offsets of the video (vx, vy) and the panel (px, py). At E = 0 the video is in place and the
    // panel just outside the frame.
    std::string vx = "0", vy = "0", px = "0", py = "0";
    if (lado == "arriba") {
        vy = Sprintf("-%d*(%s)", h / 4, E);
        py = Sprintf("%d-%d*(%s)", h, ph, E);
    } else if (lado == "derecha") {
        vx = Sprintf("%d*(%s)", w / 4, E);
        px = Sprintf("%d*((%s)-1)", pw, E);
    } else if (lado == "izquierda") {
        vx = Sprintf("-%d*(%s)", w / 4, E);
        px = Sprintf("%d-%d*(%s)", w, pw, E);
    } else {
        vy = Sprintf("%d*(%s)", h / 4, E);
        py = Sprintf("%d*((%s)-1)", ph, E);
    }
    return std::vector<std::string>{
        Sprintf("[%sseg]split[%s1][%s2];[%s1]drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[%sbk];%s[%spn];[%sbk][%s2]"
                "overlay=x='%s':y='%s'[%st1];[%st1][%spn]overlay=x='%s':y='%s'[%scomp]",
                p, p, p, p, p, panel, p, p, p, vx, vy, p, p, p, px, py, p)};
}

Result<std::vector<std::string>> cuadricula(const Workspace& ws, InputList& in, const Escena& e, const Ventana& v,
                                            int w, int h, int F) {
    const std::string& p = v.p;
    // Four gaps and three cells span each side: w = 1080 gives a gap of 12 and cells (1080 - 48) /
    // 3 = 344 wide.
    int gap = evenSize(0.012 * w);
    int cw = evenSize(double(w - 4 * gap) / 3.0);
    int ch = evenSize(double(h - 4 * gap) / 3.0);
    // Column and row of the eight outer cells; the middle one (1, 1) is left out because the video
    // itself ends there.
    static const int celdas[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};

    std::vector<std::string> segs;
    segs.push_back(Sprintf("[%sseg]split=3[%s1][%s2][%s3];[%s1]drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[%sc0]", p,
                           p, p, p, p, p));
    std::vector<std::string> cellLabel(8);
    int n = int(e.srcs.size());
    if (n >= 1) {
        // Sources are dealt out in turn. With three, the first fills cells 0, 3 and 6, the second
        // 1, 4 and 7, the third 2 and 5. Each source is opened once and split, since a filter
        // label can be read only once.
        std::vector<std::vector<int>> cellsOf(static_cast<size_t>(n));
        for (int k = 0; k < 8; k++) {
            int entry = k % n;
            cellLabel[size_t(k)] = Sprintf("%st%d_%d", p, entry, int(cellsOf[size_t(entry)].size()));
            cellsOf[size_t(entry)].push_back(k);
        }
        for (int i = 0; i < n; i++) {
            std::string seg = TRY(fuenteEscena(ws, in, e.srcs[size_t(i)], cw, ch, F, v.S, v.g));
            const auto& cells = cellsOf[size_t(i)];
            if (cells.size() > 1) seg += Sprintf(",split=%d", int(cells.size()));
            for (int k : cells) seg += "[" + cellLabel[size_t(k)] + "]";
            segs.push_back(std::move(seg));
        }
        // The third copy of the video is only for a grid without sources; here it must still be
        // consumed, or the graph has a loose output.
        segs.push_back(Sprintf("[%s3]nullsink", p));
    } else {
        segs.push_back(Sprintf("[%s3]scale=%d:%d:force_original_aspect_ratio=increase,crop=%d:%d,setsar=1,split=8%s", p,
                               cw, ch, cw, ch, etiquetas(p + "t", 8)));
        for (int k = 0; k < 8; k++) cellLabel[size_t(k)] = Sprintf("%st%d", p, k);
    }
    // Each overlay reads the result of the one before, from c0 (black) to c8 (all eight cells).
    std::string prev = p + "c0";
    for (int k = 0; k < 8; k++) {
        int x = gap + celdas[k][0] * (gap + cw);
        int y = gap + celdas[k][1] * (gap + ch);
        std::string next = Sprintf("%sc%d", p, k + 1);
        segs.push_back(Sprintf("[%s][%s]overlay=x=%d:y=%d[%s]", prev, cellLabel[size_t(k)], x, y, next));
        prev = next;
    }
    // The video goes on last, over the cells, and shrinks from full width to cw as E reaches 1.
    segs.push_back(
        Sprintf("[%s2]scale=w='trunc(%d*(1-(%s)*(%s))/2)*2':h=-2:eval=frame[%sct];[%s][%sct]overlay=x='("
                "main_w-overlay_w)/2':y='(main_h-overlay_h)/2'[%scomp]",
                p, w, f6(1 - double(cw) / double(w)), v.E, p, prev, p, p));
    return segs;
}

// A dividing line sweeps in from the right, with the "antes" source on its left and the clip on
// its right. The mask is black with a white sheet whose left edge is the line; maskedmerge takes
// the first input where the mask is black and the second where it is white. The merge runs in gbrp
// because in YUV both black and white have middling chroma, which would mix the colours of the two
// pictures.
Result<std::vector<std::string>> antesDespues(const Workspace& ws, InputList& in, const Escena& e, const Ventana& v,
                                              int w, int h, int F) {
    const std::string& p = v.p;
    std::string antes = TRY(fuenteEscena(ws, in, e.src, w, h, F, v.S, v.g));
    // The line's position as a share of the width: it eases from 1 to 0.5 in 0.9 s, then sways by
    // 0.15 either way every 2.6 s, the sway fading in over 0.5 s. Each capital T is replaced by
    // the time expression, so no other capital T may enter this text.
    std::string X = replaceAll(
        "1-0.5*(st(1\\,clip(T/0.9\\,0\\,1));ld(1)*ld(1)*(3-2*ld(1)))+0.15*sin(2*PI*(T-0.9)/2.6)*clip((T-0.9)/"
        "0.5\\,0\\,1)",
        "T", v.var);
    // ls is about half the line's width lw, so that the line is centred on the border between the
    // two pictures.
    int lw = std::max(4, w / 240), ls = std::max(2, w / 480), fs = std::max(18, h / 26);
    int mx = w / 24, my = h / 20;
    std::string S = f3(v.S);
    return std::vector<std::string>{Sprintf(
        "%s,format=gbrp[%san];[%sseg]format=gbrp[%sde];color=c=black:s=%dx%d:r=%d:d=%s[%smb];color=c=white:s=%dx%d:"
        "r=%d:d=%s[%smw];[%smb][%smw]overlay=x='%d*(%s)':y=0,format=gbrp[%smk];[%san][%sde][%smk]maskedmerge,format="
        "yuv420p[%smm];color=c=white:s=%dx%d:r=%d:d=%s[%sln];[%smm][%sln]overlay=x='%d*(%s)-%d':y=0,drawtext="
        "fontfile=font.ttf:text='ANTES':fontsize=%d:fontcolor=white:box=1:boxcolor=black@0.45:boxborderw=%d:x=%d:y=%d,"
        "drawtext=fontfile=font.ttf:text='DESPUÉS':fontsize=%d:fontcolor=white:box=1:boxcolor=black@0.45:boxborderw="
        "%d:x=w-tw-%d:y=%d[%scomp]",
        antes, p, p, p, w, h, F, S, p, w, h, F, S, p, p, p, w, X, p, p, p, p, p, lw, h, F, S, p, p, p, w, X, ls, fs,
        fs / 3, mx, my, fs, fs / 3, mx, my, p)};
}

}  // namespace

int evenSize(double x) {
    int64_t v = int64_t(x) & ~int64_t(1);
    return v < 2 ? 2 : int(v);
}

std::string etiquetas(std::string_view prefix, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += Sprintf("[%s%d]", prefix, i);
    return out;
}

std::string escenaE(std::string_view v, double span) {
    return Sprintf("st(0\\,clip(min(%s/%s\\,(%s-%s)/%s)\\,0\\,1));ld(0)*ld(0)*(3-2*ld(0))", v, "0.450", f3(span), v,
                   "0.450");
}

Result<std::optional<Escena>> normEscena(const Workspace& ws, const std::optional<Escena>& in, double T) {
    if (!in || trimSpace(in->tipo).empty() || foldName(in->tipo) == "ninguna") return std::optional<Escena>{};
    Escena e = *in;
    e.tipo = replaceAll(foldName(e.tipo), " ", "");
    if (e.tipo == "antesydespues" || e.tipo == "antes-despues") e.tipo = kEscenaAntesDespues;
    if (e.tipo != kEscenaDividir && e.tipo != kEscenaMarco && e.tipo != kEscenaCuadricula &&
        e.tipo != kEscenaAntesDespues) {
        return fail("escena: dividir, marco, cuadricula o antesdespues");
    }
    // An end that is missing or past the clip becomes the clip's end before the length is checked:
    // in a 5 s clip, 4.2 to 0 becomes 4.2 to 5 and is refused as too short.
    if (e.hasta <= 0 || e.hasta > T) e.hasta = T;
    // The small allowance keeps a window of exactly 0.9 s (such as 2.1 to 3)
    // from being refused for the binary rounding of its subtraction.
    if (e.desde < 0 || e.hasta - e.desde < kEscenaMinima - 1e-9) {
        return fail(Sprintf("la escena dura al menos %.1f s dentro del clip (que dura %.2f s)", kEscenaMinima, T));
    }
    e.desde = roundMs(e.desde);
    e.hasta = roundMs(e.hasta);
    if (e.tipo == kEscenaDividir) {
        std::string lado = foldName(e.lado);
        if (lado.empty()) lado = "abajo";
        if (lado != "abajo" && lado != "arriba" && lado != "derecha" && lado != "izquierda") {
            return fail("lado: abajo, arriba, izquierda o derecha (donde queda el video)");
        }
        e.lado = lado;
    } else {
        e.lado.clear();
    }
    if (!e.color.empty() && !validColor(e.color)) return fail("color como #rrggbb");
    if (e.tipo == kEscenaMarco) {
        e.src.clear();
        e.srcs.clear();
    } else if (e.tipo == kEscenaDividir) {
        if (!e.src.empty()) TRY(checkFuente(ws, e.src));
        e.srcs.clear();
    } else if (e.tipo == kEscenaCuadricula) {
        if (e.srcs.size() > kCuadriculaMax) return fail("la cuadrícula lleva hasta 8 cosas alrededor");
        for (const auto& s : e.srcs) TRY(checkFuente(ws, s));
        e.color.clear();
        e.src.clear();
    } else {
        // Only the before-and-after kind gets here, and it is the one that cannot do without a
        // source.
        if (e.src.empty()) return fail("el antes y después necesita el «antes»: src, un video o una imagen");
        TRY(checkFuente(ws, e.src));
        e.srcs.clear();
        e.color.clear();
    }
    return std::optional<Escena>{std::move(e)};
}

Result<std::optional<Escena>> normEscena(Projects& ps, const std::optional<Escena>& e, double clipLen) {
    return normEscena(ps.core().WS, e, clipLen);
}

// The chain returned has no output label, so the caller can append more filters or its own labels.
Result<std::string> fuenteEscena(const Workspace& ws, InputList& in, const std::string& src, int cw, int ch, int fps,
                                 double span, double offset) {
    std::string path = TRY(ws.Abs(src));
    std::string dur = f3(span + 0.2);
    int k;
    if (KindOf(path) == "image") {
        k = in.add({"-loop", "1", "-framerate", Sprintf("%d", fps), "-t", dur, "-i", path});
    } else if (offset > 0) {
        k = in.add({"-ss", f3(offset), "-t", dur, "-i", path});
    } else {
        k = in.add({"-t", dur, "-i", path});
    }
    // Scaling covers the cell and the crop removes the excess. tpad then repeats the last frame
    // for longer than the span and trim cuts to it: a 1 s video in a 3 s window becomes 4.2 s,
    // then 3 s.
    return Sprintf(
        "[%d:v]scale=%d:%d:force_original_aspect_ratio=increase,crop=%d:%d,setsar=1,fps=%d,format=yuv420p,"
        "setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=%s,trim=duration=%s",
        k, cw, ch, cw, ch, fps, dur, f3(span));
}

// The size is all that the cached name carries, so a change to the radius or the drawing needs a
// new name, or old masks stay in use.
Result<std::string> mascaraMarco(const Workspace& ws, int w, int h) {
    std::string dir = ws.Hidden("cache") + "/escenas";
    std::string path = dir + "/" + Sprintf("marco-%dx%d.png", w, h);
    if (fileExists(path)) return path;
    TRY(mkdirAll(dir, 0755));
    std::vector<uint8_t> pix(size_t(w) * size_t(h));
    double r = 0.07 * std::min(w, h);
    for (int j = 0; j < h; j++) {
        // dy and dx say how far the pixel's centre lies beyond the straight part of the sides;
        // both are above 0 only in a corner. There the distance to the arc gives a soft edge: a
        // centre exactly on the arc gets 0.5, stored as 127.
        double dy = std::max({0.0, r - (j + 0.5), (j + 0.5) - (h - r)});
        for (int i = 0; i < w; i++) {
            double dx = std::max({0.0, r - (i + 0.5), (i + 0.5) - (w - r)});
            double cov = (dx == 0 || dy == 0) ? 1.0 : std::clamp(r - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            pix[size_t(j) * size_t(w) + size_t(i)] = uint8_t(cov * 255);
        }
    }
    std::string png = TRY(encodePNG(pix.data(), w, h, 1));
    // Replaced whole: another render may be reading the same mask.
    TRY(writeFileAtomic(path, png, 0644));
    return path;
}

Result<std::vector<std::string>> escenaChain(const Workspace& ws, InputList& in, const Escena& e, std::string_view I,
                                             std::string_view O, int w, double L, int h, int F) {
    // The window is counted in whole frames so that trim, padding and overlay agree. With a lead
    // of 0.5 s at 30 fps, 1 to 3 s becomes frames 45 up to, not including, 105, a span of 2 s.
    int64_t s = int64_t(std::round((e.desde + L) * F));
    int64_t end = int64_t(std::round((L + e.hasta) * F));
    if (end - s < 2) return std::vector<std::string>{Sprintf("[%s]null[%s]", I, O)};

    // The project file may have been written by hand: a colour reaches the
    // filter text, so it is checked again here.
    if (!validColor(e.color)) return fail("color como #rrggbb");

    Ventana v;
    // Inner labels derive from the output label, so two layouts in one graph stay apart as long as
    // their output labels differ.
    v.p = std::string(O) + "_";
    // For a still, the stream is taken from its first frame with an end far beyond it, and the
    // time expression is shifted so that the easing shows the chosen moment.
    if (e.quieto) {
        v.var = Sprintf("(t+%s)", f3(*e.quieto));
        v.S = e.hasta - e.desde;
        v.g = *e.quieto;
        s = 0;
        end = 1048576;
    } else {
        v.var = "t";
        v.S = double(end - s) / double(F);
    }
    v.E = escenaE(v.var, v.S);
    const std::string& p = v.p;

    std::vector<std::string> segs;
    segs.push_back(Sprintf("[%s]split[%sk][%sw];[%sw]trim=start_frame=%d:end_frame=%d,setpts=PTS-STARTPTS[%sseg]", I, p,
                           p, p, s, end, p));
    std::vector<std::string> kind;
    if (e.tipo == kEscenaMarco) {
        kind = TRY(marco(ws, in, e, v, w, h, F));
    } else if (e.tipo == kEscenaDividir) {
        kind = TRY(dividir(ws, in, e, v, w, h, F));
    } else if (e.tipo == kEscenaCuadricula) {
        kind = TRY(cuadricula(ws, in, e, v, w, h, F));
    } else if (e.tipo == kEscenaAntesDespues) {
        kind = TRY(antesDespues(ws, in, e, v, w, h, F));
    } else {
        return fail("escena: dividir, marco, cuadricula o antesdespues");
    }
    segs.insert(segs.end(), kind.begin(), kind.end());
    // tpad puts s black frames in front so that the first composed frame meets frame s of the
    // untouched copy; enable keeps that black from being seen. between includes both ends while
    // end_frame does not, hence end - 1.
    segs.push_back(
        Sprintf("[%scomp]format=yuv420p,tpad=start=%d:color=black,setpts=PTS-STARTPTS[%sc];[%sk][%sc]overlay="
                "0:0:eof_action=pass:enable='between(n\\,%d\\,%d)',format=yuv420p,settb=1/%d[%s]",
                p, s, p, p, p, s, end - 1, F, O));
    return segs;
}

}  // namespace studio
