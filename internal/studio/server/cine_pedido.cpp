/*
 * Turns a stored film request into the chat link's job and writes the finished film back into it.
 * A request is loaded, copied into a new job and checked by vigente, and the job becomes the
 * link's once a Codex run, if asked for, has started. The request's updatedAt, kept in the job as
 * cambio, ties the two: a later edit makes vigente false and stops the write back. The job is
 * shared under the link's lock, which muestrasPedido releases while it draws and reservarPedido
 * hands to its caller.
 */
#include "server/cine_pedido.h"

#include "base/gofmt.h"
#include "base/strings.h"
#include "http/helpers.h"
#include "requests/requests.h"
#include "requests/runner.h"
#include "server/actividad_codex.h"
#include "server/chat.h"
#include "server/server.h"

namespace studio {

namespace {

constexpr std::string_view kAutorVentana = "tú";
constexpr std::string_view kPedidoCambio = "El pedido cambió. Se conservó la nueva película sin cerrar el pedido.";

// Accepts 1 to 61 characters: lower-case ASCII letters, digits and hyphens, with no hyphen first.
// "vox-halftone" passes; "-vox" and "Vox" do not.
bool esId(std::string_view s) {
    if (s.empty() || s.size() > 61) return false;
    auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!letra(s[0])) return false;
    for (char c : s)
        if (!letra(c) && c != '-') return false;
    return true;
}

// The layers of type "stickman" of a scene.
size_t figuras(const acciones::Escena& e) {
    size_t n = 0;
    for (const auto& c : e.Capas)
        if (c.Tipo == "stickman") n++;
    return n;
}

// The plan as JSON text, so muestrasPedido can compare two plans by content.
std::string textoPlan(const acciones::Plan& p) {
    auto t = encodeValue(p);
    return t ? *t : std::string();
}

}  // namespace

// Messages from other authors, such as the result guardarResultadoPedido appends, are left out of
// the indications. A request without a brief gives a null "pelicula".
std::string textoPedido(const WorkRequest& req) {
    Json o = Json::object();
    Json indicaciones = Json::array();
    for (const auto& m : req.messages)
        if (m.from == kAutorVentana) indicaciones.push_back(m.text);
    o["indicaciones"] = std::move(indicaciones);
    o["maxCost"] = req.maxCost;
    o["pedidoId"] = req.id;
    o["pelicula"] = req.brief ? toJson(*req.brief) : Json(nullptr);
    auto t = encodeJson(o);
    return t ? *t : std::string("{}");
}

// A label without closing parentheses is tried whole, so a bare "vox-halftone" is returned as it
// is, while "Mi estilo" gives "" because of its capital and its space.
std::string estiloPedido(std::string_view etiqueta) {
    std::string s = trimSpace(etiqueta);
    // The last "(" is used, so earlier parentheses in the label do no harm. In "Mi estilo
    // (vox-halftone)" it is at 10 of 24 characters: the id starts at 11 and has 24 - 10 - 2 = 12.
    if (auto abre = s.rfind('('); abre != std::string::npos && hasSuffix(s, ")"))
        s = s.substr(abre + 1, s.size() - abre - 2);
    return esId(s) ? s : std::string();
}

Result<cineChat> cineDePedido(const WorkRequest& req) {
    if (req.kind != "pelicula" || !req.brief) return fail("Elige un pedido de película.");
    if (req.running || req.status == "en_curso" || req.status == "hecho" || req.status == "cancelado")
        return fail("El pedido está en curso o cerrado.");
    cineChat job;
    job.id = randHex(10);
    job.pedidoId = req.id;
    job.estado = std::string(kCineEsperando);
    job.estilo = estiloPedido(req.brief->style);
    job.formato = req.brief->aspect;
    job.pedido = textoPedido(req);
    job.storyboard = req.brief->storyboard;
    // Compared to the nanosecond by vigente and guardarResultadoPedido, so it must stay the value
    // the job's text was made from.
    job.cambio = req.updatedAt;
    job.sinSubtitulos = req.brief->sinSubtitulos;
    job.sonido = req.brief->sonido;
    return job;
}

