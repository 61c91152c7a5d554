/*
 * Turns HTTP calls on work requests into calls on the request store and the optional runner, and
 * writes the outcome as JSON. Handlers that change or start an existing request, apart from the
 * stop, hold a reservation on its id while they work; when it is refused they answer 409 and do
 * nothing else. Creating a request and adding a message end in one shared answer, which can start
 * the runner and reports a failed start beside the stored request. Deleting moves the request's
 * folder to a hidden bin instead of erasing it.
 */
#include "server/server_pedidos.h"

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/manifiesto.h"
#include "http/helpers.h"
#include "requests/requests.h"
#include "requests/runner.h"
#include "server/cine_pedido.h"
#include "server/server.h"
#include "server/state.h"

namespace studio {

namespace {

// Recorded as the author of both the messages and the status changes that come through these
// routes.
constexpr std::string_view kAutorVentanaPedido = "tú";

// An answer whose records keep their own key order (writeJSON of a Json
// would sort every object inside); the top-level keys are given sorted.
void answer(Response& w, Json j) {
    writeJSONText(w, 200, encodeJson(j));
}

void ok(Response& w) {
    writeJSON(w, 200, Json{{"ok", true}});
}

// The runner, or the sentence the window shows when this program has none.
Result<RequestRunner*> runnerDe(Server& s) {
    if (!s.svc().runner) return fail("No se encontró Claude Code. Puedes instalarlo desde Tu equipo.");
    return s.svc().runner;
}

// False as well when there is no runner, so a delete is then not held back and a stop is refused.
bool corriendo(Server& s, const std::string& id) {
    return s.svc().runner && s.svc().runner->IsRunning(id);
}

// Runs the handler body while the request is held against AI Film.
template <class F>
void reservado(Server& s, Response& w, const std::string& id, F&& body) {
    auto release = reservarPedido(s, id);
    if (!release) {
        writeErr(w, 409, release.error());
        return;
    }
    // An early return inside the body leaves only the lambda, so the release below still runs.
    body();
    (*release)();
}

struct MessageBody {
    std::string text;
    bool run = false;
    static constexpr auto jsonFields() {
        return std::tuple{field("text", &MessageBody::text), field("run", &MessageBody::run)};
    }
};

// Neither value is checked here: SetStatus decides, and its refusal becomes a 400.
struct StatusBody {
    std::string status, note;
    static constexpr auto jsonFields() {
        return std::tuple{field("status", &StatusBody::status), field("note", &StatusBody::note)};
    }
};

// The created or answered request, with the runner's failure when asked to run.
void requestAnswer(Server& s, Response& w, const WorkRequest& req, bool run) {
    // The answer keeps insertion order, so keys must be added here in sorted order: "request"
    // before "runError".
    Json j = Json::object();
    std::optional<std::string> runError;
    if (run) {
        auto runner = runnerDe(s);
        auto started = runner ? (*runner)->Run(req.id) : Result<void>(fail(runner.error()));
        // A failed start does not fail the answer: the request or message is already stored, so
        // the reply stays 200 and carries the reason in runError.
        if (!started) runError = started.error().text();
    }
    j["request"] = toJson(req);
    if (runError) j["runError"] = *runError;
    answer(w, std::move(j));
}

}  // namespace

Json snapshotRequests(Snapshot& snap) {
    Json list = Json::array();
    // Without a request store the poll still gets an empty array, not null.
    if (Requests* rq = snap.server.svc().requests)
        for (const auto& r : rq->List()) list.push_back(toJson(r));
    return list;
}

void requestCreate(Server& s, Response& w, Request& r) {
    NewRequestInput in;
    bool run = false;
    auto body = readBodyJson(r);
    if (!body || !fromJson(*body, in)) {
        writeErr(w, 400, bodyError(body, "datos inválidos"));
        return;
    }
    // Read from the raw document, apart from the input record. Only a JSON boolean counts: the
    // string "true" leaves run false.
    if (auto it = body->find("run"); it != body->end() && it->is_boolean()) run = it->get<bool>();
    auto req = s.svc().requests->Create(r.context(), in);
    if (!req) {
        writeErr(w, 400, req.error());
        return;
    }
    requestAnswer(s, w, *req, run);
}

void requestGet(Server& s, Response& w, Request& r) {
    std::string id = r.pathValue("id");
    auto req = s.svc().requests->Load(id);
    if (!req) {
        writeErr(w, 404, Errorf("pedido no encontrado: %s", id));
        return;
    }
    int64_t after = 0;
    if (auto q = r.query("after"); !q.empty()) {
        // The whole text must be a number: "12" gives 12, while "12x" stops early and keeps 0.
        // Text that is no number, or one too large, makes stoll throw, and that also keeps 0
        // instead of failing the request.
        try {
            size_t used = 0;
            long long v = std::stoll(q, &used);
            if (used == q.size()) after = v;
        } catch (...) {
        }
    }
    auto page = s.svc().requests->ActivitySince(id, after);
    Json activity = Json::array();
    for (const auto& a : page.entries) activity.push_back(toJson(a));
    Json j = Json::object();
    j["activity"] = std::move(activity);
    // Taken from the store's total, not from the size of the list sent.
    j["activityCount"] = page.total;
    j["request"] = toJson(*req);
    j["running"] = corriendo(s, id);
    answer(w, std::move(j));
}

void requestDelete(Server& s, Response& w, Request& r) {
    std::string id = r.pathValue("id");
    reservado(s, w, id, [&] {
        // Asked while the reservation is held, and before the folder is touched, so a request that
        // is being worked on stays where it is.
        if (corriendo(s, id)) {
            writeErr(w, 400, Error("detén a Claude Code antes de borrar el pedido"));
            return;
        }
        std::string dir = s.svc().requests->dir(id);
        // Checked apart from the move, so that an unknown id gets a 404 instead of the 400 of a
        // failed rename.
        if (!dirExists(dir)) {
            writeErr(w, 404, Error("pedido no encontrado"));
            return;
        }
        Core& core = *s.svc().core;
        // The result of making the bin is ignored because a missing bin makes the move below fail,
        // which is answered. The time in the name, down to the second, keeps apart deletions of
        // the same id made at different moments.
        std::string bin = core.WS.Hidden("papelera");
        (void)mkdirAll(bin, 0755);
        std::string dest = pathJoin(bin, Time::now().local().format("20060102-150405") + "_pedido_" + safeKey(id));
        if (auto moved = renameNoReplace(dir, dest); !moved) {
            writeErr(w, 400, moved.error());
            return;
        }
        // Reached only once the folder has moved; a failed move signals no change.
        core.Bump();
        ok(w);
    });
}

void requestMessage(Server& s, Response& w, Request& r) {
    std::string id = r.pathValue("id");
    reservado(s, w, id, [&] {
        MessageBody b;
        if (auto read = readBody(r, b); !read) {
            writeErr(w, 400, read.error());
            return;
        }
        // The message is stored before any start, so it remains even when the runner is absent or
        // refuses.
        auto req = s.svc().requests->AddMessage(id, kAutorVentanaPedido, b.text);
        if (!req) {
            writeErr(w, 400, req.error());
            return;
        }
        requestAnswer(s, w, *req, b.run);
    });
}

// A reserved call of the runner: 200 ok, or 400 with the runner's sentence.
static void runnerRoute(Server& s, Response& w, Request& r, Result<void> (RequestRunner::*op)(std::string_view)) {
    std::string id = r.pathValue("id");
    reservado(s, w, id, [&] {
        auto runner = runnerDe(s);
        // A missing runner becomes a failed result here, so both cases share the 400 below.
        auto done = runner ? ((*runner)->*op)(id) : Result<void>(fail(runner.error()));
        if (!done) {
            writeErr(w, 400, done.error());
            return;
        }
        ok(w);
    });
}

// Unlike the run flag of a create or a message, a start that fails here is a 400, since nothing
// else was done.
void requestRun(Server& s, Response& w, Request& r) {
    runnerRoute(s, w, r, &RequestRunner::Run);
}

// Takes no reservation. The running check also proves that the runner exists, which the call to
// Stop relies on.
void requestStop(Server& s, Response& w, Request& r) {
    std::string id = r.pathValue("id");
    if (!corriendo(s, id)) {
        writeErr(w, 400, Error("Claude Code no está trabajando en este pedido"));
        return;
    }
    if (auto stopped = s.svc().runner->Stop(id); !stopped) {
        writeErr(w, 400, stopped.error());
        return;
    }
    ok(w);
}

void requestStatus(Server& s, Response& w, Request& r) {
    std::string id = r.pathValue("id");
    reservado(s, w, id, [&] {
        StatusBody b;
        if (auto read = readBody(r, b); !read) {
            writeErr(w, 400, read.error());
            return;
        }
        if (auto set = s.svc().requests->SetStatus(id, b.status, b.note, kAutorVentanaPedido); !set) {
            writeErr(w, 400, set.error());
            return;
        }
        ok(w);
    });
}

void requestTerminal(Server& s, Response& w, Request& r) {
    runnerRoute(s, w, r, &RequestRunner::OpenTerminal);
}

void requestFile(Server& s, Response& w, Request& r) {
    std::string base = s.svc().requests->dir(r.pathValue("id"));
    // A name that cannot be joined and a file that cannot be opened get the same 404, so the reply
    // does not tell them apart.
    auto path = safeJoin(base, r.query("name"));
    if (!path) {
        notFound(w);
        return;
    }
    // Only regular files reached without a link: the folder itself, a
    // subfolder or a link planted there is never served.
    auto file = openInFolder(base, *path);
    if (!file) {
        notFound(w);
        return;
    }
    // The file already opened is handed over, so what is sent is what was checked, even if the
    // name is replaced meanwhile.
    serveOpenFile(w, r, std::move(*file), *path);
}

}  // namespace studio
