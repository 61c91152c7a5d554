/*
 * Builds the state poll's answer by running a table of fill functions over one shared Snapshot and
 * sorting the result by key. The handler first lets the chat link expire, then reads the change
 * counter, and gathers only when the caller's number differs from it. Fills may leave data for
 * later ones, as the projects fill leaves its ids for the renders fill, so the table's order
 * matters even though the answer is sorted.
 */
#include "server/state.h"

#include <algorithm>
#include <utility>

#include "base/edition.h"
#include "base/version.h"
#include "core/core.h"
#include "server/server.h"
#include "server/server_ajustes.h"
#include "server/server_capas.h"
#include "server/server_cuenta.h"
#include "server/server_persona.h"
#include "server/server_pedidos.h"
#include "server/server_descargas.h"
#include "server/server_estilos.h"
#include "server/server_generaciones.h"
#include "server/server_proyectos.h"
#include "server/server_subtitulos.h"

namespace studio {

namespace {

Json snapshotRev(Snapshot& s) {
    return s.rev;
}
Json snapshotVersion(Snapshot&) {
    return std::string(kVersion);
}
Json snapshotDimensional(Snapshot&) {
    return kEdition.portable;
}
Json snapshotFalse(Snapshot&) {
    return false;
}
Json snapshotFilms(Snapshot& s) {
    // Both the film service and the function that lists its films must be set; otherwise the key
    // holds an empty array.
    const Servicios& svc = s.server.svc();
    return svc.films && svc.listaPeliculas ? svc.listaPeliculas(*svc.films) : Json::array();
}
Json snapshotChat(Snapshot& s) {
    ChatLink* l = s.server.chat();
    return l ? l->estadoChat() : Json(nullptr);
}

}  // namespace

Json snapshotNull(Snapshot&) {
    return nullptr;
}

const std::vector<SnapshotKey>& snapshotKeys() {
    // The settings and the projects come first: the export states are those
    // of the listed projects. Then the keys in the window's order.
    static const std::vector<SnapshotKey> keys{
        {"config", snapshotConfig},         {"projects", snapshotProjects},
        {"renders", snapshotRenders},       {"rev", snapshotRev},
        {"version", snapshotVersion},       {"dimensional", snapshotDimensional},
        {"raviDOR", snapshotChat},  // the chat-link state; null while the link is off
        {"codexLocal", snapshotNull},       {"mac", snapshotFalse},
        {"authError", snapshotAuthError},   {"jobs", snapshotJobs},
        {"cuenta", snapshotCuenta},         {"requests", snapshotRequests},
        {"films", snapshotFilms},           {"layerJobs", snapshotLayerJobs},
        {"personaJobs", snapshotPersonaJobs}, {"downloads", snapshotDownloads},
        {"subtitles", snapshotSubtitles},   {"laminaJobs", snapshotLaminaJobs},
    };
    return keys;
}

Json sortedObject(std::vector<std::pair<std::string, Json>> members) {
    // Sorted before the insertion because the object keeps the order in which its members are
    // added; "laminaJobs" thus comes before "layerJobs".
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    for (auto& [k, v] : members) out[k] = std::move(v);
    return out;
}

Json gatherSnapshot(Server& s, int64_t rev) {
    Snapshot snap{s, rev, {}, {}};
    // Without a Core the settings stay at their default values.
    if (Core* core = s.svc().core) snap.cfg = core->Store->Config();
    std::vector<std::pair<std::string, Json>> members;
    members.reserve(snapshotKeys().size());
    for (const auto& k : snapshotKeys()) members.emplace_back(k.key, k.fill(snap));
    return sortedObject(std::move(members));
}

void state(Server& s, Response& w, Request& r) {
    Core* core = s.svc().core;
    // An expiry found by the poll itself is reported in this very answer.
    caducarChat(s);
    // Read before gathering: a change that arrives meanwhile leaves this answer with the older
    // number, so the next poll differs and gathers again. Read afterwards, the number could hide
    // that change.
    int64_t rev = core ? core->Rev() : 0;
    // Compared as text, so anything but the exact digits, such as "07" for 7, gets the full state.
    if (r.query("rev") == std::to_string(rev)) {
        w.setHeader("Cache-Control", "no-store");
        w.writeHeader(204);
        return;
    }
    // Written as gathered: the records inside keep their own field order.
    writeJSONText(w, 200, encodeJson(gatherSnapshot(s, rev)));
}

}  // namespace studio
