/*
 * Applies the edit operations for texts, audio, zone effects, layers and project settings to the
 * project held in an OpCall. Adding and changing mostly share one put function: it starts from a
 * new item with defaults or from a copy of the stored one, lays the operation's fields over it,
 * checks the result and stores it last. A refusal on the way therefore leaves the stored item as
 * it was. Removal goes through one template for the four kinds of item. Times are checked against
 * the call's limit and then rounded with roundMs.
 */
#include "project/items.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/core.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/workspace.h"
#include "project/clips.h"
#include "project/layers.h"
#include "project/ops.h"
#include "project/palabras.h"
#include "project/projects.h"
#include "project/tracks.h"
#include "styles/estilos.h"

namespace studio {

namespace {

// Gives the index of the first item with this id, or -1. The put functions use the same -1 for an
// item that is still to be added, and store relies on it.
template <class T>
int findItem(const std::vector<T>& items, std::string_view id) {
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i].id == id) return int(i);
    }
    return -1;
}

// Only whether the style exists matters here; any refusal reads the same.
Result<void> estiloExiste(Projects& ps, const std::string& slug) {
    // An empty slug is not handled here: callers test for it first, because to them it means
    // clearing the style.
    if (!Estilos(ps.core()).fsDe(slug))
        return fail(Errorf("no existe el estilo «%s» (míralos con «brenk estilos»)", slug));
    return {};
}

// Asks unlocked about the item's track before erasing, so a refusal there leaves the list whole.
// The caller supplies the message for an unknown id, which keeps the wording right for each kind.
template <class T>
Result<void> removeItem(Project& p, std::vector<T>& items, std::string_view id, std::string_view missing) {
    int i = findItem(items, id);
    if (i < 0) return fail(std::string(missing));
    TRY(unlocked(p, items[size_t(i)].track));
    items.erase(items.begin() + i);
    return {};
}

// Ends both ways through a put function: a negative index appends the item, any other overwrites
// the one it was copied from and so keeps its place in the list.
template <class T>
void store(std::vector<T>& items, int at, T item) {
    if (at < 0) {
        items.push_back(std::move(item));
    } else {
        items[size_t(at)] = std::move(item);
    }
}

// ---- texts ------------------------------------------------------------------

// set: change the text op.id names; else add a new one.
Result<void> putText(OpCall& c, bool set) {
    // The item is built up in t, a copy, and p.texts is touched only at the end. The order
    // matters: text and times come first because the timed words are derived from them, and the
    // range checks follow once every field has its final value.
    Project& p = c.p;
    const Op& op = c.op;
    int at = -1;
    TextItem t;
    if (set) {
        at = findItem(p.texts, op.id);
        if (at < 0) return fail("texto no encontrado");
        t = p.texts[size_t(at)];
    } else {
        t.id = p.nextID("t");
        // A new text lasts three seconds, or the whole sequence when that is shorter: in a 2 s
        // sequence it ends at 2.
        t.end = std::min(3.0, c.seqLen);
        t.position = "bottom";
        t.size = 64;
        t.color = "#ffffff";
        t.box = true;
    }
    // Kept from before the changes, since fitting the words needs both the old and the new text
    // and span.
    const std::string oldText = t.text;
    const double oldStart = t.start, oldEnd = t.end;

    if (op.text) t.text = trimSpace(*op.text);
    if (op.start) t.start = *op.start;
    if (op.end) t.end = *op.end;
    if (op.highlight) t.highlight = *op.highlight;

    // Words given by the operation replace the old ones and skip the adjustments below. Otherwise
    // existing words are realigned when the text changed, then fitted from the old span to the
    // new. A highlighted text with no words gets them spread over its length, counted from its own
    // start: a text from 5 to 8 s is shared out over 0 to 3.
    if (op.words) {
        t.words = *op.words;
    } else if (!t.words.empty()) {
        if (t.text != oldText) t.words = realignWords(t.words, t.text);
        if (set) t.words = palabrasAlTramo(t.words, oldStart, oldEnd, t.start, t.end);
    } else if (t.highlight && t.end > t.start) {
        t.words = repartirPalabras(fields(t.text), 0, t.end - t.start);
    }

    // An empty style is accepted without a lookup and clears the text's own style; a missing one
    // leaves it unchanged.
    if (op.estilo) {
        std::string slug = trimSpace(*op.estilo);
        if (!slug.empty()) TRY(estiloExiste(c.store, slug));
        t.estilo = slug;
    }
    if (!op.position.empty()) {
        static const std::vector<std::string_view> positions = {"top", "center", "bottom", "lower"};
        if (std::find(positions.begin(), positions.end(), op.position) == positions.end())
            return fail("posición: top, center, bottom o lower");
        t.position = op.position;
    }
    if (op.size) t.size = *op.size;
    if (!op.color.empty()) t.color = op.color;
    if (op.box) t.box = *op.box;

    TRY(placeItem(p, t.track, op.track, "text"));

    // Counted in characters, not bytes, so an accented letter does not use up two of the 400.
    size_t n = runeCount(t.text);
    if (n < 1 || n > 400) return fail("el texto debe tener entre 1 y 400 caracteres");
    // Written as the negation of what must hold, so a time that is not a number fails as well.
    if (!(t.start >= 0 && t.start < t.end && t.end <= c.limit()))
        return fail(Errorf("tiempos del texto inválidos (secuencia de %.2f s)", c.seqLen));
    if (t.size < 16 || t.size > 220 || !validColor(t.color)) return fail("tamaño entre 16 y 220; color como #rrggbb");

    t.start = roundMs(t.start);
    t.end = roundMs(t.end);
    // Comes after the rounding, so the words are normalised against the times that will be stored.
    TRY(normWords(t));
    store(p.texts, at, std::move(t));
    return {};
}

