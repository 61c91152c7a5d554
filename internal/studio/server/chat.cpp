/*
 * Runs the link between a chat connector and the window, and serves the routes that control it.
 * Sealed calls enter through enlaceEstudio, which opens them, checks their time and refuses
 * repeats before passing them to the ejecutar function given at start-up. A question for the
 * person waits in pedirVentana until responderChat, a disconnect, a timeout or a cancellation ends
 * it. Everything shares one ChatLink, whose mu guards the key, permission, proposal, order and
 * pending question; cerrar and the link's own caducarChat expect the caller to hold it.
 */
#include "server/chat.h"

#include "base/digest.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"
#include "chatlink/registro.h"
#include "core/core.h"
#include "http/helpers.h"
#include "server/server.h"

namespace studio {

namespace {

// A repeat of an accepted body is refused this long, longer than the send-time window.
constexpr double kRecuerdo = 60;
// Seconds a call's send time may lie behind or ahead of this clock: at 1000.9 the clock counts as
// 1000, so 970 to 1005 pass.
constexpr int64_t kAtrasado = 30;
constexpr int64_t kAdelantado = 5;
constexpr double kLlamadaMax = 600;

// A fixed text for an unset time, so that conversion to the local zone cannot shift it.
std::string zeroTime() {
    return "0001-01-01T00:00:00Z";
}

// Every refusal of a link call gives this same answer, so the reply does not tell which check
// failed.
void rechazar(Response& w) {
    writeErr(w, 403, Error(std::string(kAbreConectar)));
}

struct Conexion {
    std::string accion;
    static constexpr auto jsonFields() { return std::tuple{field("accion", &Conexion::accion)}; }
};

struct Respuesta {
    std::string id;
    bool aceptar = false;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Respuesta::id), field("aceptar", &Respuesta::aceptar)};
    }
};

}  // namespace

// Never waits: when another thread holds the link's lock the result is nullopt, which means
// unknown, not that there is nothing to show.
std::optional<ChatAvisos> avisosChat(ChatLink& l) {
    std::unique_lock lk(l.mu, std::try_to_lock);
    if (!lk.owns_lock()) return std::nullopt;
    ChatAvisos a;
    if (l.consulta) {
        a.permiso = true;
        a.permisoId = l.consulta->id;
        a.permisoPanel = l.consulta->panel;
    }
    a.directo = l.directo;
    a.codigo = l.codigo;
    a.codigoHasta = l.hasta;
    // The proposal is JSON null when there is none, so its fields are read only from an object.
    if (l.propuesta.is_object()) {
        a.frase = true;
        a.fraseId = l.propuesta.value("id", "");
        a.fraseManual = l.propuesta.value("manual", false);
    }
    if (l.cine) {
        a.cine = true;
        a.cineId = l.cine->id;
        a.cineEstado = l.cine->estado;
        a.cinePedido = l.cine->pedidoId;
    }
    return a;
}

bool ofrecerChat(const Edition& e, bool conector) {
    switch (e.chat) {
        case ChatOffer::Always: return true;
        case ChatOffer::WithConnector: return conector;
        case ChatOffer::Never: return false;
    }
    // Reached only by a value outside the enumeration; such an edition gets no chat.
    return false;
}

double ChatLink::ahora() const {
    return (reloj ? *reloj : wallClock()).now();
}

void ChatLink::bump() {
    if (core) core->Bump();
}

// Ends the permission and all that hangs on it, with mu held by the caller. The key, the
// assignment, the pending question and the undo data stay, so the connector remains connected;
// cambiarConexion clears the first three itself.
void ChatLink::cerrar() {
    directo = false;
    // A job the production task holds stays until its task ends; any other
    // goes, and a Codex run of it is cancelled.
    if (cine && !cine->ocupado()) {
        if (cine->cancelar) cine->cancelar();
        cine = nullptr;
    }
    // The order is answered before it is dropped, so whoever waits on it learns that it was
    // cancelled.
    if (orden) {
        orden->respuesta->enviar("cancelada");
        orden = nullptr;
    }
    control = false;
    pelicula.clear();
    codigo.clear();
    revision.clear();
    hasta = Time();
    consultada = false;
    propuesta = nullptr;
}

