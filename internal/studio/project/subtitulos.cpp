/*
 * Moves subtitles between a project and the jobs that make them, and switches the project between
 * classic texts and dynamic layers. The texts with word times are the source for both modes:
 * palabrasDelProyecto flattens them into timeline words, and asegurarPalabras groups those into
 * the file of each dynamic layer. A content key decides whether that file is written again, with
 * an in-memory cache in front of the key. ModoSubtitulos first readies the layers and then changes
 * track visibility in one last batch. PonerSubtitulos runs it again after new phrases are stored,
 * so that the layer spans follow the new texts.
 */
#include "project/subtitulos.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "base/digest.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/workspace.h"
#include "project/componente_capas.h"
#include "project/layers.h"
#include "project/projects.h"
#include "project/tracks.h"

namespace studio {

namespace {

// This text is stored in each palabras.json but is not part of the key, so new wording reaches an
// existing file only when its key changes.
constexpr std::string_view kNotaPalabras =
    "Tolvane: los grupos de palabras de los subtítulos en el tramo de esta capa (segundos desde que empieza), la "
    "palabra de impacto (i), cómo se entrega cada grupo (e) y si va arriba (z). No lo edites: se rehace solo si "
    "cambian los subtítulos o las opciones de la capa (porGrupo, entrega, impactos, sin, arriba).";
constexpr std::string_view kSinPistaSubtitulos =
    "primero crea los subtítulos (Herramientas > Subtítulos): los textos dinámicos salen de ellos";

// The length is that of the clips alone; a text or layer that runs past the last clip does not
// extend it.
double largo(const Project& p) {
    double n = 0;
    for (const auto& c : p.clips) n += c.Dur();
    return n;
}

// The track "Subtítulos" of the project as the mode reads it: found by its
// reference and of kind "text".
const Track* pistaSubtitulos(const Project& p) {
    // findTrackRef fails when several tracks share the name, so an ambiguous project counts as one
    // without a subtitle track.
    auto i = findTrackRef(p, kPistaSubtitulos);
    if (!i || p.tracks[*i].kind != "text") return nullptr;
    return &p.tracks[*i];
}

// The pointer looks into p.tracks and holds only until that vector changes. An unknown id gives
// null.
const Track* pistaDe(const Project& p, std::string_view id) {
    for (const auto& t : p.tracks)
        if (t.id == id) return &t;
    return nullptr;
}

bool esDinamica(const Projects& ps, const Layer& l) { return efectoDeCapa(ps, l).first == "dinamico"; }

// Returns copies in order of start, with ties in project order. ModoSubtitulos pairs them by
// position with the spans it needs, so this order decides which layer is reused for which span.
std::vector<Layer> capasDinamicas(const Projects& ps, const Project& p) {
    std::vector<Layer> out;
    for (const auto& l : p.layers)
        if (esDinamica(ps, l)) out.push_back(l);
    std::stable_sort(out.begin(), out.end(), [](const Layer& a, const Layer& b) { return a.start < b.start; });
    return out;
}

// Only builds the operation; nothing changes until the caller passes it to ApplyOps.
Op opPista(const std::string& id, bool hidden) {
    Op op;
    op.op = "set_track";
    op.id = id;
    op.hidden = hidden;
    return op;
}

Json jsonDeTextos(const Textos& t) {
    Json j = Json::object();
    for (const auto& [k, v] : t) j[k] = v;
    return j;
}

}  // namespace

Result<subProyecto> fuenteSubtitulos(const Projects& ps, const std::string& id, std::string_view source) {
    Project p = TRY(ps.Load(id));
    subProyecto out;
    out.width = p.width;
    out.height = p.height;
    out.clips = p.clips.size();
    out.length = largo(p);
    out.estilo = p.estilo;
    out.modo = ModoDeSubtitulos(ps, p);
    std::string src = trimSpace(source);
    std::string f = foldName(src);
    if (src.empty() || f == "mezcla" || f == "todo") return out;
    size_t i = TRY(findTrackRef(p, src));
    const Track& t = p.tracks[i];
    if (t.role == "clips") return out;
    out.mezcla = false;
    out.pista = t.name;
    auto tramo = [&](const std::string& file, double start, double in, double out_) -> Result<void> {
        // A piece that starts after the last clip is dropped, and one that runs past it is
        // shortened. With a length of 20, a piece at 15 that uses 2 to 12 of its file keeps
        // min(10, 5) = 5 s.
        if (start >= out.length) return {};
        std::string abs = TRY(ps.core().WS.Abs(file));
        out.tramos.push_back({file, abs, start, in, std::min(out_ - in, out.length - start)});
        return {};
    };
    for (const auto& a : p.audio)
        if (a.track == t.id) TRY(tramo(a.src, a.start, a.in, a.out));
    // Image overlays have no sound to transcribe, so they are passed over.
    for (const auto& o : p.overlays)
        if (o.track == t.id && KindOf(o.src) == "video") TRY(tramo(o.src, o.start, o.in, o.out));
    return out;
}

Result<std::string> PonerSubtitulos(Projects& ps, const Estilos& estilos, const Context& ctx, const std::string& id,
                                    std::string_view author, const subEntrega& e) {
    Project p = TRY(ps.Load(id));
    std::vector<Op> ops;
    // A track that can't be found is no error here: there is simply nothing to remove. Removals
    // and additions go in the same batch, so the old phrases are not dropped in a separate step.
    if (auto i = findTrackRef(p, e.track); i && p.tracks[*i].kind == "text") {
        for (const auto& t : p.texts) {
            if (t.track != p.tracks[*i].id) continue;
            Op op;
            op.op = "remove_text";
            op.id = t.id;
            ops.push_back(std::move(op));
        }
    }
    for (const auto& f : e.phrases) {
        Op op;
        op.op = "add_text";
        op.text = f.text;
        op.start = f.start;
        op.end = f.end;
        op.position = e.position;
        op.size = e.size;
        op.color = "#ffffff";
        op.box = true;
        // The track goes in as the entry's own reference rather than an id, since it may not have
        // been found above.
        op.track = e.track;
        std::vector<Word> words;
        for (const auto& w : f.words) words.push_back({w.S, w.E, w.W});
        op.words = std::move(words);
        op.highlight = e.highlight;
        if (!e.estilo.empty()) op.estilo = e.estilo;
        ops.push_back(std::move(op));
    }
    Project stored = TRY(ps.ApplyOps(ctx, id, ops, 0, author));
    if (e.modo == kModoDinamicos) {
        // No options are given, so the layers keep those they have. The phrases are already stored
        // at this point, so a failure here is not returned and the earlier project is used for the
        // label.
        if (auto again = ModoSubtitulos(ps, estilos, ctx, id, kModoDinamicos, std::nullopt, author))
            stored = std::move(*again);
    }
    if (!stored.texts.empty()) {
        // The label comes from the track the last text really landed on; the reference in the
        // entry is only the fallback.
        if (const Track* t = pistaDe(stored, stored.texts.back().track)) return Sprintf("%s «%s»", t->id, t->name);
    }
    return e.track;
}

// Takes the first text track whose folded name is «subtitulos». If there is none, the words of
// every text that has them are used.
std::vector<spokenWord> palabrasDelProyecto(const Project& p) {
    const Track* pista = nullptr;
    for (const auto& t : p.tracks) {
        if (t.kind == "text" && foldName(t.name) == "subtitulos") {
            pista = &t;
            break;
        }
    }
    std::vector<spokenWord> out;
    for (const auto& t : p.texts) {
        if (t.words.empty() || (pista && t.track != pista->id)) continue;
        // Word times are stored relative to their text: a word at 0.5 to 0.8 in a text that starts
        // at 12 comes out as 12.5 to 12.8.
        for (const auto& w : t.words) out.push_back({t.start + w.s, t.start + w.e, w.w});
    }
    // The stable sort keeps words with equal starts in text order, so the same project always
    // yields the same list and the same key.
    std::stable_sort(out.begin(), out.end(), [](const spokenWord& a, const spokenWord& b) { return a.S < b.S; });
    return out;
}

// The key is the first 24 hex digits of the SHA-256 of a JSON list and a newline. Its elements,
// their order and the rounding of a and b are all part of it: altering one gives layers new keys
// and makes their files be written again.
std::string clavePalabras(const std::vector<spokenWord>& words, const opcionesDin& o, double a, double b) {
    Json list = Json::array();
    list.push_back(2);
    Json ws = Json::array();
    for (const auto& w : words) ws.push_back(toJson(w));
    list.push_back(std::move(ws));
    list.push_back(o.porGrupo);
    list.push_back(o.entrega);
    Json imp = Json::object();
    for (const auto& k : o.impactos) imp[k] = true;  // a std::set: sorted
    list.push_back(std::move(imp));
    list.push_back(roundMs(a));
    list.push_back(roundMs(b));
    // These two are added only when one of them is set, so a layer that uses neither keeps the key
    // of the shorter list.
    if (!o.sin.empty() || !o.arriba.empty()) {
        list.push_back(o.sin);
        Json arriba = Json::array();
        for (const auto& t : o.arriba) arriba.push_back(Json::array({t.desde, t.hasta}));
        list.push_back(std::move(arriba));
    }
    std::string text = encodeJson(list).value_or("") + "\n";
    return sha256Hex(text).substr(0, 24);
}

namespace {

// A quick fingerprint of a layer's inputs, so that the content key (a digest
// of their JSON text) is made again only when one of them changed: a state
// poll asks for every dynamic layer's file each time.
uint64_t huellaRapida(const std::vector<spokenWord>& words, const opcionesDin& o, double a, double b) {
    // Each byte is xored in and the result multiplied, so order matters. The value is only looked
    // up in this process's memory and never stored, which is why the raw bytes of doubles and
    // sizes will do.
    uint64_t h = 1469598103934665603ULL;
    auto bytes = [&](const void* d, size_t n) {
        const auto* c = static_cast<const unsigned char*>(d);
        for (size_t i = 0; i < n; i++) h = (h ^ c[i]) * 1099511628211ULL;
    };
    auto texto = [&](std::string_view t) {
        // The length goes in first so that neighbouring texts can't run together: «ab», «c» and
        // «a», «bc» give different bytes.
        size_t n = t.size();
        bytes(&n, sizeof n);
        bytes(t.data(), n);
    };
    for (const auto& w : words) {
        bytes(&w.S, sizeof w.S);
        bytes(&w.E, sizeof w.E);
        texto(w.W);
    }
    bytes(&o.porGrupo, sizeof o.porGrupo);
    texto(o.entrega);
    for (const auto& k : o.impactos) texto(k);
    for (const auto& f : o.sin) texto(f);
    for (const auto& t : o.arriba) {
        bytes(&t.desde, sizeof t.desde);
        bytes(&t.hasta, sizeof t.hasta);
    }
    bytes(&a, sizeof a);
    bytes(&b, sizeof b);
    return h;
}

// The lock is not held while the key is made. Two threads may then compute the same key at once,
// which costs time but stores the same value twice.
std::string claveRecordada(const std::vector<spokenWord>& words, const opcionesDin& o, double a, double b) {
    static std::mutex mu;
    static std::map<uint64_t, std::string> claves;
    uint64_t h = huellaRapida(words, o, a, b);
    {
        std::lock_guard lock(mu);
        if (auto it = claves.find(h); it != claves.end()) return it->second;
    }
    std::string clave = clavePalabras(words, o, a, b);
    std::lock_guard lock(mu);
    // Old fingerprints are never looked up again once a layer changes, so the map is emptied when
    // it passes 4096 entries; the keys are made anew on demand.
    if (claves.size() > 4096) claves.clear();
    claves[h] = clave;
    return clave;
}

// The key a written palabras.json carries: its writer puts it first after
// the version, so the start of the file tells.
std::string claveEscrita(const std::string& file) {
    auto text = readOwnFile(file);
    if (!text) return "";
    // Must match the start of what marshal writes for palabrasCapa. If its first fields, their
    // order or the version change, no key is recognised and each call writes the file again.
    constexpr std::string_view kInicio = "{\"version\":2,\"clave\":\"";
    // The 25 are the 24 characters of the key and its closing quote. A file of another shape gives
    // "", which equals no real key, so it is replaced.
    if (!hasPrefix(*text, kInicio) || text->size() < kInicio.size() + 25) return "";
    if ((*text)[kInicio.size() + 24] != '"') return "";
    return text->substr(kInicio.size(), 24);
}

}  // namespace

// The options come from the texts in the layer's folder and the span from the layer itself, so
// editing either one changes the key, just as editing a subtitle does.
void asegurarPalabras(const Projects& ps, const Project& p, const Layer& l) {
    if (!esDinamica(ps, l)) return;
    auto dir = layerDir(ps, l.dir);
    if (!dir) return;
    opcionesDin o = opcionesDinamico(jsonDeTextos(textosDeCarpeta(*dir)));
    std::vector<spokenWord> words = palabrasDelProyecto(p);
    std::string clave = claveRecordada(words, o, l.start, l.end);
    std::string file = pathJoin(*dir, "palabras.json");
    if (claveEscrita(file) == clave) return;
    std::vector<Word> tl;
    // The words stay in timeline seconds here; agruparDinamico gets the layer's span along with
    // them.
    for (const auto& w : words) tl.push_back({w.S, w.E, w.W});
    palabrasCapa out{2, clave, agruparDinamico(tl, l.start, l.end, o), std::string(kNotaPalabras)};
    auto text = marshal(out);
    // Both programs may write it, and always the same text for the same key.
    if (text) (void)writeFileAtomic(file, *text, 0644);
}

std::string ModoDeSubtitulos(const Projects& ps, const Project& p) {
    const Track* sub = pistaSubtitulos(p);
    if (!sub) return "";
    // Both conditions are needed: a hidden subtitle track without a visible dynamic layer still
    // counts as classic. A layer whose track id is unknown does not count as visible.
    if (sub->hidden) {
        for (const auto& l : p.layers) {
            const Track* t = pistaDe(p, l.track);
            if (t && !t->hidden && esDinamica(ps, l)) return std::string(kModoDinamicos);
        }
    }
    return std::string(kModoClasicos);
}

// Both directions start from the same checks, so even going back to classic needs a subtitle track
// with word times.
Result<Project> ModoSubtitulos(Projects& ps, const Estilos& estilos, const Context& ctx, const std::string& id,
                               std::string_view modo, const std::optional<Textos>& opciones,
                               std::string_view author) {
    Project p = TRY(ps.Load(id));
    std::string m = foldName(trimSpace(modo));
    if (m != kModoDinamicos && m != kModoClasicos) return fail("modo: «dinamicos» o «clasicos»");
    const Track* sub = pistaSubtitulos(p);
    if (!sub) return fail(std::string(kSinPistaSubtitulos));
    // Copied because sub points into p.
    std::string subID = sub->id;
    std::vector<TextItem> items;
    for (const auto& t : p.texts)
        if (t.track == subID && !t.words.empty()) items.push_back(t);
    if (items.empty())
        return fail(
            "la pista «Subtítulos» no tiene subtítulos con el tiempo de cada palabra: rehazlos en Herramientas > "
            "Subtítulos");
    std::stable_sort(items.begin(), items.end(), [](const TextItem& a, const TextItem& b) { return a.start < b.start; });
    std::vector<Layer> capas = capasDinamicas(ps, p);
    auto pistasDe = [](const std::vector<Layer>& ls) {
        std::vector<std::string> out;
        for (const auto& l : ls)
            if (std::find(out.begin(), out.end(), l.track) == out.end()) out.push_back(l.track);
        return out;
    };

    // The dynamic layers are hidden with their tracks, not removed, so their options are there
    // when the mode is switched on again.
    if (m == kModoClasicos) {
        std::vector<Op> ops{opPista(subID, false)};
        for (const auto& t : pistasDe(capas)) ops.push_back(opPista(t, true));
        return ps.ApplyOps(ctx, id, ops, 0, author);
    }

    struct tramo {
        double a, b;
    };
    std::vector<tramo> tramos;
    for (const auto& t : items) {
        // A span is closed once a text would end more than 110 s after the span began. With a span
        // from 0, a text from 108 to 111 opens a new one at 108. A single longer text gets a span
        // of its own.
        if (tramos.empty() || t.end > tramos.back().a + 110) tramos.push_back({t.start, t.end});
        else tramos.back().b = std::max(tramos.back().b, t.end);
    }
    double total = largo(p);
    std::vector<tramo> padded;
    for (size_t i = 0; i < tramos.size(); i++) {
        // Each span is widened by 0.05 s before and 0.4 s after, but its end stops at the first
        // text of the next span or at the end of the clips. A span from 2 to 108 becomes 1.95 to
        // 108.4, or ends at 108.2 if the next text starts there.
        double limite = i + 1 < tramos.size() ? tramos[i + 1].a : total;
        padded.push_back({roundMs(std::max(0.0, tramos[i].a - 0.05)), roundMs(std::min(limite, tramos[i].b + 0.4))});
    }

    Textos opts;
    if (!capas.empty()) {
        // The earliest dynamic layer supplies the options for all spans; the values given by the
        // caller are laid over them.
        if (auto dir = layerDir(ps, capas[0].dir)) opts = textosDeCarpeta(*dir);
    }
    if (opciones) {
        for (const auto& [k, v] : *opciones) {
            std::string val = trimSpace(v);
            if (val.empty()) {
                // A blank value clears these three lists. For any other key it means no change.
                if (k == "impactos" || k == "sin" || k == "arriba") opts.erase(k);
                continue;
            }
            opts[k] = val;
        }
    }
    auto def = componenteDef("dinamico");
    if (!def) return fail("falta el componente «dinamico»");
    // The options are checked before the first layer is touched, so a bad value changes nothing.
    opts = TRY(limpiarTextos(opts, *def));

    std::vector<Op> ops;
    std::vector<Layer> reused;
    for (size_t k = 0; k < padded.size(); k++) {
        if (k < capas.size()) {
            // The texts of a reused layer are written at once, while its new span waits in ops for
            // the final batch.
            TRY(TextosComponente(ps, ctx, p, capas[k].id, opts, author));
            Op op;
            op.op = "set_layer";
            op.id = capas[k].id;
            op.from = padded[k].a;
            op.to = padded[k].b;
            ops.push_back(std::move(op));
            reused.push_back(capas[k]);
        } else {
            ComponenteInput in;
            in.tipo = "dinamico";
            in.textos = opts;
            in.from = padded[k].a;
            in.to = padded[k].b;
            in.track = kPistaDinamicos;
            in.nombre = kPistaDinamicos;
            // This stores the new layer right away, so from here on p no longer shows the project
            // as it is.
            TRY(NuevoComponente(ps, estilos, ctx, id, author, in));
        }
    }
    // Fewer spans than before leave layers over, and those are removed.
    for (size_t k = padded.size(); k < capas.size(); k++) {
        Op op;
        op.op = "remove_layer";
        op.id = capas[k].id;
        ops.push_back(std::move(op));
    }
    ops.push_back(opPista(subID, true));
    // Loaded again because the dynamic track may have been created just now, and its id is needed
    // to show it.
    Project now = TRY(ps.Load(id));
    if (auto i = findTrackRef(now, kPistaDinamicos)) ops.push_back(opPista(now.tracks[*i].id, false));
    // Reused layers may sit on tracks other than the default one; those must be shown as well.
    for (const auto& t : pistasDe(reused)) ops.push_back(opPista(t, false));
    return ps.ApplyOps(ctx, id, ops, 0, author);
}

// Each test that finds no reason to warn returns "", including a layer whose folder or manifest
// can't be read.
std::string ChoqueConDinamicos(const Projects& ps, const Project& p, const Layer& l) {
    if (ModoDeSubtitulos(ps, p) != kModoDinamicos) return "";
    auto dir = layerDir(ps, l.dir);
    if (!dir) return "";
    auto man = leerCompManifest(*dir);
    if (!man) return "";
    auto def = componenteDef(man->componente);
    if (!def || def->tipo == "dinamico" || def->detras) return "";
    bool choca = false;
    for (const auto& d : p.layers) {
        // Layers that only touch do not overlap: one ending at 8 and one starting at 8 are fine
        // together.
        if (d.id == l.id || !esDinamica(ps, d) || !(d.end > l.start && d.start < l.end)) continue;
        const Track* t = pistaDe(p, d.track);
        // A dynamic layer whose track can't be found is taken as visible here.
        if (!t || !t->hidden) {
            choca = true;
            break;
        }
    }
    if (!choca) return "";
    std::vector<std::string> words;
    for (const auto& w : palabrasDelProyecto(p))
        if (w.E > l.start && w.S < l.end) words.push_back(trimSpace(w.W));
    std::string dichas = trimSpace(join(words, " "));
    // A layer that falls in a silent stretch gets no warning, since no words would be drawn under
    // it.
    if (dichas.empty()) return "";
    if (runeCount(dichas) > 70) dichas = truncateRunes(dichas, 70) + "…";
    return Sprintf(
        "«%s» (%s) se ve de %.3f a %.3f s, mientras los textos dinámicos muestran «%s»: pueden quedar uno encima del "
        "otro. Mira un fotograma de ese tramo; si chocan, dale otra posicion al efecto, manda ese tramo arriba "
        "(textos dinámicos, «arriba») o quita ese subtítulo y deja que el efecto lleve la frase.",
        l.name, l.id, l.start, l.end, dichas);
}

}  // namespace studio
