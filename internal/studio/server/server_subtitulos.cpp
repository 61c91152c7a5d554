/*
 * Hands subtitle requests on to the Subtitler and the mode switch, and fills the state poll's list
 * of jobs. Starting and cancelling answer a bare ok, and the job itself shows up in that list; a
 * mode switch answers the whole project payload.
 */
#include "server/server_subtitulos.h"

#include <optional>
#include <string>
#include <tuple>

#include "http/helpers.h"
#include "http/http.h"
#include "project/subtitulos.h"
#include "server/server.h"
#include "server/server_proyectos.h"
#include "server/state.h"
#include "voices/subtitulos.h"

namespace studio {

namespace {

struct modoBody {
    std::string modo;
    // Handed on as an optional, so that ModoSubtitulos can tell absent options from given ones.
    std::optional<Textos> opciones;
    static constexpr auto jsonFields() {
        return std::tuple{field("modo", &modoBody::modo), field("opciones", &modoBody::opciones)};
    }
};

}  // namespace

void subtitlesStart(Server& s, Response& w, Request& r) {
    SubInput in;
    if (auto e = readBody(r, in); !e) return writeErr(w, 400, e.error());
    if (auto e = s.svc().subtitles->Start(r.pathValue("id"), kAutorVentana, in); !e) return writeErr(w, 400, e.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void subtitlesModo(Server& s, Response& w, Request& r) {
    modoBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    auto p = ModoSubtitulos(*s.svc().projects, *s.svc().estilos, r.context(), r.pathValue("id"), b.modo, b.opciones,
                            kAutorVentana);
    if (!p) return writeErr(w, 400, p.error());
    writeProjectPayload(s, w, *p);
}

void subtitlesCancel(Server& s, Response& w, Request& r) {
    // Nothing is checked here: the answer is ok whether or not the project had a job to cancel.
    s.svc().subtitles->Cancel(r.pathValue("id"));
    writeJSON(w, 200, Json{{"ok", true}});
}

Json snapshotSubtitles(Snapshot& snap) {
    Json list = Json::array();
    // Without a Subtitler the key holds an empty array, not null.
    if (Subtitler* sub = snap.server.svc().subtitles)
        for (const auto& j : sub->List()) list.push_back(toJson(j));
    return list;
}

}  // namespace studio