// Closes a code permission whose time is up and tells whether it did; the caller holds mu. Direct
// mode and a link without a code do not expire.
bool ChatLink::caducarChat() {
    if (directo || codigo.empty()) return false;
    // Expired at hasta exactly.
    if (double(hasta.unixNano()) / 1e9 > ahora()) return false;
    cerrar();
    bump();
    return true;
}

// Reading the state also expires an old code first, so the window is not shown a permission that
// has already ended.
Json ChatLink::estadoChat() {
    std::lock_guard lk(mu);
    caducarChat();
    Json o = Json::object();
    o["conectado"] = canal != nullptr;
    o["directo"] = directo;
    o["consulta"] = consulta ? toJson(*consulta) : Json(nullptr);
    o["cine"] = estadoCine(cine);
    o["pelicula"] = pelicula;
    o["codigo"] = codigo;
    o["hasta"] = hasta.isZero() ? zeroTime() : hasta.local().rfc3339Nano();
    o["consultada"] = consultada;
    o["propuesta"] = propuesta;
    o["deshacer"] = deshacer;
    o["puerto"] = puerto;
    o["control"] = control;
    o["orden"] = orden ? toJson(*orden) : Json(nullptr);
    return o;
}

// Puts a question to the window and blocks until it is answered; success means accepted with the
// same key still in force. The caller must not hold mu, which is taken here several times and
// which responderChat needs to deliver the answer.
Result<void> ChatLink::pedirVentana(const Context& ctx, const CanalPtr& llamada, consultaChat pedido) {
    // Shared by the link and this wait, because responderChat drops the link's pointer while this
    // function may still be reading the answer.
    auto req = std::make_shared<consultaChat>(std::move(pedido));
    req->id = randHex(12);
    {
        std::lock_guard lk(mu);
        // One question at a time, and only for a call whose key is still the current one.
        if (canal != llamada || consulta) return fail(std::string(kTerminaPrimero));
        consulta = req;
    }
    bump();
    // On every way out the request leaves the link.
    struct Quitar {
        ChatLink& l;
        std::shared_ptr<consultaChat> r;
        ~Quitar() {
            bool quitado = false;
            {
                std::lock_guard lk(l.mu);
                // An answer or a disconnect may already have cleared the question, and another may
                // have taken its place; only this one is removed.
                if (l.consulta == r) {
                    l.consulta = nullptr;
                    quitado = true;
                }
            }
            if (quitado) l.bump();
        }
    } quitar{*this, req};

    auto& ans = *req->respuesta;
    // Wakes the wait below on cancellation. Taking the lock keeps the notification from falling
    // between the test of the condition and the start of the sleep, where it would be lost.
    uint64_t hook = ctx.onDone([&ans] {
        std::lock_guard lk(ans.mu);
        ans.cv.notify_all();
    });
    std::optional<bool> got;
    {
        std::unique_lock lk(ans.mu);
        ans.cv.wait_for(lk, std::chrono::duration<double>(esperaVentana),
                        [&] { return ans.valor.has_value() || ctx.done(); });
        got = ans.valor;
    }
    // The hook refers to the answer by reference, so it is removed before any return can release
    // the request.
    ctx.removeOnDone(hook);
    if (!got) {
        if (ctx.done()) {
            TRY(ctx.err());
        }
        return fail("No se recibió confirmación de Tolvane a tiempo.");
    }
    if (!*got) return fail("Tolvane no autorizó la acción o la vista está ocupada. Se conservó el trabajo anterior.");
    // Checks the key again, since it may have changed during the wait. This lock is declared after
    // quitar and so is released before quitar's destructor takes mu again.
    std::lock_guard lk(mu);
    if (canal != llamada) return fail(std::string(kAbreConectar));
    return {};
}

