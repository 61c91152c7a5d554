#include "server/server_proyectos.h"

#include <utility>
#include <vector>

#include "core/app.h"
#include "core/strings.h"
#include "project/projects.h"
#include "server/server.h"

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

std::vector<std::pair<std::string, PayloadPart::Fill>>& payloadParts() {
    static std::vector<std::pair<std::string, PayloadPart::Fill>> parts;
    return parts;
}

Projects& store(Server& s) {
    return *s.app()->Projects;
}

void projects(Server& s, Response& w, Request&) {
    writeJSON(w, 200, Json{{"projects", toJson(store(s).List())}});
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
    writeJSON(w, 200, projectPayload(s, *p));
}

void projectDelete(Server& s, Response& w, Request& r) {
    if (auto e = store(s).Delete(r.pathValue("id")); !e) return writeErr(w, 400, e.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void projectOps(Server& s, Response& w, Request& r) {
    opsBody b;
    // The decoder's own words mean nothing at the window.
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, Error("operaciones inválidas"));
    auto p = store(s).ApplyOps(r.context(), r.pathValue("id"), b.ops, b.rev, kAutorVentana);
    if (!p) return writeErr(w, 400, p.error());
    writeJSON(w, 200, projectPayload(s, *p));
}

// Undo and redo share this handler; the path tells them apart.
void projectUndo(Server& s, Response& w, Request& r) {
    bool undo = !hasSuffix(r.path(), "/redo");
    auto t = store(s).travel(r.pathValue("id"), kAutorVentana, undo);
    if (!t) return writeErr(w, 400, t.error());
    Json out = projectPayload(s, t->project);
    out["label"] = t->label;
    writeJSON(w, 200, out);
}

}  // namespace

PayloadPart::PayloadPart(std::string key, Fill fill) {
    payloadParts().emplace_back(std::move(key), std::move(fill));
}

Json projectPayload(Server& s, const Project& p) {
    Json out = Json::object();
    out["project"] = toJson(p);
    out["duration"] = p.seqLength();
    // No export of this project in this run of the program.
    out["render"] = nullptr;
    out["history"] = toJson(store(s).History(p.id));
    for (const auto& [key, fill] : payloadParts()) out[key] = fill(s, p);
    return out;
}

void rutasProyectos(Server& s) {
    auto h = [&s](void (*fn)(Server&, Response&, Request&)) {
        return [&s, fn](Response& w, Request& r) { fn(s, w, r); };
    };
    s.route("GET /api/projects", Access::Token, h(projects));
    s.route("POST /api/projects", Access::Token, h(projectCreate));
    s.route("GET /api/projects/{id}", Access::Token, h(projectGet));
    s.route("DELETE /api/projects/{id}", Access::Token, h(projectDelete));
    s.route("POST /api/projects/{id}/ops", Access::Token, h(projectOps));
    s.route("POST /api/projects/{id}/undo", Access::Token, h(projectUndo));
    s.route("POST /api/projects/{id}/redo", Access::Token, h(projectUndo));
}

}  // namespace studio