// ---- audio ------------------------------------------------------------------

constexpr std::string_view kSinAudio = "ese archivo no tiene audio";

// Resolves the file and refuses images and files without a sound track, so putAudio can rely on
// there being audio to cut.
Result<SrcInfo> audioSrc(OpCall& c, std::string_view src) {
    SrcInfo s = TRY(srcInfo(c.store, c.ctx, src));
    if (s.kind == "image" || !s.info.hasAudio) return fail(std::string(kSinAudio));
    return s;
}

// Like putText, it works on a copy. A new item plays its whole file at volume 0.6 from wherever
// op.start puts it.
Result<void> putAudio(OpCall& c, bool set) {
    Project& p = c.p;
    const Op& op = c.op;
    int at = -1;
    AudioItem a;
    // The length of the item's file once it is known.
    std::optional<double> length;
    if (set) {
        at = findItem(p.audio, op.id);
        if (at < 0) return fail("audio no encontrado");
        a = p.audio[size_t(at)];
        if (!op.src.empty()) {
            SrcInfo s = TRY(audioSrc(c, op.src));
            a.src = s.rel;
            length = roundMs(s.info.duration);
            // A new file may be shorter than the old range. With in 4 and out 10, a file of 3 s
            // brings out down to 3, and as in would then lie past it, in goes back to 0.
            if (a.out > *length) a.out = *length;
            if (a.in >= a.out) a.in = 0;
        }
    } else {
        SrcInfo s = TRY(audioSrc(c, op.src));
        a.id = p.nextID("a");
        a.src = s.rel;
        length = roundMs(s.info.duration);
        a.out = *length;
        a.volume = 0.6;
    }
    if (op.start) a.start = *op.start;
    if (op.in) a.in = *op.in;
    if (op.out) a.out = *op.out;
    if (op.volume) a.volume = *op.volume;
    if (op.fadeIn) a.fadeIn = *op.fadeIn;
    if (op.fadeOut) a.fadeOut = *op.fadeOut;

    // A range past the end of the file would play silence, or nothing at
    // all, where the item shows sound: the range must lie within the file.
    if (op.in || op.out) {
        // The file is looked up here only if the range changes and the steps above have not
        // already read its length; a change of volume or fades alone needs no lookup.
        if (!length) length = roundMs(TRY(srcInfo(c.store, c.ctx, a.src)).info.duration);
        // Five hundredths of a second of excess are tolerated and then cut off: for a file of 10
        // s, an out of 10.04 is stored as 10, while 10.06 is refused.
        if (a.in < 0 || a.out > *length + 0.05)
            return fail(Errorf("recorte inválido; el archivo dura %.2f s", *length));
        a.out = std::min(a.out, *length);
    }

    TRY(placeItem(p, a.track, op.track, "audio"));

    // At least a tenth of a second must remain. The negated form also refuses values that are not
    // numbers.
    if (!(a.start >= 0 && a.in >= 0 && a.out - a.in >= 0.1 && a.volume >= 0 && a.volume <= 4 && a.fadeIn >= 0 &&
          a.fadeOut >= 0))
        return fail("valores de audio inválidos");
    store(p.audio, at, std::move(a));
    return {};
}

