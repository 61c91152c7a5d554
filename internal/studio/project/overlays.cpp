/*
 * Adds, changes and removes the pictures and videos laid over the sequence, and writes the PNG
 * masks of their shapes. Adding and changing share putOverlay, which works on a draft:
 * overlayDraft makes or copies the overlay, setOverlayTimes and setOverlayLook apply the fields
 * present in the operation, and placeItem settles the track. The overlay list is touched only
 * after these steps and the check of the start have succeeded, so a refused operation leaves the
 * stored overlays as they were.
 */
#include "project/overlays.h"


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/png.h"
#include "core/workspace.h"
#include "project/clips.h"
#include "project/items.h"
#include "project/looks.h"
#include "project/ops.h"
#include "project/tracks.h"

namespace studio {

namespace {

bool oneOf(std::string_view w, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// The coverage of every pixel, row by row.
std::vector<uint8_t> maskPixels(int w, int h, std::string_view shape) {
    // The factors are widened before multiplying, so a large image can't overflow int.
    std::vector<uint8_t> px(size_t(w) * size_t(h));
    const double cx = w / 2.0, cy = h / 2.0;
    // Corner radius: 14 % of the shorter side, 14 pixels for a 200x100 mask.
    const double r = 0.14 * std::min(w, h);
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            // Samples at the pixel's centre. g is positive inside the shape and negative outside,
            // roughly in pixels from the edge.
            double x = i + 0.5, y = j + 0.5, g;
            if (shape == "circle") {
                // Distance scaled to the half axes: 0 at the centre and 1 on the ellipse, so a
                // mask that isn't square gets an oval. The next line turns it back into
                // approximate pixels.
                double d = std::hypot((x - cx) / cx, (y - cy) / cy);
                g = (1 - d) * std::min(w, h) * 0.5;
            } else {
                // Measures how far the point lies outside the inner box that is inset by r. At
                // 200x100 the first pixel has dx = dy = 13.5, a distance of about 19.1 against r =
                // 14, so g is negative and the corner is empty.
                double dx = std::max(std::abs(x - cx) - (cx - r), 0.0);
                double dy = std::max(std::abs(y - cy) - (cy - r), 0.0);
                g = r - std::hypot(dx, dy);
            }
            // Half a pixel to each side of the edge forms a soft ramp: g = 0 gives 128, while -0.5
            // or less gives 0 and 0.5 or more gives 255.
            px[size_t(j) * size_t(w) + size_t(i)] = uint8_t(std::round(std::clamp(g + 0.5, 0.0, 1.0) * 255));
        }
    }
    return px;
}

int lastOverlay(const Project& p, std::string_view id) {
    // Searches from the end, so the latest of several equal ids wins. An empty list ends at once,
    // without the unsigned index going below zero.
    for (size_t i = p.overlays.size(); i-- > 0;) {
        if (p.overlays[i].id == id) return int(i);
    }
    return -1;
}

// The box of a new overlay: 32 % of the frame wide (45 % high at most) in
// the bottom-right corner, with a margin of 3 % of the frame's width.
Rect defaultBox(const Project& p, const MediaInfo& m) {
    double W = double(p.frameWidth()), H = double(p.frameHeight());
    // A source of unknown size is treated as 16:9, which also avoids a division by zero.
    double a = m.width > 0 && m.height > 0 ? double(m.width) / double(m.height) : 16.0 / 9.0;
    Rect r;
    r.w = 0.32;
    // Width and height are fractions of different lengths, hence the W / H. In a 1920x1080 frame a
    // 16:9 source gets 0.32 by 0.32; a 9:16 one would be 1.01 high, so it is held to 0.45 and its
    // width becomes about 0.142.
    r.h = 0.32 * W / H / a;
    if (r.h > 0.45) {
        r.h = 0.45;
        r.w = a * 0.45 * H / W;
    }
    r.x = roundMs(1 - r.w - 0.03);
    // The factor W / H makes the bottom margin equal in pixels to the right one: 57.6 on both
    // sides at 1920x1080.
    r.y = roundMs(1 - r.h - 0.03 * W / H);
    r.h = roundMs(r.h);
    return r;
}

}  // namespace

