// The stages over the joined sequence: overlays, zone effects, texts,
// word-highlight subtitles, audio items and the hand-over to the track mix.
#include <algorithm>
#include <cmath>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "project/looks.h"
#include "project/overlays.h"
#include "project/tracks.h"
#include "render/graph.h"

namespace studio {

namespace {

// Whole milliseconds, fractions dropped.
int64_t msFloor(double s) {
    return int64_t(s * 1000);
}
// The nearest whole number, halves away from zero.
int rnd(double v) {
    return int(std::lround(v));
}
}  // namespace

namespace {

// An overlay's picture over the current video, and its sound for the mix.
Result<void> overlayChains(graphBuild& b, const Overlay& o, size_t d) {
    auto abs = b.env.ws.Abs(o.src);
    if (!abs || !fileExists(*abs)) return fail(Sprintf("falta el archivo del video encima: %s", o.src));
    double len = std::min(o.out - o.in, b.total - o.start);
    bool picture = b.scope.kind != GraphScope::sound;
    if (picture && b.scope.kind == GraphScope::picture) {
        // Only the overlays a piece shows are read for it.
        const exportPiece& pc = b.scope.piece;
        double from = double(pc.startPts) / b.r - 0.1;
        double to = pc.endPts >= 0 ? double(pc.endPts) / b.r + 0.1 : b.total;
        if (o.start + len < from || o.start > to) return {};
    }

    int k = -1;
    bool sound = false;
    std::vector<std::string> input;
    if (KindOf(o.src) == "image") {
        input = {"-loop", "1", "-framerate", Sprintf("%d", b.r), "-t", f3(len), "-i", *abs};
    } else {
        MediaInfo info = TRY(b.env.info(b.ctx, *abs));
        sound = info.hasAudio;
        input = {"-ss", f3(o.in), "-t", f3(len), "-i", *abs};
    }
    bool withSound = sound && o.volume > 0 && b.scope.kind != GraphScope::picture;
    if (picture || withSound) k = b.in.add(input);

    if (picture) {
        int w = 2 * rnd(o.rect.w * b.W / 2), h = 2 * rnd(o.rect.h * b.H / 2);
        if (w < 1) w = 2;
        if (h < 1) h = 2;
        int x = rnd(o.rect.x * b.W), y = rnd(o.rect.y * b.H);
        std::string fit =
            o.fit == "contain"
                ? Sprintf(
                      "scale=%d:%d:force_original_aspect_ratio=decrease,format=rgba,pad=%d:%d:(ow-iw)/2:(oh-ih)/2:"
                      "color=black@0",
                      w, h, w, h)
                : Sprintf("scale=%d:%d:force_original_aspect_ratio=increase,crop=%d:%d,format=rgba", w, h, w, h);
        std::string chain = Sprintf("[%d:v]fps=%d,%s,setsar=1%s,format=rgba", k, b.r, fit, lookChain(o.look));
        if (o.shape == "round" || o.shape == "circle") {
            std::string mask = b.workFile(Sprintf("forma%d.png", d));
            TRY(writeShapeMask(mask, w, h, o.shape));
            int m = b.in.add({"-loop", "1", "-framerate", Sprintf("%d", b.r), "-t", f3(len), "-i", mask});
            chain += Sprintf("[ovb%d];[%d:v]format=gray[ovm%d];[ovb%d][ovm%d]alphamerge", d, m, d, d, d);
        }
        if (o.opacity > 0 && o.opacity < 1) chain += ",colorchannelmixer=aa=" + f3(o.opacity);
        chain += Sprintf(",trim=duration=%s,setpts=PTS-STARTPTS", f3(len));
        if (b.scope.kind == GraphScope::picture) {
            // The overlay's frames numbered as in the whole sequence, without
            // the waiting frames before the piece.
            int64_t at = framePts(o.start, b.r);
            int64_t from = b.scope.piece.startPts;
            if (at >= from) {
                chain += Sprintf(",tpad=start_duration=%s:color=black@0,setpts=PTS+%d[ov%d]",
                                 f3(double(at - from) / b.r), from, d);
            } else {
                chain += Sprintf(",setpts=PTS+%d[ov%d]", at, d);
            }
        } else {
            chain += Sprintf(",tpad=start_duration=%s:color=black@0[ov%d]", f3(o.start), d);
        }
        b.fc.push_back(chain);
        std::string next = Sprintf("vo%d", d);
        b.fc.push_back(Sprintf("[%s][ov%d]overlay=%d:%d:format=auto:eof_action=pass:enable='%s'[%s]", b.cur, d, x, y,
                               window(o.start, o.start + len), next));
        b.cur = next;
    }

    if (withSound) {
        int64_t ms = msFloor(o.start);
        b.fc.push_back(
            Sprintf("[%d:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=%s,"
                    "atrim=0:%s,asetpts=PTS-STARTPTS,adelay=%d|%d[oa%d]",
                    k, f3(o.volume), f3(len), ms, ms, d));
        b.sounds.push_back({Sprintf("oa%d", d), o.track});
    }
    return {};
}

}  // namespace

Result<void> overlayStage(graphBuild& b) {
    auto list = byTrack(b.p, b.p.overlays, [](const Overlay& o) { return o.track; });
    for (size_t d = 0; d < list.size(); d++) {
        if (list[d].start >= b.total - 0.01) continue;
        TRY(overlayChains(b, list[d], d));
    }
    return {};
}

Result<void> effectStage(graphBuild& b) {
    auto list = byTrack(b.p, b.p.effects, [](const Effect& e) { return e.track; });
    for (size_t c = 0; c < list.size(); c++) {
        const Effect& e = list[c];
        int pw = evenFloor(e.rect.w * b.W), ph = evenFloor(e.rect.h * b.H);
        if (pw <= 2 || ph <= 2) continue;
        int x = evenFloor(e.rect.x * b.W), y = evenFloor(e.rect.y * b.H);
        std::string win = window(e.start, e.end);
        std::string next = Sprintf("ve%d", c);
        if (e.type == "cover") {
            // Checked again here: the colour goes into the filter text and the
            // project file may have been written by hand.
            std::string color = trimSpace(e.color).empty() ? "#000000" : e.color;
            auto hex = hexDigits(color);
            if (!hex) return fail(Sprintf("la zona %d tiene un color inválido: %q (usa #rrggbb)", c + 1, e.color));
            b.fc.push_back(Sprintf("[%s]drawbox=x=%d:y=%d:w=%d:h=%d:color=0x%s@1:t=fill:enable='%s'[%s]", b.cur, x, y,
                                   pw, ph, *hex, win, next));
        } else if (e.type == "pixelate") {
            int block = int(std::max(8.0, pw / 14.0));
            int sw = std::max(1, pw / block), sh = std::max(1, ph / block);
            b.fc.push_back(
                Sprintf("[%s]split[b%d][s%d];[s%d]crop=%d:%d:%d:%d,scale=%d:%d:flags=area,scale=%d:%d:"
                        "flags=neighbor[p%d];[b%d][p%d]overlay=%d:%d:enable='%s'[%s]",
                        b.cur, c, c, c, pw, ph, x, y, sw, sh, pw, ph, c, c, c, x, y, win, next));
        } else {
            int m = std::min(pw, ph);
            int radius = std::min(std::max(4, m / 6), m / 2 - 1);
            b.fc.push_back(
                Sprintf("[%s]split[b%d][s%d];[s%d]crop=%d:%d:%d:%d,boxblur=%d:3[p%d];[b%d][p%d]overlay=%d:%d:"
                        "enable='%s'[%s]",
                        b.cur, c, c, c, pw, ph, x, y, radius, c, c, c, x, y, win, next));
        }
        b.cur = next;
    }
    return {};
}

namespace {

std::string verticalPlace(const std::string& position) {
    if (position == "top") return "h*0.08";
    if (position == "lower") return "h*0.70";
    if (position == "center") return "(h-text_h)/2";
    return "h-text_h-h*0.09";
}

// The top of a block of the given height in pixels, for a text laid out one
// line at a time.
std::string blockTop(const std::string& position, int height) {
    if (position == "top") return "h*0.08";
    if (position == "lower") return "h*0.70";
    if (position == "center") return Sprintf("(h-%d)/2", height);
    return Sprintf("h-%d-h*0.09", height);
}

// The lines of a text as drawtext breaks them.
std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines = split(text, "\n");
    for (auto& l : lines) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
    }
    return lines;
}

}  // namespace