// Gives null when no port was asked for or the edition does not offer the chat; code that uses the
// link must allow for that.
std::unique_ptr<ChatLink> iniciarEnlace(Core* core, const ChatServicio& svc, int puertoObtenido) {
    const Edition& edicion = svc.edicion ? *svc.edicion : kEdition;
    if (svc.puertoPedido <= 0 || !ofrecerChat(edicion, fileExists(rutaConectorChat()))) return nullptr;
    auto l = std::make_unique<ChatLink>();
    l->modoCodigo = edicion.chatCodigo;
    l->peliculas = svc.peliculas;
    l->core = core;
    l->reloj = svc.reloj;
    l->ejecutar = svc.ejecutar;
    l->esperaVentana = svc.esperaVentana;
    // The connector calls the port start-up asked for (the edition's, or BRENK_PORT).
    l->puerto = puertoObtenido == svc.puertoPedido;
    l->archivo = pathJoin(svc.datos, std::string(kArchivoEnlace));
    // Off that port the key is never loaded: a second copy never answers link calls.
    if (l->puerto) l->canal = leerCanal(l->archivo);
    return l;
}

namespace {

constexpr int64_t kControlMax = 4096;
// A code's life: 15 minutes.
constexpr double kCodigoVida = 900;

// POST /api/ravidor: the window's actions on the link: the assignment for
// RaviDOR, the permission on a sample film (granted, withdrawn), manual
// mode's copy and paste, the pending proposal applied, undone or discarded,
// and the window's answers to an order. The link's lock, then the film
// store's, each held to the end.
void controlChat(Server& s, Response& w, Request& r) {
    ChatLink& l = *s.chat();
    peticionControl body;
    if (!readBody(r, body)) return writeErr(w, 400, Error(std::string(kRevisaCopia)));
    std::lock_guard lk(l.mu);
    l.caducarChat();
    // The assignment is accepted before the film checks, so it can be changed even while a film
    // job is linked; it needs a connected key and text that is not blank.
    if (body.accion == "encargo" && l.canal && !trimSpace(body.encargo).empty()) {
        l.encargo = body.encargo;
        l.bump();
        return writeJSON(w, 200, Json{{"ok", true}});
    }
    auto ok = [&] {
        l.bump();
        writeJSON(w, 200, Json{{"ok", true}});
    };
    if (l.cine) {
        if (body.accion != "cerrar") return writeErr(w, 409, Error("Desconecta primero el pedido de AI Film."));
        l.cerrar();
        return ok();
    }
    std::string film = body.pelicula.empty() ? "Brenk-Dimensional" : body.pelicula;
    // A permission covers one film: while one is open, an action naming another film is refused,
    // closing included.
    if (!esPeliculaMuestra(film) || (!l.pelicula.empty() && l.pelicula != film))
        return writeErr(w, 409, Error("Cierra el permiso de la otra película antes de cambiar."));
    auto peliculas = cerrojoPeliculas(l);
    if (body.accion == "cerrar") {
        l.cerrar();
        return ok();
    }
    // The id must match, so a window showing an older proposal cannot discard a newer one.
    if (body.accion == "descartar" && !l.propuesta.is_null() && l.propuesta.value("id", "") == body.id) {
        l.propuesta = nullptr;
        // Without a code (manual or direct mode) the proposal was the permission's whole purpose.
        if (l.codigo.empty()) l.cerrar();
        return ok();
    }
    std::string carpeta = l.core->WS.Folder("claude");
    auto frases = frasesChat(carpeta, film);
    if (!frases) return writeErr(w, 400, frases.error());
    if (body.accion == "tomar" || body.accion == "resultado") return ordenVentana(l, w, body, frases->revision);
    if (body.accion == "copiar") {
        std::vector<fraseChat> doce(frases->filas.begin(), frases->filas.begin() + 12);
        return writeJSON(w, 200, Json{{"revision", frases->revision}, {"frases", toJson(doce)}});
    }
    if (body.accion == "pegar") {
        // Pasted text may carry only a proposal: a request that names an action is refused.
        auto req = leerSolicitud(body.manual);
        if (!body.manual.is_object() || !req || !req->accion.empty())
            return writeErr(w, 400, Error("Pega solo la propuesta en JSON."));
        if (!l.codigo.empty()) return writeErr(w, 409, Error("Desconecta el permiso antes de usar el modo manual."));
        if (auto made = prepararChat(l, frases->filas, frases->revision, film, true, *req); !made)
            return writeErr(w, 409, made.error());
        l.revision = frases->revision;
        return ok();
    }
    if (body.accion == "autorizar") {
        // Checked before cerrar, which would silently drop the pending proposal.
        if (!l.propuesta.is_null()) return writeErr(w, 409, Error("Revisa la propuesta pendiente."));
        l.cerrar();
        l.pelicula = film;
        l.codigo = randHex(10);
        l.control = body.control;
        // Opened at 1000 s, the code gets hasta 1900 s, and caducarChat closes it from 1900 on.
        l.hasta = Time::fromUnixNano(int64_t((l.ahora() + kCodigoVida) * 1e9));
        l.revision = frases->revision;
        return ok();
    }
    if (body.accion == "aplicar" || body.accion == "deshacer")
        return aplicarChat(l, w, peliculas, carpeta, body, film, *frases);
    writeErr(w, 400, Error("Acción no disponible."));
}

}  // namespace

