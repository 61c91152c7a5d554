/*
 * Creates and maintains components, which are layers whose folder holds a copy of a style, the
 * texts in content.json and a brenk.json manifest naming the component type and the style.
 * Creation checks its input, fills a new folder and then registers it with an add_layer operation,
 * removing the folder if a step fails. Later calls go from the layer back to its folder and read
 * those files afresh; a folder without a valid manifest does not count as a component. Text
 * changes are saved through the project together with the layer's name, while a style refresh
 * rewrites the folder directly.
 */
#include "project/componente_capas.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "core/workspace.h"
#include "project/layers.h"
#include "project/material.h"
#include "project/ops.h"
#include "project/projects.h"
#include "project/tracks.h"

namespace studio {

namespace {

constexpr double kMinComponente = 0.5;
constexpr double kDurComponente = 4;
// The error text in NuevosComponentes spells this number out, so the two must change together.
constexpr size_t kMaxVarios = 12;

// n counts characters, not bytes, and the ellipsis comes on top: a shortened text has n + 1.
std::string cortar(const std::string& s, size_t n) { return runeCount(s) > n ? truncateRunes(s, n) + "…" : s; }

// content.json: the type key and the texts, keys in alphabetical order.
std::string textoContenido(std::string_view tipo, const Textos& textos) {
    std::map<std::string, std::string> todo(textos.begin(), textos.end());
    // Set after the texts are copied in, so a text with this same key cannot replace the type.
    todo["componente"] = std::string(tipo);
    Json j = Json::object();
    for (const auto& [k, v] : todo) j[k] = v;
    // Bytes that are not UTF-8 (a console argument) are written as U+FFFD,
    // as every other text the studio writes.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<ComponenteDef> defDe(std::string_view tipo) {
    auto def = componenteDef(trimSpace(tipo));
    if (!def) return fail(Errorf("componente desconocido %q: %s", tipo, tiposComponente()));
    return *def;
}

}  // namespace

std::string sinMarcas(std::string_view texto) {
    std::string s;
    for (char c : texto) {
        if (c != '{' && c != '}') s += c;
    }
    // The CRLF pairs go first, or each would leave a stray carriage return behind.
    // "{Hola}\r\nmundo" becomes "Hola · mundo".
    return replaceAll(replaceAll(s, "\r\n", "\n"), "\n", " · ");
}

// Takes the first field, in the definition's order, that has visible free text; then the variant;
// then the bare name of the definition.
std::string nombreComponente(const Textos& textos, const ComponenteDef& def) {
    std::string texto;
    for (const CampoDef& c : def.campos) {
        // Choices, times, materials and colours would make poor names. The keys on the next line
        // are skipped by name because these flags do not cover them.
        if (!c.opciones.empty() || c.tiempos || c.material || c.color) continue;
        if (c.clave == "zona" || c.clave == "punto" || c.clave == "serie" || c.clave == "objeto") continue;
        auto it = textos.find(c.clave);
        if (it == textos.end()) continue;
        // A text made up of braces or spaces ends up empty here, and the search goes on to the
        // next field.
        texto = trimSpace(sinMarcas(it->second));
        if (!texto.empty()) break;
    }
    if (texto.empty()) {
        if (auto it = textos.find("variante"); it != textos.end()) texto = trimSpace(it->second);
    }
    if (texto.empty()) return def.nombre;
    return def.nombre + ": " + cortar(texto, 40);
}

// Gives "detras" or an empty string, which stands for above. An explicit request comes before the
// defaults, so "encima" also overrides a definition that goes behind.
Result<std::string> planoComponente(std::string_view plano, const Textos& textos, const ComponenteDef& def) {
    std::string p = foldName(plano);
    if (p == "detras") {
        if (std::find(tiposDetras.begin(), tiposDetras.end(), def.tipo) == tiposDetras.end()) {
            // The message lists the types by hand, so a change to tiposDetras has to be made here
            // as well.
            return fail(Errorf("«%s» va encima: detrás de la persona solo pueden ir palabra, letrero, lluvia, galeria, "
                               "foco, sala, tunel y desenfoque",
                               def.tipo));
        }
        return std::string("detras");
    }
    if (p == "encima") return std::string();
    if (!p.empty()) return fail(Error("plano: «encima» o «detras» (detrás de la persona)"));
    if (def.detras) return std::string("detras");
    if (def.tipo == "galeria") {
        auto it = textos.find("variante");
        std::string v = it == textos.end() ? "" : it->second;
        // A gallery goes behind when its variant is missing or is one of these three; its other
        // variants go above.
        if (v.empty() || v == "pila" || v == "muro" || v == "corte") return std::string("detras");
    }
    return std::string();
}

// Returns the resolved folder with a copy of the layer, so changes to that copy do not reach the
// project.
Result<std::pair<std::string, Layer>> capaDe(const Projects& ps, const Project& p, std::string_view id) {
    for (const Layer& l : p.layers) {
        if (l.id != id) continue;
        std::string dir = TRY(layerDir(ps, l.dir));
        return std::pair{dir, l};
    }
    return fail(Errorf("no hay una capa %s en el proyecto", id));
}

Result<void> escribirCompManifest(const std::string& dir, const compManifest& m) {
    std::string text = TRY(encodeValue(m, true));
    return writeFileAtomic(pathJoin(dir, "brenk.json"), text + "\n");
}

std::optional<compManifest> leerCompManifest(const std::string& dir) {
    auto text = readOwnFile(pathJoin(dir, "brenk.json"));
    if (!text) return std::nullopt;
    compManifest m;
    // NuevoComponente leaves type at its default, which has to be the value tested below. Clearing
    // it first means that a file with no type is refused instead of passing on that default.
    m.type.clear();
    if (!decodeJsonInto(*text, m) || m.type != "componente") return std::nullopt;
    return m;
}

// A missing file, broken JSON or a root that is not an object gives an empty set, so callers
// cannot tell these from a component without texts. Values that are not strings are skipped.
Textos textosDeCarpeta(const std::string& dir) {
    Textos out;
    auto text = readOwnFile(pathJoin(dir, "content.json"));
    if (!text) return out;
    auto j = parseJson(*text);
    if (!j || !j->is_object()) return out;
    for (const auto& [k, v] : j->items()) {
        if (k != "componente" && v.is_string()) out[k] = v.get<std::string>();
    }
    return out;
}

// The pair is empty unless the layer is a component of the effect group; otherwise it holds the
// type and the variant.
std::pair<std::string, std::string> efectoDeCapa(const Projects& ps, const Layer& l) {
    auto dir = layerDir(ps, l.dir);
    if (!dir) return {};
    auto m = leerCompManifest(*dir);
    if (!m) return {};
    auto def = componenteDef(m->componente);
    if (!def || def->grupo != kGrupoEfecto) return {};
    return {m->componente, textoDeCapa(ps, "variante", l)};
}

std::string textoDeCapa(const Projects& ps, std::string_view clave, const Layer& l) {
    // The folder is resolved and content.json read again on each call, so several keys of one
    // layer cost several reads.
    auto dir = layerDir(ps, l.dir);
    if (!dir) return "";
    Textos t = textosDeCarpeta(*dir);
    auto it = t.find(std::string(clave));
    return it == t.end() ? "" : trimSpace(it->second);
}

// Gives a value for the "resalte" effect with the "impacto" flash, and nothing for other layers.
std::optional<ImpactoInfo> impactoDe(const Projects& ps, const Project& p, const Layer& l) {
    if (efectoDeCapa(ps, l).first != "resalte" || textoDeCapa(ps, "destello", l) != "impacto") return std::nullopt;
    double offset = 0.6;
    // The first of the layer's times replaces the default offset of 0.6 s.
    if (auto v = nums(textoDeCapa(ps, "tiempos", l), 24); v && !v->empty()) offset = (*v)[0];
    ImpactoInfo im;
    // A layer that starts at 10 with offset 0.6 gives a window from about 10.667 to 10.767. A
    // window that would begin at or after the layer's end is dropped, and one that runs past it is
    // cut short.
    im.desde = (l.start + offset) + 1.0 / 15;
    im.hasta = im.desde + 0.1;
    if (im.desde >= l.end) return std::nullopt;
    im.hasta = std::min(im.hasta, l.end);
    std::string modo = ps.hooks.modoAnalisis ? ps.hooks.modoAnalisis(l) : "";
    if (modo == "persona" || modo == "objeto") {
        // These two modes need a finished analysis: without the hook, or before the status is
        // ready, there is no result. Other modes go on to the zone below.
        if (!ps.hooks.personaStatusModo) return std::nullopt;
        PersonaStatus st = ps.hooks.personaStatusModo(p, modo, l);
        if (!st.ready) return std::nullopt;
        im.key = st.key;
        int64_t cada = st.cada > 0 ? st.cada : 1;
        // Converts the time since the layer's start into an index of analysed frames, one for
        // every cada frames of video: 0.667 s at 30 fps with cada 3 gives 6. The next line keeps
        // it within the frames that exist.
        int64_t cuadro = int64_t(std::floor((im.desde - l.start) * st.fps / double(cada)));
        im.cuadro = std::max<int64_t>(0, std::min(cuadro, st.frames - 1));
        return im;
    }
    auto z = nums(textoDeCapa(ps, "zona", l), 4);
    if (!z || z->size() != 4) return std::nullopt;
    // The zone is written in percent and handed on as fractions: 10, 20, 50, 40 becomes 0.1, 0.2,
    // 0.5, 0.4.
    im.zona = std::vector<double>{(*z)[0] / 100, (*z)[1] / 100, (*z)[2] / 100, (*z)[3] / 100};
    return im;
}

Result<std::pair<Project, Layer>> NuevoComponente(Projects& ps, const Estilos& estilos, const Context& ctx,
                                                  const std::string& id, std::string_view author,
                                                  const ComponenteInput& in) {
    // The type, texts, plane, style and times are all checked before the folder is made, so bad
    // input leaves nothing on disk.
    Project p = TRY(ps.Load(id));
    ComponenteDef def = TRY(defDe(in.tipo));
    Textos textos = TRY(limpiarTextos(in.textos, def));
    std::string plano = TRY(planoComponente(in.plano, textos, def));
    std::string slug = trimSpace(in.estilo);
    // Without a style of its own the component takes the one that goes with the project.
    if (slug.empty()) slug = estilos.EstiloDe(p.estilo);
    if (!estilos.fsDe(slug)) return fail(Errorf("no existe el estilo «%s»", slug));

    double largo = p.seqLength();
    if (largo <= 0) return fail(Error("el proyecto no tiene clips: agrega video antes de poner componentes"));
    // The start is pulled back so that half a second remains: in a 10 s sequence a start of 12
    // becomes 9.5 and the default end 10. An explicit end can still make the span too short, which
    // the check below refuses.
    double desde = std::max(0.0, std::min(in.from.value_or(0), std::max(0.0, largo - kMinComponente)));
    double hasta = in.to ? std::min(largo, *in.to) : std::min(largo, desde + kDurComponente);
    if (hasta - desde < kMinComponente) return fail(Error("un componente necesita al menos medio segundo"));

    std::string nombre = trimSpace(in.nombre);
    if (nombre.empty()) nombre = nombreComponente(textos, def);
    std::string primero;
    // The folder is named after the first declared field, even where the layer's name came from
    // another one.
    if (!def.campos.empty()) {
        if (auto it = textos.find(def.campos[0].clave); it != textos.end()) primero = sinMarcas(it->second);
    }
    std::string dir = TRY(nuevaCarpetaCapa(ps, def.nombre + " " + cortar(primero, 30)));
    // Failures from here on must return through this, so that a half-filled folder is not left
    // behind.
    auto deshacer = [&](Error e) -> Result<std::pair<Project, Layer>> {
        removeTree(dir);
        return fail(std::move(e));
    };

    auto ref = estilos.copiarEstiloEnCapa(dir, slug, true);
    if (!ref) return deshacer(ref.error());
    if (auto r = writeFileAtomic(pathJoin(dir, "content.json"), textoContenido(def.tipo, textos)); !r) {
        return deshacer(r.error());
    }
    if (def.tipo == "galeria") {
        if (auto r = materialEnCapa(ps, ctx, dir, textos["material"]); !r) return deshacer(r.error());
    }
    compManifest m;
    m.title = nombre;
    m.componente = def.tipo;
    // What the copy returned is stored in the manifest; Componentes later compares its huella with
    // the style's current one to tell whether the layer is out of date.
    m.estilo = *ref;
    m.editable = {{"content.json", "texts", "Textos del componente"}};
    if (auto r = escribirCompManifest(dir, m); !r) return deshacer(r.error());

    auto rel = ps.core().WS.Rel(dir);
    if (!rel) return deshacer(rel.error());
    Op op;
    op.op = "add_layer";
    op.src = replaceAll(*rel, "\\", "/");
    op.name = nombre;
    op.from = desde;
    op.to = hasta;
    op.track = in.track;
    // Left unset for a component that goes above.
    if (!plano.empty()) op.plano = plano;
    auto hecho = ps.ApplyOps(ctx, id, {op}, 0, author);
    if (!hecho) return deshacer(hecho.error());
    if (hecho->layers.empty()) return deshacer(Error("la capa no quedó en el proyecto"));
    // This relies on add_layer putting the new layer at the end of the list.
    Layer capa = hecho->layers.back();
    return std::pair{std::move(*hecho), std::move(capa)};
}

componentesPuestos NuevosComponentes(Projects& ps, const Estilos& estilos, const Context& ctx, const std::string& id,
                                     const std::vector<ComponenteInput>& entradas, std::string_view author) {
    componentesPuestos out;
    if (entradas.empty() || entradas.size() > kMaxVarios) {
        out.error = Error("varios: de 1 a 12 componentes");
        return out;
    }
    // A first pass checks the type, texts and plane of the whole batch, so a mistake in the last
    // entry is found before the first is placed. The style and times are checked later, entry by
    // entry.
    for (size_t i = 0; i < entradas.size(); i++) {
        const ComponenteInput& in = entradas[i];
        auto def = componenteDef(trimSpace(in.tipo));
        if (!def) {
            out.error = Errorf("el %d.º: componente desconocido %q: %s", i + 1, in.tipo, tiposComponente());
            return out;
        }
        auto textos = limpiarTextos(in.textos, *def);
        if (!textos) {
            out.error = Errorf("el %d.º (%s): %w", i + 1, def->tipo, textos.error());
            return out;
        }
        if (auto pl = planoComponente(in.plano, *textos, *def); !pl) {
            out.error = Errorf("el %d.º (%s): %w", i + 1, def->tipo, pl.error());
            return out;
        }
    }
    for (size_t i = 0; i < entradas.size(); i++) {
        auto r = NuevoComponente(ps, estilos, ctx, id, author, entradas[i]);
        if (!r) {
            // The batch is not undone on failure: if the third entry fails, the first two stay in
            // the project and are returned in capas along with the error.
            out.error = Errorf("el %d.º (%s): %w (los anteriores quedaron puestos)", i + 1, entradas[i].tipo, r.error());
            // With nothing placed, out.p is still empty, so the stored project is loaded for the
            // caller. Otherwise it already holds the state after the last success.
            if (out.capas.empty()) {
                if (auto p = ps.Load(id)) out.p = std::move(*p);
            }
            return out;
        }
        out.p = std::move(r->first);
        out.capas.push_back(std::move(r->second));
    }
    return out;
}

Result<std::pair<Project, Layer>> DuplicarComponente(Projects& ps, const Estilos& estilos, const Context& ctx,
                                                     const std::string& id, std::string_view layerID,
                                                     std::string_view author) {
    Project p = TRY(ps.Load(id));
    auto capa = capaDe(ps, p, layerID);
    std::optional<compManifest> m;
    if (capa) m = leerCompManifest(capa->first);
    // An unknown layer and a layer without a manifest get the same message.
    if (!m) return fail(Error("esa capa no es un componente"));
    const Layer& l = capa->second;
    double d = l.end - l.start, largo = p.seqLength();
    double desde = l.end;
    // The copy goes right after the original if half a second is free there, otherwise right
    // before it, otherwise on top of it. In a 10 s sequence a layer at 7–9.8 is copied to 4.2–7,
    // and one at 1–9.8 to the same 1–9.8.
    if (largo < l.end + kMinComponente) {
        desde = l.start - d;
        if (desde < 0) desde = l.start;
    }
    ComponenteInput in;
    in.tipo = m->componente;
    in.textos = textosDeCarpeta(capa->first);
    in.estilo = m->estilo.slug;
    in.from = desde;
    in.to = std::min(largo, desde + d);
    in.track = l.track;
    in.nombre = l.name;
    // "encima" is spelled out because an empty plane would let planoComponente apply the type's
    // default, which could send the copy behind.
    in.plano = l.plano == "detras" ? "detras" : "encima";
    return NuevoComponente(ps, estilos, ctx, id, author, in);
}

std::vector<CompEstado> Componentes(const Projects& ps, const Estilos& estilos, const Project& p) {
    std::vector<CompEstado> out;
    // Styles already looked up, by slug. A failed lookup is kept too, as an empty value, so layers
    // that share a style ask for it once.
    std::map<std::string, std::optional<EstiloInfo>> vistos;
    for (const Layer& l : p.layers) {
        auto dir = layerDir(ps, l.dir);
        if (!dir) continue;
        auto m = leerCompManifest(*dir);
        if (!m) continue;
        CompEstado e;
        e.capa = l.id;
        e.tipo = m->componente;
        e.textos = textosDeCarpeta(*dir);
        e.estilo = m->estilo.slug;
        e.estiloNombre = m->estilo.nombre;
        e.version = m->estilo.version;
        auto it = vistos.find(e.estilo);
        if (it == vistos.end()) {
            std::optional<EstiloInfo> info;
            if (auto r = estilos.Info(e.estilo)) info = std::move(*r);
            it = vistos.emplace(e.estilo, std::move(info)).first;
        }
        if (it->second) {
            e.versionActual = it->second->version;
            e.estiloNombre = it->second->nombre;
            // The huella decides this, not the version number.
            e.desactualizado = it->second->huella != m->estilo.huella;
        } else {
            // The style can no longer be read, so the name and version shown are those kept in the
            // manifest.
            e.sinEstilo = true;
        }
        out.push_back(std::move(e));
    }
    return out;
}

Result<CompEstado> ActualizarComponente(Projects& ps, const Estilos& estilos, const Project& p,
                                        std::string_view layerID, std::string_view slug) {
    auto [dir, l] = TRY(capaDe(ps, p, layerID));
    auto m = leerCompManifest(dir);
    if (!m) return fail(Error("esa capa no es un componente con estilo"));
    std::string s = trimSpace(slug);
    // An empty slug copies the layer's own style again; another slug switches the layer to that
    // style.
    if (s.empty()) s = m->estilo.slug;
    // The manifest is rewritten after the copy succeeds, so a failed copy leaves it naming the old
    // style.
    m->estilo = TRY(estilos.copiarEstiloEnCapa(dir, s, true));
    TRY(escribirCompManifest(dir, *m));
    ps.core().Bump();
    // The state is read back from disk, so it reflects the manifest just written.
    for (CompEstado& e : Componentes(ps, estilos, p)) {
        if (e.capa == layerID) return std::move(e);
    }
    return CompEstado{};
}

Result<void> TextosComponente(Projects& ps, const Context& ctx, Project& p, std::string_view layerID,
                              const Textos& textos, std::string_view author) {
    auto [dir, l] = TRY(capaDe(ps, p, layerID));
    auto m = leerCompManifest(dir);
    if (!m) return fail(Error("esa capa no es un componente con estilo"));
    auto def = componenteDef(m->componente);
    if (!def) return fail(Errorf("componente desconocido %q", m->componente));
    Textos limpios = TRY(limpiarTextos(textos, *def));
    // Done before the texts are saved, so a failure here leaves the old content.json in place.
    if (def->tipo == "galeria") TRY(materialEnCapa(ps, ctx, dir, limpios["material"]));
    // The layer is named after its texts, by whoever changed them; the texts
    // and the name are one undo step, whose undo puts the texts back.
    std::vector<Op> ops;
    // A name typed by hand is replaced as well, since the comparison is with the name derived from
    // the texts.
    if (std::string nombre = nombreComponente(limpios, *def); nombre != l.name) {
        Op op;
        op.op = "set_layer";
        op.id = l.id;
        op.name = nombre;
        ops.push_back(std::move(op));
    }
    // content.json is handed over with the operations instead of being written here. This call is
    // made even when the name stays the same and ops is empty.
    p = TRY(ps.ApplyWithFiles(ctx, p.id, {histFile{l.dir, "content.json", textoContenido(def->tipo, limpios)}}, ops,
                              "cambiar un componente", author));
    ps.core().Bump();
    return {};
}

estiloAplicado AplicarEstilo(Projects& ps, const Estilos& estilos, const Context& ctx, const std::string& id,
                             std::string_view slug, bool refrescar, std::string_view author) {
    estiloAplicado out;
    std::string s = trimSpace(slug);
    Op op;
    op.op = "set_project";
    op.estilo = s;
    auto r = ps.ApplyOps(ctx, id, {op}, 0, author);
    if (!r) {
        out.error = r.error();
        return out;
    }
    out.p = std::move(*r);
    // The project's style is already saved at this point. An empty slug names no style to copy, so
    // the layers are left as they are.
    if (!refrescar || s.empty()) return out;
    for (const CompEstado& e : Componentes(ps, estilos, out.p)) {
        // Layers that already have this style in its current form are skipped; the rest are
        // refreshed or switched to it.
        if (e.estilo == s && !e.desactualizado) continue;
        if (auto a = ActualizarComponente(ps, estilos, out.p, e.capa, s); !a) {
            // Stops at the first failure. The layers done so far keep the new style and are
            // counted in refrescadas.
            out.error = a.error();
            return out;
        }
        out.refrescadas++;
    }
    return out;
}

Result<Project> EstiloEnSubtitulos(Projects& ps, const Context& ctx, const std::string& id, std::string_view slug,
                                   std::string_view author) {
    Project p = TRY(ps.Load(id));
    std::string s = trimSpace(slug);
    std::vector<Op> ops;
    for (const TextItem& t : p.texts) {
        // Texts without word timings are left alone, and so are those that already have the style.
        if (t.words.empty() || t.estilo == s) continue;
        Op op;
        op.op = "set_text";
        op.id = t.id;
        op.estilo = s;
        ops.push_back(std::move(op));
    }
    // With nothing to change, the loaded project is returned and no edit is applied.
    if (ops.empty()) return p;
    return ps.ApplyOps(ctx, id, ops, 0, author);
}

}  // namespace studio