namespace {

// How one text is drawn: its font file, colour and frame (box or border).
struct textDraw {
    std::string font = "font.ttf", color = "ffffff", frame;
};

// The font, colour and frame of text n: its own colour, then its style's
// look, if any.
Result<textDraw> textDrawOf(const graphBuild& b, const TextItem& t, size_t n,
                            const std::map<std::string, TextLook>& looks) {
    textDraw d;
    double s = double(b.H) / 1080;
    // Checked again here: the colour goes into the filter text.
    if (!trimSpace(t.color).empty()) {
        auto hex = hexDigits(t.color);
        if (!hex) return fail(Sprintf("el texto %d tiene un color inválido: %q (usa #rrggbb)", n + 1, t.color));
        d.color = *hex;
    }
    std::string frameColor = "black@0.55";
    bool lookBox = false;
    if (!t.estilo.empty()) {
        auto it = looks.find(t.estilo);
        if (it != looks.end()) {
            const TextLook& l = it->second;
            d.font = l.archivo;
            // A style's colours are written in lower case, whatever case its file uses.
            if (auto hex = hexDigits(trimSpace(l.color))) d.color = toLowerASCII(*hex);
            if (auto hex = hexDigits(trimSpace(l.caja))) {
                frameColor = "0x" + toLowerASCII(*hex) + "@1";
                lookBox = true;
            }
        }
    }
    if (t.box) {
        d.frame = Sprintf(":box=1:boxcolor=%s:boxborderw=%d", frameColor, std::max(6, int(18 * s)));
    } else if (lookBox) {
        d.frame = Sprintf(":borderw=%d:bordercolor=%s", std::max(2, int(4 * s)), frameColor);
    }
    return d;
}

// The drawtext filters of text n, its text written into the work folder.
Result<std::string> textFilters(const graphBuild& b, const TextItem& t, size_t n, const textDraw& d) {
    double s = double(b.H) / 1080;
    int size = int(double(t.size) * s);
    int spacing = size / 4;
    std::string win = window(t.start, t.end);
    // Drawn exactly as stored: expansion=none keeps "%" and "%{...}" as
    // they are, and the text travels in a file, never in the filter text.
    std::string fontArg = filterValue(d.font);
    std::vector<std::string> lines = textLines(t.text);
    std::string file = Sprintf("t%d.txt", n);
    TRY(writeFile(b.workFile(file), t.text, 0644));
    if (b.env.textAlign || lines.size() <= 1) {
        return Sprintf(
            "drawtext=fontfile=%s:textfile=%s:expansion=none:fontsize=%d:fontcolor=0x%s:line_spacing=%d%s:x=(w-text_w)/"
            "2:y=%s%s:enable='%s'",
            fontArg, file, size, d.color, spacing, b.env.textAlign ? ":text_align=C" : "", verticalPlace(t.position),
            d.frame, win);
    }
    // Without text_align each line is a drawtext of its own, centred on
    // its own width. The baselines are one line pitch apart, whatever
    // glyphs each line holds: the line's own ascent is taken off its y.
    int ascent = size * 4 / 5, descent = size / 5;
    int pitch = ascent + descent + spacing;
    int nl = int(lines.size());
    int blockH = (nl - 1) * pitch + ascent + descent;
    std::string top = blockTop(t.position, blockH);
    std::vector<std::string> parts;
    if (t.box) {
        // One box around the whole block, as a single drawtext draws it:
        // the whole text, invisible, with only its box showing.
        parts.push_back(
            Sprintf("drawtext=fontfile=%s:textfile=%s:expansion=none:fontsize=%d:fontcolor=0xffffff@0:"
                    "line_spacing=%d:x=(w-text_w)/2:y=%s+%d-ascent%s:enable='%s'",
                    fontArg, file, size, spacing, top, ascent, d.frame, win));
    }
    std::string lineFrame = t.box ? "" : d.frame;
    for (int li = 0; li < nl; li++) {
        if (trimSpace(lines[size_t(li)]).empty()) continue;
        std::string lf = Sprintf("t%d_%d.txt", n, li);
        TRY(writeFile(b.workFile(lf), lines[size_t(li)], 0644));
        parts.push_back(
            Sprintf("drawtext=fontfile=%s:textfile=%s:expansion=none:fontsize=%d:fontcolor=0x%s:"
                    "x=(w-text_w)/2:y=%s+%d-ascent%s:enable='%s'",
                    fontArg, lf, size, d.color, top, li * pitch + ascent, lineFrame, win));
    }
    return join(parts, ",");
}

// The texts with highlighted timed words, as one subtitle file over the video.
Result<void> subtitleStage(graphBuild& b, const std::vector<TextItem>& aside,
                           const std::map<std::string, TextLook>& looks) {
    if (aside.empty()) return {};
    if (!b.env.subtitulos) return fail("esta versión todavía no exporta subtítulos con palabras resaltadas");
    TRY(b.env.subtitulos(b.workFile("subs.ass"), aside, b.W, b.H, looks));
    b.fc.push_back(Sprintf("[%s]subtitles=filename=subs.ass:fontsdir=.[vsub]", b.cur));
    b.cur = "vsub";
    return {};
}

}  // namespace