// A job without a request is always current. Otherwise the request is loaded again, and a failed
// load, a changed updatedAt or a run in progress, stored or known to the runner, makes it stale.
bool cineChat::vigente(Server& s) const {
    if (pedidoId.empty()) return true;
    Requests* rq = s.svc().requests;
    if (!rq) return false;
    auto req = rq->Load(pedidoId);
    if (!req || req->id != pedidoId || req->updatedAt.unixNano() != cambio.unixNano() || req->running) return false;
    return !(s.svc().runner && s.svc().runner->IsRunning(pedidoId));
}

// On success the lock stays taken after the return, so the caller must call the release exactly
// once, on every path. On failure the lock is already released. A job in kCineListo no longer
// blocks its request.
Result<std::function<void()>> reservarPedido(Server& s, const std::string& id) {
    ChatLink* l = s.chat();
    if (!l) return std::function<void()>([] {});
    l->mu.lock();
    l->caducarChat();
    if (l->cine && !l->cine->pedidoId.empty() && l->cine->pedidoId == id && l->cine->estado != kCineListo) {
        l->mu.unlock();
        return fail(std::string(kPedidoAbierto));
    }
    // The route's whole operation runs under the link's lock: no film job
    // opens on the request meanwhile.
    return std::function<void()>([l] { l->mu.unlock(); });
}

// The link must exist. Every check that can fail comes before cerrar and the assignment of l.cine,
// so a refusal leaves the link's present job in place.
Result<void> activarPedido(Server& s, const std::string& id, bool codex, const Json& borrador) {
    ChatLink& l = *s.chat();
    if (id.empty() || safeKey(id) != id) return fail("Pedido inválido.");
    if (!codex && (!l.canal || !l.puerto)) return fail(std::string(kAbreConectar));
    if (!l.propuesta.is_null() || l.orden || !l.codigo.empty()) return fail(std::string(kTerminaPrimero));
    if (l.cine && l.cine->estado != kCineListo) {
        // Opening the same request again in the same mode succeeds without a second job or a
        // second Codex run.
        if (l.cine->pedidoId == id && l.cine->codex == codex) return {};
        if (!l.cine->intacto())
            return fail("Ya hay una película en AI Film. Revisa la ficha activa o libera su preparación antes de continuar.");
    }
    Requests* rq = s.svc().requests;
    auto req = rq ? rq->Load(id) : Result<WorkRequest>(fail("No se encontró el pedido."));
    if (!req || req->id != id) return fail("No se encontró el pedido.");
    auto job = std::make_shared<cineChat>(TRY(cineDePedido(*req)));
    if (!job->vigente(s)) return fail("El pedido cambió o ya está en curso.");
    Json ficha = nullptr;
    // With a kept draft the style sheet is not read, and the Codex run gets a null ficha.
    if (!job->estilo.empty() && borrador.is_null()) {
        const CineServicio& svc = s.svc().cine;
        if (!svc.ficha) return fail("Revisa la instalación de Davirazad Adavi.");
        ficha = TRY(svc.ficha(job->estilo));
    }
    if (codex) {
        job->borrador = borrador;
        TRY(encargarCodex(s, job, *req, ficha));
    }
    l.cerrar();
    l.cine = job;
    l.directo = !codex;
    l.bump();
    return {};
}