Result<std::string> overlayShape(std::string_view word) {
    // The word passes through foldName before the lookup. An empty word means the default, rect;
    // an unlisted one is an error.
    std::string w = foldName(word);
    if (oneOf(w, {"", "rect", "cuadro", "rectangulo"})) return std::string("rect");
    if (oneOf(w, {"round", "redondo", "esquinas", "redondeado"})) return std::string("round");
    if (oneOf(w, {"circle", "ovalo", "elipse", "circulo"})) return std::string("circle");
    return fail("forma: rect, round (esquinas redondeadas) o circle");
}

Result<std::string> overlayFit(std::string_view word) {
    std::string w = foldName(word);
    if (oneOf(w, {"", "cover", "fill", "llenar", "rellenar"})) return std::string("cover");
    if (oneOf(w, {"contain", "fit", "ajustar", "completo"})) return std::string("contain");
    return fail("ajuste: cover (llenar el recuadro) o contain (que se vea entero)");
}

namespace {

}  // namespace

Result<void> removeOverlay(OpCall& c) {
    Project& p = c.p;
    const Op& op = c.op;
    for (size_t i = 0; i < p.overlays.size(); i++) {
        if (p.overlays[i].id != op.id) continue;
        // The lock is tested before erasing, so an overlay on a locked track stays.
        TRY(unlocked(p, p.overlays[i].track));
        p.overlays.erase(p.overlays.begin() + long(i));
        return {};
    }
    return fail("video encima no encontrado");
}

