/*
 * Takes in what the window's capture loop sends for an animated layer and hands it to the project
 * store. layerFrame runs once for a drawn frame, and layerDone then ends the drawing or asks for
 * it again. The two snapshot functions go the other way: they collect layer statuses, add the
 * addresses and turn them into JSON. Nothing is kept here between requests.
 */
#include "server/server_capas.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "http/helpers.h"
#include "project/fotogramas.h"
#include "project/layers.h"
#include "project/projects.h"
#include "server/server.h"
#include "server/state.h"

namespace studio {

namespace {

struct doneBody {
    int64_t frames = 0;
    std::string error;
    bool retry = false;
    static constexpr auto jsonFields() {
        return std::tuple{field("frames", &doneBody::frames), field("error", &doneBody::error),
                          field("retry", &doneBody::retry)};
    }
};

Projects& store(Server& s) {
    return *s.svc().projects;
}

// A decimal integer of the whole text, or nothing.
std::optional<int64_t> entero(std::string_view t) {
    // from_chars skips no spaces and accepts no plus sign, and the test of end refuses trailing
    // text: "12" gives 12, while "12a", " 12" and a number beyond int64_t give nothing.
    int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

}  // namespace

void layerFrame(Server& s, Response& w, Request& r) {
    auto i = entero(r.pathValue("i"));
    if (!i) return writeErr(w, 400, Error("fotograma inválido"));
    // Pixels come with their size, and "alfa=premultiplicada" when their
    // colour is premultiplied; without a size the body is a PNG.
    std::string ancho = r.query("w"), alto = r.query("h"), forma = r.query("alfa");
    // One of the two sizes is enough to mean pixels, so a w without its h is refused below instead
    // of being stored as a PNG.
    bool pixeles = !ancho.empty() || !alto.empty();
    auto wd = entero(ancho), ht = entero(alto);
    // Both sides are bounded before the body is read and before they are narrowed to int for the
    // store.
    if (pixeles && (!wd || !ht || *wd < 1 || *ht < 1 || *wd > kMaxFrameSide || *ht > kMaxFrameSide))
        return writeErr(w, 400, Error("fotograma inválido"));
    // "alfa" only makes sense with pixels; when it is absent they count as "recta".
    if (!forma.empty() && (!pixeles || (forma != "recta" && forma != "premultiplicada")))
        return writeErr(w, 400, Error("fotograma inválido"));
    FormaAlfa alfa = forma == "premultiplicada" ? FormaAlfa::Premultiplicada : FormaAlfa::Recta;
    // One byte beyond the limit tells a body that was too long from one
    // that ends exactly there: a cut frame is never stored.
    int64_t limit = r.bodyLimit() > 0 ? r.bodyLimit() : kBodyLimit;
    auto body = r.readUpTo(limit + 1);
    if (!body) return writeErr(w, 400, body.error());
    if (int64_t(body->size()) > limit) return writeErr(w, 400, Error("el fotograma pasa de 40 MiB"));
    // The pixel buffer is moved into the store, so body must not be used after this call.
    auto e = pixeles
                 ? SaveLayerFramePixels(store(s), r.pathValue("key"), *i, int(*wd), int(*ht), std::move(*body), alfa)
                 : SaveLayerFrame(store(s), r.pathValue("key"), *i, *body);
    if (!e) return writeErr(w, 400, e.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void layerDone(Server& s, Response& w, Request& r) {
    doneBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    std::string key = r.pathValue("key");
    // The order decides when several fields come together: retry wins over error, and error over
    // frames. {"retry": true, "error": "x"} draws again and the error text is dropped.
    Result<void> done = b.retry            ? RetryLayer(store(s), key)
                        : !b.error.empty() ? FailLayer(store(s), key, b.error)
                                           : FinishLayer(store(s), key, b.frames);
    if (!done) return writeErr(w, 400, done.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

Json payloadLayers(Server& s, const Project& p) {
    std::vector<LayerStatus> list;
    for (const auto& l : p.layers) list.push_back(statusConPersona(store(s), p, l));
    return toJson(withURLs(store(s), std::move(list)));
}

Json snapshotLayerJobs(Snapshot& snap) {
    // store() dereferences the pointer, so a server without projects must leave here with an empty
    // list.
    if (!snap.server.svc().projects) return Json::array();
    Projects& ps = store(snap.server);
    return toJson(withURLs(ps, LayerJobs(ps)));
}

}  // namespace studio
