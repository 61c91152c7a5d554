// Window orders: the chat actions that the window carries out for the
// assistant, and the two answered here from the phrases or the styles.
#include <thread>

#include "base/files.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "http/helpers.h"
#include "server/chat.h"
#include "styles/explainer.h"

namespace studio {

namespace {

// Seconds an order has, from its creation, to be taken and answered.
constexpr double kPlazoOrden = 7;
constexpr size_t kEstilosMax = 8;
constexpr std::string_view kNoConfirmo =
    "Tolvane no confirmó la acción. Revisa la ventana, los borradores y el permiso antes de reintentar.";
constexpr std::string_view kBorrador = "Hay un borrador de voz en Tolvane. Se conservó intacto.";

// What "pantalla" may report.
bool vistaValida(std::string_view v) {
    for (std::string_view k : {"voz", "efectos", "extraer", "openverse", "biblioteca", "reproduciendo", "película en pausa"})
        if (v == k) return true;
    return false;
}

std::string frase(const fraseChat& f) {
    // Trimming removes the joining blank when one half is empty: "Hola" with no enfasis gives
    // "Hola", not "Hola ".
    return trimSpace(f.linea + " " + f.enfasis);
}

Time instante(double unixSeconds) {
    return Time::fromUnixNano(int64_t(unixSeconds * 1e9)).local();
}

double segundos(const Time& t) {
    return double(t.unixNano()) / 1e9;
}

// Needs the 13 rows that accionEstudio has checked: twelve phrases and a last row read just for
// its segundo. Phrase 12 is rows[11] and ends at rows[12].segundo.
void ritmo(Response& w, const std::vector<fraseChat>& rows) {
    Json out = Json::array();
    for (size_t n = 1; n <= 12; n++) {
        const fraseChat& f = rows[n - 1];
        out.push_back(Json{{"numero", n},
                           {"palabras", fields(f.linea + " " + f.enfasis).size()},
                           {"desde", f.segundo},
                           {"hasta", rows[n].segundo}});
    }
    writeJSON(w, 200, out);
}

void buscarEstilos(const Explainer* estilos, Response& w, const acciones::Accion& a) {
    std::string q = toLower(trimSpace(a.Consulta.value_or("")));
    Json out = Json::array();
    if (estilos) {
        for (const ExplainerStyle& e : estilos->EstilosFilm()) {
            if (out.size() == kEstilosMax) break;
            if (!contains(toLower(e.name + " " + e.category + " " + e.slug), q)) continue;
            out.push_back(Json{{"nombre", e.name}, {"categoria", e.category}, {"id", e.slug}});
        }
    }
    writeJSON(w, 200, out);
}

// Takes the order out of the link and sends its one answer (the caller holds the lock).
void terminar(ChatLink& l, const std::string& texto) {
    // The local pointer keeps the order and its mailbox alive once the link has let go; enviar
    // then wakes the wait in esperarOrden.
    std::shared_ptr<ordenChat> o = std::move(l.orden);
    l.orden = nullptr;
    o->respuesta->enviar(texto);
    l.bump();
}

}  // namespace

std::shared_ptr<ordenChat> accionEstudio(ChatLink& l, const Explainer* estilos, Response& w,
                                         const acciones::Accion& a, const std::vector<fraseChat>& rows) {
    if (rows.size() != 13) {
        writeErr(w, 400, Error(std::string(kRevisaCopia)));
        return nullptr;
    }
    // The two lookups come before the pending check: they leave the link untouched, so they can be
    // answered while an order waits.
    if (a.Herramienta == "ritmo") {
        ritmo(w, rows);
        return nullptr;
    }
    if (a.Herramienta == "buscar_estilos") {
        buscarEstilos(estilos, w, a);
        return nullptr;
    }
    if (!l.propuesta.is_null() || l.orden) {
        writeErr(w, 409, Error(std::string(kTerminaPrimero)));
        return nullptr;
    }
    auto o = std::make_shared<ordenChat>();
    o->id = randHex(10);
    o->herramienta = a.Herramienta;
    o->vence = instante(l.ahora() + kPlazoOrden);
    // A code never outlives its own expiry, and neither does its order.
    if (!l.directo && !l.hasta.isZero() && l.hasta.before(o->vence)) o->vence = l.hasta;
    if (a.Herramienta == "ir_a_frase") {
        // Phrase numbers start at 1: Numero 5 reads rows[4], and no Numero means the first phrase.
        o->segundo = rows[size_t(a.Numero.value_or(1) - 1)].segundo;
    } else if (a.Herramienta == "ir_a_segundo") {
        o->segundo = a.Segundo.value_or(0);
    } else if (a.Herramienta == "narrar") {
        std::vector<std::string> lines;
        for (size_t n = 1; n <= 12; n++)
            if (!a.Numero || size_t(*a.Numero) == n) lines.push_back(frase(rows[n - 1]));
        o->texto = join(lines, "\n");
    }
    l.orden = o;
    l.bump();
    return o;
}

// Blocks until the mailbox has a value, the order expires or ctx is done. Call it without l.mu:
// the window's answer is delivered under that lock, and it is taken again below.
void esperarOrden(ChatLink& l, Response& w, const Context& ctx, const std::shared_ptr<ordenChat>& o) {
    Clock& reloj = l.reloj ? *l.reloj : wallClock();
    Buzon<std::string>& b = *o->respuesta;
    bool vencida = false;
    auto [plazo, pararPlazo] = withCancel(ctx);
    // The timer sets vencida under b.mu so that the wait cannot miss it between testing its
    // condition and going to sleep. It refers to locals of this function, so it must be joined
    // before returning.
    std::thread temporizador([&, plazo = plazo] {
        (void)reloj.sleepUntil(plazo, segundos(o->vence));
        {
            std::lock_guard lk(b.mu);
            vencida = true;
        }
        b.cv.notify_all();
    });
    // Taking the lock, though nothing is written, keeps this wake-up from falling between the
    // wait's test and its sleep.
    uint64_t hook = ctx.onDone([&b] {
        std::lock_guard lk(b.mu);
        b.cv.notify_all();
    });
    std::optional<std::string> got;
    {
        std::unique_lock lk(b.mu);
        b.cv.wait(lk, [&] { return b.valor.has_value() || vencida || ctx.done(); });
        got = b.valor;
    }
    // Cancelling plazo before the join ends the timer's sleep early; otherwise an answer after one
    // second would still be held back until the order expired.
    ctx.removeOnDone(hook);
    pararPlazo();
    temporizador.join();

    // Of the unsuccessful outcomes only a draft has its own message; "bloqueada", expiry and
    // cancellation end in kNoConfirmo.
    if (got == "borrador") return writeErr(w, 409, Error(std::string(kBorrador)));
    if (got && *got == resultadoOrden(o->herramienta)) {
        if (o->herramienta == "pantalla")
            return writeJSON(w, 200, Json{{"vista", o->vista}, {"segundo_pelicula", o->posicion}});
        return writeJSON(w, 200, Json{{"herramienta", o->herramienta}, {"resultado", *got}});
    }
    {
        std::lock_guard lk(l.mu);
        // The window may have ended this order since the wait, or another may have taken its
        // place, so only the same order is cancelled.
        if (l.orden == o) terminar(l, "cancelada");
    }
    writeErr(w, 409, Error(std::string(kNoConfirmo)));
}

void ordenVentana(ChatLink& l, Response& w, const peticionControl& body, const std::string& revisionActual) {
    auto refuse = [&] { writeErr(w, 409, Error(std::string(kFrasesCambiaron))); };
    std::shared_ptr<ordenChat> o = l.orden;
    // An order is good strictly before vence; at that very instant it is already refused, as it is
    // when the phrases have changed revision.
    if (!o || o->id != body.id || !l.control || l.revision != revisionActual || !(l.ahora() < segundos(o->vence)))
        return refuse();
    if (body.accion == "tomar") {
        // The first "tomar" wins: a second window asking for the same order gets 409, so the
        // action is carried out once.
        if (o->tomada) return refuse();
        o->tomada = true;
        return writeJSON(w, 200, Json{{"ok", true}});
    }
    if (!o->tomada) return refuse();
    if (body.estado == "bloqueada" || body.estado == "borrador") {
        terminar(l, body.estado);
    } else if (body.estado == "ok") {
        if (o->herramienta == "pantalla") {
            // Written as a negated range so that NaN is refused too. The 400 leaves the order
            // pending, and the window may report again until it expires.
            if (!vistaValida(body.vista) || !(body.posicion >= 0 && body.posicion <= 24))
                return writeErr(w, 400, Error(std::string(kRevisaCopia)));
            o->vista = body.vista;
            o->posicion = body.posicion;
        }
        // esperarOrden compares against this same resultadoOrden text, and vista and posicion must
        // be set before it is sent.
        terminar(l, std::string(resultadoOrden(o->herramienta)));
    } else {
        return writeErr(w, 400, Error("Estado inválido."));
    }
    writeJSON(w, 200, Json{{"ok", true}});
}

}  // namespace studio