// ---- zone effects -----------------------------------------------------------

bool effectType(std::string_view t) {
    return t == "blur" || t == "pixelate" || t == "cover";
}

constexpr std::string_view kEffectTypes = "tipo de efecto: blur, pixelate o cover";

// Settles both times before writing either, so a refusal leaves e untouched. "from" and "to" win
// over "start" and "end", and what is not given stays as e has it; that is why addEffect fills in
// the whole sequence beforehand.
Result<void> effectTimes(OpCall& c, Effect& e) {
    const Op& op = c.op;
    double start = op.from ? *op.from : op.start ? *op.start : e.start;
    double end = op.to ? *op.to : op.end ? *op.end : e.end;
    if (!(start >= 0 && start < end && end <= c.limit()))
        return fail(Errorf("tiempos del efecto inválidos (secuencia de %.2f s)", c.seqLen));
    e.start = roundMs(start);
    e.end = roundMs(end);
    return {};
}

}  // namespace

// Type, zone, times and colour are checked before an id is asked for. With no times the effect
// covers the whole sequence, and with no colour it is black.
Result<void> addEffect(OpCall& c) {
    const Op& op = c.op;
    if (!effectType(op.type)) return fail(std::string(kEffectTypes));
    if (!op.rect) return fail("falta la zona (rect)");
    Rect r = TRY(clampRect(*op.rect));
    Effect e;
    e.start = 0;
    e.end = c.seqLen;
    TRY(effectTimes(c, e));
    std::string color = trimSpace(op.color);
    if (color.empty()) color = "#000000";
    if (!validColor(color)) return fail("color como #rrggbb");
    e.id = c.p.nextID("e");
    e.type = op.type;
    e.rect = r;
    e.color = color;
    TRY(placeItem(c.p, e.track, op.track, "fx"));
    c.p.effects.push_back(std::move(e));
    return {};
}

// Changes a copy and writes it back after the last check. An empty type or colour means "not
// given" and keeps the old value.
Result<void> setEffect(OpCall& c) {
    const Op& op = c.op;
    int at = findItem(c.p.effects, op.id);
    if (at < 0) return fail("efecto no encontrado");
    Effect e = c.p.effects[size_t(at)];
    TRY(placeItem(c.p, e.track, op.track, "fx"));
    if (!op.type.empty()) {
        if (!effectType(op.type)) return fail(std::string(kEffectTypes));
        e.type = op.type;
    }
    if (op.rect) e.rect = TRY(clampRect(*op.rect));
    TRY(effectTimes(c, e));
    if (!op.color.empty()) {
        if (!validColor(op.color)) return fail("color como #rrggbb");
        e.color = op.color;
    }
    c.p.effects[size_t(at)] = std::move(e);
    return {};
}

