/*
 * Connects the window's analysis driver to the store of person analyses: handlers take a key, and
 * often a frame index, from the path, call the store and answer with JSON, an image or an error
 * sentence. Nothing is kept here between calls; progress lives in the store under the key. A
 * preparation reports the sizes, the mode and what is already done, frames and masks then travel
 * one by one, and a closing call finishes, fails or retries the analysis. Cut-outs and masks are
 * read back through one shared helper.
 */
#include "server/server_persona.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "analizador/analizador.h"
#include "http/helpers.h"
#include "project/persona.h"
#include "project/projects.h"
#include "server/server.h"
#include "server/state.h"

namespace studio {

namespace {

// The mask body's limit: 8 MiB.
constexpr int64_t kLimiteMascara = 8388608;

// Closes an analysis in one of three ways: retry wins over error, and the other fields count only
// when neither is set. A null inside topes is kept as an empty entry, so the later values keep
// their positions.
struct listoBody {
    int64_t frames = 0;
    RawJson caras;
    std::vector<std::optional<double>> topes;
    std::string error;
    bool retry = false;
    static constexpr auto jsonFields() {
        return std::tuple{field("frames", &listoBody::frames), field("caras", &listoBody::caras),
                          field("topes", &listoBody::topes), field("error", &listoBody::error),
                          field("retry", &listoBody::retry)};
    }
};

// What the preparation answers.
struct preparadaBody {
    int64_t frames = 0, width = 0, height = 0;
    bool soloCaras = false;
    std::string modo;
    int64_t marca = 0;
    // Set only in "objeto" mode, which tells an object analysis with no strokes from an analysis
    // of another kind.
    std::optional<std::vector<trazoObjeto>> trazos;
    std::vector<cuadroHecho> hechos;
    static constexpr auto jsonFields() {
        return std::tuple{field("frames", &preparadaBody::frames),       field("width", &preparadaBody::width),
                          field("height", &preparadaBody::height),       field("soloCaras", &preparadaBody::soloCaras),
                          field("modo", &preparadaBody::modo),           field("marca", &preparadaBody::marca),
                          field("trazos", &preparadaBody::trazos),       field("hechos", &preparadaBody::hechos)};
    }
};

// Needs a project store: it is dereferenced unchecked, so code that may run without one must test
// first, as the state poll does.
Projects& store(Server& s) {
    return *s.svc().projects;
}

// Accepts a whole decimal number only: "12" gives 12, while "", "12a", "+3" and a value beyond 64
// bits give nothing. "-3" gives -3, so the range is left to the caller.
std::optional<int64_t> indice(const std::string& is) {
    int64_t i = 0;
    auto [end, ec] = std::from_chars(is.data(), is.data() + is.size(), i);
    if (is.empty() || ec != std::errc() || end != is.data() + is.size()) return std::nullopt;
    return i;
}

// A cached image of the analysis cache: the key is checked before any path
// is made from it.
void imagenCache(Server& s, Response& w, Request& r, int64_t tope, std::string_view invalido,
                 std::string_view falta, std::string (*camino)(const Projects&, std::string_view, int64_t)) {
    auto i = indice(r.pathValue("i"));
    std::string key = r.pathValue("key");
    // A negative tope means no upper limit; otherwise tope itself is still allowed. Index -1 is
    // refused in both cases.
    if (!i || *i < 0 || (tope >= 0 && *i > tope) || !esClavePersona(key)) return writeErr(w, 400, Error(std::string(invalido)));
    std::string path = camino(store(s), key, *i);
    if (!fileExists(path)) return writeErr(w, 404, Error(std::string(falta)));
    // Set only once the file is known to exist, so the 404 above does not carry it. The browser
    // may reuse the image for 86400 seconds, one day, without asking again.
    w.setHeader("Cache-Control", "private, max-age=86400, immutable");
    serveFile(w, r, path);
}

}  // namespace

void personaPreparar(Server& s, Response& w, Request& r) {
    std::string key = r.pathValue("key");
    auto p = PrepararPersona(r.context(), store(s), key);
    if (!p) return writeErr(w, 400, p.error());
    preparadaBody b;
    b.frames = p->prep.frames;
    b.width = p->width;
    b.height = p->height;
    b.soloCaras = p->prep.modo == "caras";
    b.modo = p->prep.modo;
    b.marca = p->prep.marca;
    if (p->prep.modo == "objeto") b.trazos = p->prep.trazos;
    // Read after the preparation has succeeded, so a failed one never reports finished frames.
    b.hechos = PersonaHechos(store(s), key);
    writeJSON(w, 200, b);
}

void personaCuadro(Server& s, Response& w, Request& r) {
    auto i = indice(r.pathValue("i"));
    if (!i) return writeErr(w, 400, Error("cuadro inválido"));
    // Only the form of the index was checked above; a key or index the store refuses is a 404, not
    // a 400.
    auto path = PersonaCuadro(store(s), r.pathValue("key"), *i);
    if (!path) return writeErr(w, 404, path.error());
    serveFile(w, r, *path);
}

void personaMascara(Server& s, Response& w, Request& r) {
    auto i = indice(r.pathValue("i"));
    if (!i) return writeErr(w, 400, Error("máscara inválida"));
    // One byte beyond the limit tells a body that was too long from one
    // that ends exactly there: a cut mask is never stored.
    auto body = r.readUpTo(kLimiteMascara + 1);
    if (!body) return writeErr(w, 400, body.error());
    // A body of 8388608 bytes passes; one of 8388609 or more is read as 8388609 and refused.
    if (int64_t(body->size()) > kLimiteMascara) return writeErr(w, 400, Error("la máscara pasa de 8 MiB"));
    if (auto e = GuardarMascara(store(s), r.pathValue("key"), *i, *body); !e) return writeErr(w, 400, e.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void personaListo(Server& s, Response& w, Request& r) {
    listoBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    std::string key = r.pathValue("key");
    std::string caras;
    // A null leaves the text empty; anything else is passed to the store as JSON text, without
    // being interpreted here.
    if (!b.caras.value.is_null()) {
        auto enc = encodeJson(b.caras.value);
        if (!enc) return writeErr(w, 400, enc.error());
        caras = *enc;
    }
    // The order decides: a body with both retry and an error retries, and the error text is
    // dropped.
    Result<void> done = b.retry            ? ReintentarPersona(store(s), key)
                        : !b.error.empty() ? FallarPersona(store(s), key, b.error)
                                           : TerminarPersona(store(s), key, b.frames, caras, b.topes);
    if (!done) return writeErr(w, 400, done.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void personaRecorte(Server& s, Response& w, Request& r) {
    // The name also belongs to this route; the pointer type of the last parameter picks the
    // store's function that builds the path. The -1 lifts the upper limit.
    imagenCache(s, w, r, -1, "recorte inválido", "ese recorte no existe", personaRecorte);
}

void personaMascaraVer(Server& s, Response& w, Request& r) {
    imagenCache(s, w, r, kMaxCuadroPersona, "máscara inválida", "esa máscara no existe", personaMascara);
}

void objetoSelector(Server& s, Response& w, Request& r) {
    Analizador* a = s.svc().analizador;
    if (!a) return writeErr(w, 400, Error("el analizador de personas no está disponible"));
    // Both installs run within the request and under its context, and the address is asked for
    // only after they succeed. The first failure ends the call with its own sentence.
    if (auto e = a->InstalarMediaPipe(r.context()); !e) return writeErr(w, 400, e.error());
    if (auto e = a->InstalarObjeto(r.context()); !e) return writeErr(w, 400, e.error());
    auto url = a->AnalizadorURL();
    if (!url) return writeErr(w, 400, url.error());
    writeJSON(w, 200, Json{{"url", *url}});
}

Json snapshotPersonaJobs(Snapshot& snap) {
    if (!snap.server.svc().projects) return Json::array();
    auto list = PersonaJobs(store(snap.server));
    // Without an analyser the jobs are still listed, just without what it would add to them.
    if (Analizador* a = snap.server.svc().analizador) list = a->withAnalizador(std::move(list));
    return toJson(list);
}

}  // namespace studio
