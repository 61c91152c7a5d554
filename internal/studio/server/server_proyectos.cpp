#include "server/server_proyectos.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/core.h"
#include "project/projects.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "project/componente_capas.h"
#include "project/frames.h"
#include "project/subtitulos.h"
#include "project/projects.h"
#include "render/renderer.h"
#include "render/workfolder.h"
#include "server/server.h"
#include "server/server_capas.h"
#include "server/state.h"

namespace studio {

namespace {

struct createBody {
    std::string name;
    std::vector<std::string> srcs;
    static constexpr auto jsonFields() {
        return std::tuple{field("name", &createBody::name), field("srcs", &createBody::srcs)};
    }
};

struct opsBody {
    std::vector<Op> ops;
    int64_t rev = 0;  // the revision the batch was made on; 0 skips the check
    static constexpr auto jsonFields() { return std::tuple{field("ops", &opsBody::ops), field("rev", &opsBody::rev)}; }
};

struct renderBody {
    std::string note;  // stored with the export
    static constexpr auto jsonFields() { return std::tuple{field("note", &renderBody::note)}; }
};

Projects& store(Server& s) {
    return *s.svc().projects;
}

// Every key of the payload but the project itself, in the payload's order:
// the one list of them. A service whose part of the payload lives elsewhere
// gets its line here, calling a function of that service's own file.
Json payloadRest(Server& s, const Project& p) {
    Json out = Json::object();
    out["duration"] = p.seqLength();
    // null when the project was not exported in this run of the program.
    out["render"] = toJson(s.svc().renderer->State(p.id));
    out["history"] = toJson(store(s).History(p.id));
    out["layers"] = payloadLayers(s, p);
    if (const Estilos* est = s.svc().estilos) {
        out["componentes"] = toJson(Componentes(store(s), *est, p));
        out["estilo"] = est->EstiloDe(p.estilo);
    } else {
        out["componentes"] = Json::array();
        out["estilo"] = "brenk";
    }
    out["modoSubtitulos"] = ModoDeSubtitulos(store(s), p);
    return out;
}

// The payload is a map of its own keys, written sorted as every map is; its
// values are records (the project, its history, the export state) and keep
// their declared field order at every depth. The project is written straight
// from its record, with no document in between; extra keys join the payload.
void writePayload(Server& s, Response& w, const Project& p, const Json& extra = Json::object()) {
    Json rest = payloadRest(s, p);
    for (const auto& [k, v] : extra.items()) rest[k] = v;
    std::vector<std::string> keys = {"project"};
    for (const auto& [k, v] : rest.items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    auto encoded = [&]() -> Result<std::string> {
        std::string out;
        out.reserve(1024);
        out += '{';
        for (size_t i = 0; i < keys.size(); i++) {
            if (i > 0) out += ',';
            appendJsonQuote(out, keys[i]);
            out += ':';
            if (keys[i] == "project") {
                TRY(appendJson(out, p));
            } else {
                TRY(appendJsonDocument(out, rest[keys[i]], false, 0));
            }
        }
        out += '}';
        return out;
    };
    writeJSONText(w, 200, encoded());
}

void projects(Server& s, Response& w, Request&) {
    // Written as built: the summaries are records and keep their field order.
    writeJSONText(w, 200, encodeJson(Json{{"projects", toJson(store(s).List())}}));
}

void projectCreate(Server& s, Response& w, Request& r) {
    createBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    auto p = store(s).Create(r.context(), b.name, b.srcs, kAutorVentana);
    if (!p) return writeErr(w, 400, p.error());
    writeJSON(w, 200, *p);
}

void projectGet(Server& s, Response& w, Request& r) {
    auto p = store(s).Load(r.pathValue("id"));
    if (!p) return writeErr(w, 404, p.error());
    writePayload(s, w, *p);
}

void projectDelete(Server& s, Response& w, Request& r) {
    if (auto e = store(s).Delete(r.pathValue("id")); !e) return writeErr(w, 400, e.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

// The values a batch's body may hold: enough for the largest batch with
// long word lists, and few enough that decoding stays within a small
// multiple of the body.
constexpr size_t kMaxValoresLote = 2000000;

// The operations of a decoded body, whatever the case of its key, as the
// decoder will read them.
size_t opsInBody(const Json& j) {
    size_t n = 0;
    if (!j.is_object()) return 0;
    for (const auto& [k, v] : j.items()) {
        if (asciiEqualFold(k, "ops") && v.is_array()) n = std::max(n, v.size());
    }
    return n;
}

void projectOps(Server& s, Response& w, Request& r) {
    opsBody b;
    auto j = readBodyJson(r, kMaxValoresLote);
    if (!j && j.error().is(kDemasiadosValores))
        return writeErr(w, 400, Error(Sprintf("el lote trae demasiados datos (más de %d valores); pártelo en varios",
                                              kMaxValoresLote)));
    // Counted before the operations are made: each one takes far more room
    // than its text.
    if (j && opsInBody(*j) > kMaxOpsLote) return writeErr(w, 400, loteDemasiadoGrande(opsInBody(*j)));
    if (!j || !fromJson(*j, b)) return writeErr(w, 400, bodyError(j, "operaciones inválidas"));
    auto p = store(s).ApplyOps(r.context(), r.pathValue("id"), b.ops, b.rev, kAutorVentana);
    if (!p) return writeErr(w, 400, p.error());
    writePayload(s, w, *p);
}

// Undo and redo share this handler; the path tells them apart.
void projectUndo(Server& s, Response& w, Request& r) {
    bool undo = !hasSuffix(r.path(), "/redo");
    auto t = store(s).travel(r.pathValue("id"), kAutorVentana, undo);
    if (!t) return writeErr(w, 400, t.error());
    writePayload(s, w, t->project, Json{{"label", t->label}});
}

// A still of the sequence at t: the base frame (no layers), the composed
// frame, or the plain frame of the clip under t. Only "1" selects a mode,
// and the base frame wins over the composed one.
void projectFrame(Server& s, Response& w, Request& r) {
    auto p = store(s).Load(r.pathValue("id"));
    if (!p) return notFound(w);
    double t = queryFloat(r.query("t"));
    int width = queryInt(r.query("w"));
    const Servicios& app = s.svc();
    const Context& ctx = r.context();

    if (r.query("base") == "1") {
        auto frame = app.renderer->cuadroBase(ctx, *p, width, t);
        if (!frame) return writeErr(w, 400, frame.error());
        // The frame sits alone in a "base-" folder of its own; the open
        // file is still served after the folder is gone.
        std::string dir = pathDir(*frame);
        workFolderGuard folder(hasPrefix(pathBase(dir), "base-") ? dir : std::string());
        serveFile(w, r, *frame);
        if (folder.path.empty()) std::remove(frame->c_str());
        return;
    }

    auto frame = FrameFile::in(app.core->WS.Hidden("tmp"));
    if (!frame) return writeErr(w, 400, frame.error());
    const std::string& out = frame->path;
    Result<void> made = r.query("compuesto") == "1" ? app.renderer->Still(ctx, *p, out, width, t).second
                                                    : FrameAt(store(s), ctx, *p, out, width, t);
    if (!made) return writeErr(w, 400, made.error());
    serveFile(w, r, out);
}

// Starts an export in the background. An empty body asks for the default
// options; a body that does not decode, or a project that is not there,
// starts nothing and is answered as such.
void projectRender(Server& s, Response& w, Request& r) {
    auto body = r.readUpTo(r.bodyLimit() > 0 ? r.bodyLimit() : kBodyLimit);
    if (!body) return writeErr(w, 400, body.error());
    renderBody b;
    ExportOpts opts;
    if (!trimSpace(*body).empty()) {
        auto j = parseJsonPrefix(*body);
        if (!j || !fromJson(*j, b) || !fromJson(*j, opts)) return writeErr(w, 400, bodyError(j, "datos inválidos"));
    }
    std::string id = r.pathValue("id");
    if (auto p = store(s).Load(id); !p) return writeErr(w, 400, p.error());
    if (auto e = s.svc().renderer->Start(id, b.note, std::string(kAutorVentana), opts); !e)
        return writeErr(w, 400, e.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void projectRenderCancel(Server& s, Response& w, Request& r) {
    s.svc().renderer->Cancel(r.pathValue("id"));
    writeJSON(w, 200, Json{{"ok", true}});
}

}  // namespace

void writeProjectPayload(Server& s, Response& w, const Project& p, const Json& extra) {
    writePayload(s, w, p, extra);
}

Json projectPayload(Server& s, const Project& p) {
    Json out = Json::object();
    out["project"] = toJson(p);
    Json rest = payloadRest(s, p);
    for (auto& [key, value] : rest.items()) out[key] = std::move(value);
    return out;
}

Json snapshotProjects(Snapshot& snap) {
    Projects* projects = snap.server.svc().projects;
    if (!projects) return Json::array();
    Json list = Json::array();
    for (const auto& p : projects->List()) {
        snap.projectIds.push_back(p.id);
        list.push_back(toJson(p));
    }
    return list;
}

Json snapshotRenders(Snapshot& snap) {
    Renderer* renderer = snap.server.svc().renderer;
    std::vector<std::pair<std::string, Json>> states;
    if (renderer) {
        for (const auto& id : snap.projectIds) {
            if (auto st = renderer->State(id)) states.emplace_back(id, toJson(*st));
        }
    }
    return sortedObject(std::move(states));
}

void rutasProyectos(Server& s) {
    s.route("GET /api/projects", Access::Token, projects);
    s.route("POST /api/projects", Access::Token, projectCreate);
    s.route("GET /api/projects/{id}", Access::Token, projectGet);
    s.route("DELETE /api/projects/{id}", Access::Token, projectDelete);
    s.route("POST /api/projects/{id}/ops", Access::Token, projectOps);
    s.route("GET /api/projects/{id}/frame", Access::Token, projectFrame);
    s.route("POST /api/projects/{id}/render", Access::Token, projectRender);
    s.route("POST /api/projects/{id}/render/cancel", Access::Token, projectRenderCancel);
    s.route("POST /api/projects/{id}/undo", Access::Token, projectUndo);
    s.route("POST /api/projects/{id}/redo", Access::Token, projectUndo);
}

}  // namespace studio