// Needs an existing link, since modoCodigo is read without a null test. The body limits are one
// byte above the maximum, so that a handler can see an oversized body and refuse it itself.
void rutasChat(Server& s) {
    s.route("POST /api/ravidor", Access::Token, kControlMax, controlChat);
    s.route("POST /api/ravidor/conexion", Access::Token, cambiarConexion);
    s.route("POST /api/ravidor/responder", Access::Token, responderChat);
    s.route("POST /enlace/estudio", Access::Open, kSelladoMax + 1, enlaceEstudio);
    s.route("GET /api/ravidor/registro", Access::Token, registroChat);
    // The code is the credential of the code mode; the host check still applies.
    if (s.chat()->modoCodigo) s.route("POST /enlace/frases", Access::Open, kSolicitudMax + 1, recibirChat);
}

void caducarChat(Server& s) {
    if (ChatLink* l = s.chat()) {
        std::lock_guard lk(l->mu);
        l->caducarChat();
    }
}

void cambiarConexion(Server& s, Response& w, Request& r) {
    ChatLink& l = *s.chat();
    std::lock_guard lk(l.mu);
    Conexion body;
    if (!readBody(r, body)) return writeErr(w, 400, Error(std::string(kFrasesCambiaron)));
    if (body.accion == "conectar") {
        if (!l.puerto) return writeErr(w, 409, Error("El puerto del conector está ocupado."));
        // Connecting is refused while a code, a proposal or an order is active, so it does not cut
        // across work under way.
        if (!l.codigo.empty() || !l.propuesta.is_null() || l.orden)
            return writeErr(w, 409, Error(std::string(kTerminaPrimero)));
        if (auto reg = registrarChat(); !reg) return writeErr(w, 409, reg.error());
        // Connecting again while connected keeps the key in use, so calls already running stay
        // valid.
        if (!l.canal) {
            if (auto saved = GuardarPermisoChat(pathDir(l.archivo)); !saved) return writeErr(w, 500, saved.error());
            l.canal = leerCanal(l.archivo);
            if (!l.canal) return writeErr(w, 500, Error(std::string(kAbreConectar)));
        }
    } else if (body.accion == "desconectar") {
        // The key goes from memory before its file is deleted, so access stops at once even if the
        // deletion fails.
        l.canal = nullptr;
        l.encargo.clear();
        l.cerrar();
        if (l.consulta) {
            // Releases the call blocked in pedirVentana at once, as a refusal.
            l.consulta->respuesta->enviar(false);
            l.consulta = nullptr;
        }
        l.bump();
        if (!borrarPermisoChat(l.archivo)) {
            return writeErr(w, 500, Error("Acceso detenido. No se pudo guardar la desconexión para el próximo inicio."));
        }
    } else {
        return writeErr(w, 400, Error(std::string(kFrasesCambiaron)));
    }
    l.bump();
    writeJSON(w, 200, Json{{"ok", true}});
}