namespace {

// The overlay being edited: the stored one when set, else a new one
// over its source in the default box. image tells a picture from a video;
// length is the video's own length once it is known.
struct OverlayDraft {
    int at = -1;  // its index in the project; -1 for a new one
    Overlay o;
    bool image = false;
    std::optional<double> length;
};

Result<OverlayDraft> overlayDraft(Projects& ps, const Context& ctx, Project& p, const Op& op, bool set) {
    OverlayDraft d;
    if (set) {
        d.at = lastOverlay(p, op.id);
        if (d.at < 0) return fail("video encima no encontrado");
        // A copy, so that a later failure can't leave the stored overlay half changed. length
        // stays empty here, and the file is probed only if the cut changes.
        d.o = p.overlays[size_t(d.at)];
        d.image = KindOf(d.o.src) == "image";
        return d;
    }
    SrcInfo s = TRY(srcInfo(ps, ctx, op.src));
    if (s.kind != "video" && s.kind != "image") return fail("encima va un video o una imagen");
    d.o.id = p.nextID("o");
    d.o.src = s.rel;
    d.o.shape = "rect";
    d.o.fit = "cover";
    d.o.opacity = 1;
    d.o.rect = defaultBox(p, s.info);
    d.image = s.kind == "image";
    if (d.image) {
        // A picture has no length of its own and starts with 3 seconds; a video starts with its
        // full duration.
        d.o.out = 3;
    } else {
        d.o.out = roundMs(s.info.duration);
        d.length = s.info.duration;
    }
    return d;
}

// The time fields: a picture gets a length, a video a cut of its file.
Result<void> setOverlayTimes(Projects& ps, const Context& ctx, OverlayDraft& d, const Op& op) {
    Overlay& o = d.o;
    // The start goes first because end is converted to a length relative to it: for a picture,
    // start 4 and end 10 give out = 6. When duration is also present, end wins.
    if (op.start) o.start = *op.start;
    if (d.image) {
        if (op.duration) {
            o.in = 0;
            o.out = *op.duration;
        }
        if (op.end) {
            o.in = 0;
            o.out = *op.end - o.start;
        }
    } else {
        if (op.in) o.in = *op.in;
        if (op.out) o.out = *op.out;
        // The end is a time of the sequence while in and out are times of the file. With in = 2,
        // start = 4 and end = 10, out becomes 8, replacing an out given in the same operation.
        if (op.end) o.out = o.in + (*op.end - o.start);
        if (op.in || op.out || op.end) {
            if (!d.length) d.length = TRY(srcInfo(ps, ctx, o.src)).info.duration;
            // Up to 0.05 s beyond the file is tolerated and then cut back: 12.03 in a file of 12 s
            // becomes 12.
            if (o.in < 0 || o.out > *d.length + 0.05)
                return fail(Errorf("recorte inválido; el archivo dura %.2f s", *d.length));
            o.out = std::min(o.out, *d.length);
        }
    }
    // Written as a negated comparison so that NaN is refused as well; the same form guards
    // opacity, volume and start.
    if (!(o.out - o.in >= 0.1)) return fail("el video encima debe durar al menos 0,1 s");
    return {};
}

// The picture and sound fields: box, shape, fit, opacity, volume and look.
Result<void> setOverlayLook(Overlay& o, const Op& op) {
    if (op.rect) o.rect = TRY(clampRect(*op.rect));
    // An empty word means the field wasn't given, so the current shape stays instead of falling
    // back to rect; fit works the same way.
    if (!op.shape.empty()) o.shape = TRY(overlayShape(op.shape));
    if (!op.fit.empty()) o.fit = TRY(overlayFit(op.fit));
    if (op.opacity) o.opacity = *op.opacity;
    if (!(o.opacity >= 0.05 && o.opacity <= 1)) return fail("la opacidad va de 0,05 a 1");
    if (op.volume) o.volume = *op.volume;
    if (!(o.volume >= 0 && o.volume <= 4)) return fail("volumen entre 0 y 4 (1 = original)");
    if (op.look) o.look = TRY(normLook(op.look));
    return {};
}

// add_overlay and set_overlay.
Result<void> putOverlay(OpCall& c, bool set) {
    Projects& ps = c.store;
    const Context& ctx = c.ctx;
    Project& p = c.p;
    const Op& op = c.op;
    const double seqLen = c.seqLen;
    OverlayDraft d = TRY(overlayDraft(ps, ctx, p, op, set));
    TRY(setOverlayTimes(ps, ctx, d, op));
    Overlay& o = d.o;
    TRY(setOverlayLook(o, op));
    TRY(placeItem(p, o.track, op.track, "video"));
    // The start must lie strictly before the end of the sequence, so an empty sequence accepts no
    // overlay. Where the overlay ends isn't limited here.
    if (!(o.start >= 0 && o.start < seqLen))
        return fail(Errorf("el video encima debe empezar dentro de la secuencia (0–%.2f s)", seqLen));
    o.start = roundMs(o.start);
    o.in = roundMs(o.in);
    o.out = roundMs(o.out);
    // A new overlay goes to the end of the list; an edited one returns to its own index and keeps
    // its place in the order.
    if (d.at < 0) {
        p.overlays.push_back(std::move(o));
    } else {
        p.overlays[size_t(d.at)] = std::move(o);
    }
    return {};
}

}  // namespace

Result<void> addOverlay(OpCall& c) {
    return putOverlay(c, false);
}
Result<void> setOverlay(OpCall& c) {
    return putOverlay(c, true);
}

Result<void> writeShapeMask(const std::string& path, int w, int h, std::string_view shape) {
    // This has to come before maskPixels, where a negative size would turn into a huge allocation.
    if (w <= 0 || h <= 0) return fail(Errorf("png: invalid format: invalid image size: %dx%d", w, h));
    std::vector<uint8_t> px = maskPixels(w, h, shape);
    // Encoding comes before writing, so a failure here leaves the file at path untouched.
    std::string png = TRY(encodePNG(px.data(), w, h, 1));
    return writeFile(path, png, 0644);
}


}  // namespace studio