Result<void> textStage(graphBuild& b) {
    auto list = byTrack(b.p, b.p.texts, [](const TextItem& t) { return t.track; });
    std::map<std::string, TextLook> looks;
    if (b.env.estilos && !list.empty()) looks = b.env.estilos(list, b.dir);
    std::vector<TextItem> aside;
    for (size_t n = 0; n < list.size(); n++) {
        const TextItem& t = list[n];
        if (t.highlight && !t.words.empty()) {
            aside.push_back(t);
            continue;
        }
        textDraw d = TRY(textDrawOf(b, t, n, looks));
        std::string filters = TRY(textFilters(b, t, n, d));
        std::string next = Sprintf("vt%d", n);
        b.fc.push_back(Sprintf("[%s]%s[%s]", b.cur, filters, next));
        b.cur = next;
    }
    return subtitleStage(b, aside, looks);
}

Result<void> audioStage(graphBuild& b) {
    auto list = byTrack(b.p, b.p.audio, [](const AudioItem& a) { return a.track; });
    if (list.empty() && b.sounds.empty()) {
        b.aout = "ac";
        return {};
    }
    for (size_t l = 0; l < list.size(); l++) {
        const AudioItem& a = list[l];
        auto abs = b.env.ws.Abs(a.src);
        if (!abs || !fileExists(*abs)) return fail(Sprintf("falta el audio %s", a.src));
        if (a.start >= b.total) continue;
        double len = std::min(a.out - a.in, b.total - a.start);
        int k = b.in.add({"-ss", f3(a.in), "-t", f3(len), "-i", *abs});
        double vol = a.volume;
        for (const auto& t : b.p.tracks) {
            if (t.id == a.track) {
                vol *= t.volume;
                break;
            }
        }
        std::string chain =
            Sprintf("[%d:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=%s", k, f3(vol));
        if (a.fadeIn > 0) chain += ",afade=t=in:st=0:d=" + f3(std::min(a.fadeIn, len));
        if (a.fadeOut > 0) {
            double f = std::min(a.fadeOut, len);
            chain += Sprintf(",afade=t=out:st=%s:d=%s", f3(len - f), f3(f));
        }
        int64_t ms = msFloor(a.start);
        chain += Sprintf(",adelay=%d|%d[m%d]", ms, ms, l);
        b.fc.push_back(chain);
        b.sounds.push_back({Sprintf("m%d", l), a.track});
    }
    auto mix = mixTracks(b.p, "ac", b.clipsTrack ? b.clipsTrack->id : "", b.sounds);
    b.fc.insert(b.fc.end(), mix.begin(), mix.end());
    b.aout = "amix";
    return {};
}

}  // namespace studio