void enlaceEstudio(Server& s, Response& w, Request& r) {
    ChatLink& l = *s.chat();
    // Headers first: nothing of a refused body is read.
    if (!r.header("Origin").empty() || r.header("Content-Type") != "application/octet-stream") return rechazar(w);
    auto body = r.readUpTo(kSelladoMax + 1);
    if (!body || int64_t(body->size()) > kSelladoMax) return rechazar(w);

    // A copy of the key lets the lock go while the body is opened and the tool runs; a tool that
    // asks the window needs mu itself. The key is compared again before the call is accepted and
    // before the reply is sent.
    CanalPtr canal;
    {
        std::lock_guard lk(l.mu);
        canal = l.canal;
        if (!canal || !l.puerto) return rechazar(w);
    }
    auto plain = canal->open(*body, kEtiquetaEnlace);
    if (!plain) return rechazar(w);
    llamadaLocal call;
    if (!decodeJsonInto(*plain, call)) return rechazar(w);

    double ahora = l.ahora();
    int64_t now = int64_t(ahora);
    if (call.Hora < now - kAtrasado || call.Hora > now + kAdelantado) return rechazar(w);

    std::string digest = sha256Sum(*body);
    {
        std::lock_guard lk(l.mu);
        // Old digests are cleared on each call that gets this far: one accepted at 100 s is kept
        // through 160 and dropped by a later call.
        for (auto it = l.usados.begin(); it != l.usados.end();) {
            if (it->second < ahora)
                it = l.usados.erase(it);
            else
                ++it;
        }
        if (l.usados.contains(digest) || l.canal != canal) return rechazar(w);
        // Recorded before the tool runs, so a copy arriving meanwhile is refused too.
        l.usados[digest] = ahora + kRecuerdo;
    }
    if (call.Args.is_null()) call.Args = Json::object();

    auto [ctx, cancel] = withTimeout(r.context(), kLlamadaMax);
    CancelOnExit stop{cancel};
    RespuestaChat reply;
    // From here on failures travel inside the sealed reply with status 200, so the connector can
    // read the reason.
    if (!call.Args.is_object()) {
        reply.Error = "argumentos inválidos";
    } else if (!l.ejecutar) {
        reply.Error = "herramienta desconocida";
    } else if (auto got = l.ejecutar(ctx, l, canal, call.Nombre, call.Args)) {
        reply.Contenido = std::move(*got);
    } else {
        reply.Error = got.error().text();
    }
    {
        std::lock_guard lk(l.mu);
        // A disconnect during the run withholds the result.
        if (l.canal != canal) return rechazar(w);
    }
    auto text = marshal(reply);
    if (!text) return rechazar(w);
    w.setHeader("Content-Type", "application/octet-stream");
    w.setHeader("Cache-Control", "no-store");
    w.writeHeader(200);
    // The request's digest goes into the seal, which ties the reply to this one call.
    w.write(canal->seal(*text, digest));
}

void responderChat(Server& s, Response& w, Request& r) {
    ChatLink& l = *s.chat();
    std::lock_guard lk(l.mu);
    Respuesta body;
    // A late answer, after a timeout or for an earlier question, no longer matches and gets 409.
    if (!readBody(r, body) || !l.canal || !l.consulta || body.id != l.consulta->id)
        return writeErr(w, 409, Error(std::string(kFrasesCambiaron)));
    l.consulta->respuesta->enviar(body.aceptar);
    // Cleared here so the same question cannot be answered twice; pedirVentana then finds nothing
    // to remove.
    l.consulta = nullptr;
    l.bump();
    writeJSON(w, 200, Json{{"ok", true}});
}

void registroChat(Server&, Response& w, Request&) {
    writeJSON(w, 200, Json{{"estado", comprobarRegistro()}});
}

}  // namespace studio