namespace {

// ---- animated layers --------------------------------------------------------

Result<void> putLayer(OpCall& c, bool set) {
    Project& p = c.p;
    const Op& op = c.op;
    int at = -1;
    Layer l;
    if (set) {
        at = findItem(p.layers, op.id);
        if (at < 0) return fail("capa no encontrada");
        l = p.layers[size_t(at)];
    } else {
        // A new layer needs an existing layer folder. It is stored relative to the workspace, and
        // the folder's name serves as the layer's name until the operation gives one.
        std::string abs = TRY(layerDir(c.store, op.src));
        l.dir = TRY(c.store.core().WS.Rel(abs));
        l.id = p.nextID("l");
        l.name = pathBase(abs);
        l.end = std::min(3.0, c.seqLen);
    }
    if (!trimSpace(op.name).empty()) l.name = trimSpace(op.name);
    double start = op.from ? *op.from : op.start ? *op.start : l.start;
    double end = op.to ? *op.to : op.end ? *op.end : l.end;
    // These comparisons are all false for a value that is not a number, hence the separate tests
    // for it.
    if (start < 0 || end - start < 0.1 || end > c.limit() || std::isnan(start) || std::isnan(end))
        return fail(Errorf("tiempos de la capa inválidos (secuencia de %.2f s)", c.seqLen));
    TRY(placeItem(p, l.track, op.track, "anim"));
    if (op.plano) {
        std::string plano = foldName(*op.plano);
        // In front of the picture is the default plane and is stored as an empty string, so both
        // ways of asking for it yield the same layer key.
        if (plano.empty() || plano == "encima") {
            l.plano.clear();
        } else if (plano == "detras") {
            l.plano = "detras";
        } else {
            return fail("plano: «encima» o «detras» (detrás de la persona)");
        }
    }
    if (end - start > 120) return fail("una capa animada dura como máximo 120 s");
    l.start = roundMs(start);
    l.end = roundMs(end);
    store(p.layers, at, std::move(l));
    return {};
}

}  // namespace

// Empty passes because it stands for "no colour given"; callers that need one fill it in first.
// The cast matters: isxdigit is undefined for a negative char, which bytes beyond ASCII can be.
bool validColor(std::string_view c) {
    if (c.empty()) return true;
    if (c.size() != 7 || c[0] != '#') return false;
    for (char ch : c.substr(1)) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    }
    return true;
}

Result<Rect> clampRect(Rect r) {
    if (!(r.w > 0) || !(r.h > 0)) return fail("la zona debe tener ancho y alto");
    r.x = std::max(0.0, r.x);
    r.y = std::max(0.0, r.y);
    r.w = std::min(r.w, 1 - r.x);
    r.h = std::min(r.h, 1 - r.y);
    if (!(r.w >= 0.005) || !(r.h >= 0.005)) return fail("la zona es demasiado pequeña");
    return r;
}

Result<void> addText(OpCall& c) {
    return putText(c, false);
}
Result<void> setText(OpCall& c) {
    return putText(c, true);
}
Result<void> removeText(OpCall& c) {
    return removeItem(c.p, c.p.texts, c.op.id, "texto no encontrado");
}

Result<void> addAudio(OpCall& c) {
    return putAudio(c, false);
}
Result<void> setAudio(OpCall& c) {
    return putAudio(c, true);
}
Result<void> removeAudio(OpCall& c) {
    return removeItem(c.p, c.p.audio, c.op.id, "audio no encontrado");
}

Result<void> removeEffect(OpCall& c) {
    return removeItem(c.p, c.p.effects, c.op.id, "efecto no encontrado");
}

Result<void> addLayer(OpCall& c) {
    return putLayer(c, false);
}
Result<void> setLayer(OpCall& c) {
    return putLayer(c, true);
}
Result<void> removeLayer(OpCall& c) {
    return removeItem(c.p, c.p.layers, c.op.id, "capa no encontrada");
}

Result<void> setProject(OpCall& c) {
    Project& p = c.p;
    const Op& op = c.op;
    if (!trimSpace(op.name).empty()) p.name = trimSpace(op.name);
    if (op.width || op.height) {
        // The side that was not given comes from the project and is checked too. Both must pass
        // before either is written.
        int64_t w = op.width.value_or(p.width), h = op.height.value_or(p.height);
        auto ok = [](int64_t v) { return v % 2 == 0 && v >= 240 && v <= 3840; };
        if (!ok(w) || !ok(h)) return fail("tamaño inválido (pares, entre 240 y 3840)");
        p.width = w;
        p.height = h;
    }
    if (op.estilo) {
        std::string slug = trimSpace(*op.estilo);
        if (!slug.empty()) TRY(estiloExiste(c.store, slug));
        // An empty slug removes the project's style.
        p.estilo = slug;
    }
    return {};
}


}  // namespace studio