// Nothing in the job changes until the attachments and the executable have been checked. The
// caller must still make the job the link's.
Result<void> encargarCodex(Server& s, const std::shared_ptr<cineChat>& job, const WorkRequest& req,
                           const Json& ficha) {
    if (req.brief && !req.brief->materials.empty())
        return fail("Codex solo recibe el texto del pedido. Esta película tiene archivos adjuntos.");
    const CineServicio& svc = s.svc().cine;
    std::string exe = svc.buscarCodex ? svc.buscarCodex() : "";
    if (exe.empty() || !svc.ejecutarCodex) return fail(std::string(kSinCodex));
    // One context carries both the time limit and the cancel kept in the job, so either ends the
    // run.
    auto [ctx, cancel] = withTimeout(Context::background(), kLimiteCodex);
    job->codex = true;
    job->cancelar = cancel;
    job->estado = std::string(kCineEscribiendo);
    job->inicio = Time::now().utc().rfc3339Nano();
    job->detalle = "Comprobando la sesión de Codex…";
    actividadCodex(s, *job, "system", job->detalle);
    // The run reports through the link's lock, which the caller holds until
    // the job is the link's.
    // A task of the server's, under the job's own limit and cancel.
    if (!s.tareas().Go(ctx, [&s, job, exe = std::move(exe), ficha, run = svc.ejecutarCodex](const Context& c) {
            run(s, c, job, exe, ficha);
        })) {
        // The task was not accepted, so the context is ended here; activarPedido then returns
        // before the job reaches the link.
        cancel();
        return fail(kCerrando);
    }
    return {};
}

// Draws from a copy of the plan, then checks under the lock that the job and its plan are still
// the same before marking the stills as shown.
void muestrasPedido(Server& s, Response& w, Request& r, std::unique_lock<std::mutex>& held,
                    const std::shared_ptr<cineChat>& job) {
    ChatLink& l = *s.chat();
    if ((job->estado != kCineRevision && job->estado != kCineError) || !job->plan || job->ensayando)
        return writeErr(w, 409, Error(std::string(kTerminaPrimero)));
    // Set before the lock is released, so a second request for stills meanwhile gets 409.
    job->ensayando = true;
    acciones::Plan plan = *job->plan;
    bool storyboard = job->storyboard;
    held.unlock();

    const CineServicio& svc = s.svc().cine;
    auto ensayar = [&](int n) -> Result<std::vector<Json>> {
        if (!svc.ensayar) return fail("No se pudo ensayar. Revisa Node, Edge o Chrome, WebGL y el dibujo de la escena.");
        return svc.ensayar(r.context(), plan, n);
    };
    auto items = ensayar(1);
    if (items && storyboard) {
        size_t mejor = 0, mas = 0;
        for (size_t i = 0; i < plan.Escenas.size(); i++)
            if (size_t n = figuras(plan.Escenas[i]); n > mas) {
                mas = n;
                mejor = i;
            }
        if (mas > 0 && mejor != 0) {
            auto otra = ensayar(int(mejor) + 1);
            if (otra)
                items->insert(items->end(), otra->begin(), otra->end());
            else
                items = fail(otra.error());
        }
    }

    held.lock();
    // Cleared before any of the returns below; otherwise a failed drawing would block later ones.
    job->ensayando = false;
    if (l.cine != job || !job->plan || textoPlan(*job->plan) != textoPlan(plan))
        return writeErr(w, 409, Error(std::string(kFrasesCambiaron)));
    if (!items) return writeErr(w, 400, items.error());
    job->vistas = true;
    writeJSONText(w, 200, encodeJson(Json(*items)));
}

// Needs the job's detalle and proyecto already set, since both go into the result text.
Result<void> guardarResultadoPedido(Server& s, const cineChat& job) {
    if (job.pedidoId.empty()) return {};
    Requests* rq = s.svc().requests;
    if (!rq) return fail("No se encontró el pedido.");
    std::string resultado = Sprintf("%s · %s", job.detalle, job.proyecto);
    auto hecho = rq->Update(job.pedidoId, [&](WorkRequest& req) -> Result<void> {
        // Checked inside the update, on the record being changed, and before any field is set, so
        // an edited request keeps its status and result.
        if (req.updatedAt.unixNano() != job.cambio.unixNano()) return fail(std::string(kPedidoCambio));
        req.status = "hecho";
        req.result = resultado;
        req.filmId = job.proyecto;
        req.messages.push_back(Msg{Time::now().utc(), job.codex ? "Codex" : "RaviDOR", resultado});
        return {};
    });
    if (!hecho) return fail(hecho.error());
    return {};
}

}  // namespace studio
