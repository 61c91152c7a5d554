// The sample films' phrases on the link (read in chatlink/frases.h): the
// proposal rules, the window's apply and undo, the code-mode route, and the
// capture of a route operation's answer for direct mode.
#include "acciones/film.h"
#include "base/digest.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "http/helpers.h"
#include "server/chat.h"
#include "server/server.h"
#include "styles/explainer.h"

namespace studio {

namespace {

// At most 24 letters, no control character and neither "<" nor ">".
bool lineaSimple(const std::string& s) {
    // Counted in code points, not bytes: 24 accented letters pass although they take 48 bytes in
    // UTF-8.
    if (runeCount(s) > 24) return false;
    for (char32_t r : runes(s))
        if (acciones::esControl(r) || r == '<' || r == '>') return false;
    return true;
}

}  // namespace

// Checks everything first and touches the link only at the end, so a refused request leaves l as
// it was. rows must hold at least 12 entries, since the number is used as an index without looking
// at the size.
Result<void> prepararChat(ChatLink& l, const std::vector<fraseChat>& rows, const std::string& revision,
                          const std::string& film, bool manual, const solicitudChat& req) {
    // The sender must have seen the phrases as they are now; otherwise "antes" would record a text
    // it never read.
    if (req.revision != revision) return fail(std::string(kFrasesCambiaron));
    if (!l.propuesta.is_null()) return fail("Hay una propuesta pendiente. Revísala en Tolvane antes de enviar otra.");
    // The tool, the second and the query belong to the "usar" action, so a proposal that carries
    // one of them is refused rather than half obeyed.
    if (!req.numero || *req.numero < 1 || *req.numero > 12 || !req.herramienta.empty() || req.segundo || req.consulta)
        return fail("Elige una frase del 1 al 12.");
    // Phrases are numbered from 1: number 1 is rows[0] and number 12 is rows[11].
    const fraseChat& antes = rows[size_t(*req.numero - 1)];
    // The second is copied from the current phrase; a proposal can change the two texts but not
    // the timing.
    fraseChat despues{antes.segundo, trimSpace(req.linea), trimSpace(req.enfasis)};
    if (!lineaSimple(despues.linea) || !lineaSimple(despues.enfasis))
        return fail("Usa texto simple de hasta 24 caracteres por línea.");
    // The new texts are already trimmed here, so adding blanks around a phrase does not count as a
    // change. The emphasis may be empty, the first line may not.
    if (despues.linea.empty() || (despues.linea == antes.linea && despues.enfasis == antes.enfasis))
        return fail("Escribe una primera línea y cambia al menos una palabra.");
    l.pelicula = film;
    // Both versions travel in one object: aplicarChat writes "despues" to apply and "antes" to
    // undo, and compares the film and the random id with the request.
    l.propuesta = Json{{"pelicula", film},          {"id", randHex(10)},         {"numero", *req.numero},
                       {"antes", toJson(antes)},     {"despues", toJson(despues)}, {"manual", manual}};
    return {};
}

// Turns a captured answer into a result: below status 400, or with no header written, the trimmed
// body is the value; otherwise the "error" text of the JSON body becomes the error.
Result<std::string> salidaChat::resultado() const {
    if (!w.wroteHeader() || w.status() < 400) return trimSpace(w.body());
    auto doc = parseJson(w.body());
    if (doc && doc->is_object() && doc->contains("error") && (*doc)["error"].is_string())
        return fail((*doc)["error"].get<std::string>());
    // An error answer without a readable message still fails, with an empty text.
    return fail(std::string());
}

// Without a lock hook the result is a lock that owns nothing, so callers can hold and pass it on
// in either case.
std::unique_lock<std::mutex> cerrojoPeliculas(ChatLink& l) {
    return l.peliculas.cerrojo ? l.peliculas.cerrojo() : std::unique_lock<std::mutex>();
}

// Any action other than "aplicar" is handled as an undo. The order matters: check, save, and only
// then change the link, so a failed save leaves the proposal or the undo copy in place for another
// try.
void aplicarChat(ChatLink& l, Response& w, const std::unique_lock<std::mutex>& peliculas, const std::string& carpeta,
                 const peticionControl& body, const std::string& film, const frasesLeidas& leidas) {
    bool aplicar = body.accion == "aplicar";
    // Applied, the pending proposal; undone, the undo copy.
    Json cambio = aplicar ? l.propuesta : l.deshacer;
    // Each direction is tied to its own revision: a proposal to the one the link holds, an undo to
    // the one read back after applying.
    const std::string& esperada = aplicar ? l.revision : l.revisionUndo;
    auto cambiaron = [&] { writeErr(w, 409, Error(std::string(kFrasesCambiaron))); };
    // The last condition refuses an undo while a proposal is waiting, because the undo would
    // change the phrases that proposal was made from.
    if (!cambio.is_object() || cambio.value("pelicula", "") != film || cambio.value("id", "") != body.id ||
        esperada != leidas.revision || (!aplicar && !l.propuesta.is_null()))
        return cambiaron();
    // A missing number becomes 0, which the range check below refuses.
    int numero = cambio.value("numero", 0);
    fraseChat fila;
    if (numero < 1 || numero > 12 || !fromJson(cambio[aplicar ? "despues" : "antes"], fila)) return cambiaron();
    // The whole list is written again with one row replaced; the other rows come from the text
    // just read, whose revision was checked above.
    std::vector<fraseChat> rows = leidas.filas;
    rows[size_t(numero - 1)] = fila;
    auto texto = textoFrases(rows);
    if (!texto || !l.peliculas.guardar || !l.peliculas.guardar(peliculas, film, std::string(kArchivoFrases), *texto))
        return writeErr(w, 500, Error("No se pudieron guardar las frases."));
    // Every applied or undone phrase ends the permission; a new change needs a new one.
    l.cerrar();
    // Cleared in both directions, so an undo cannot itself be undone.
    l.deshacer = nullptr;
    l.revisionUndo.clear();
    if (aplicar) {
        // The phrases are read again to learn the revision the save produced. If that fails there
        // is no undo, since nothing could show that the text is still the one written here.
        if (auto otra = frasesChat(carpeta, film)) {
            l.deshacer = std::move(cambio);
            l.revisionUndo = otra->revision;
        }
    }
    l.bump();
    writeJSON(w, 200, Json{{"ok", true}});
}

void recibirChat(Server& s, Response& w, Request& r) {
    ChatLink& l = *s.chat();
    auto invalida = [&] { writeErr(w, 400, Error("Solicitud inválida.")); };
    // Headers first: nothing of a refused body is read.
    if (r.headers().has("Origin") || r.header("Content-Type") != "application/json") return invalida();
    // One byte over the maximum is asked for, because readUpTo cuts silently: a body of
    // kSolicitudMax + 1 bytes is then seen as too long instead of being parsed cut short.
    auto cuerpo = r.readUpTo(kSolicitudMax + 1);
    if (!cuerpo || int64_t(cuerpo->size()) > kSolicitudMax) return invalida();
    // One object, and nothing but white space after it.
    auto doc = parseJson(*cuerpo);
    if (!doc) return invalida();
    auto leida = leerSolicitud(*doc);
    if (!leida) return invalida();
    const solicitudChat& req = *leida;

    // Locked only after the body has arrived, so a slow sender does not hold up the window.
    std::unique_lock lk(l.mu);
    l.caducarChat();
    // The empty check is needed: a missing header reads as "", which would equal an empty code.
    if (l.directo || l.codigo.empty() || !constantTimeEqual(r.header("X-Brenk-Pase"), l.codigo))
        return writeErr(w, 403, Error("Pide al usuario que autorice la prueba en Tolvane y copie la conexión nueva."));
    if (req.accion == "film" || l.cine) {
        // The film job's own code-mode handling; the sample films wait while a job holds the code.
        if (req.accion == "film" && l.cine) return cineExterno(s, req.operacion, req.plan, w);
        return writeErr(w, 403, Error("Para crear películas usa ai_film con el permiso de Nueva película en AI Film."));
    }

    // Taken after l.mu and held from the read of the phrases to the end of the action, so the
    // revision compared is the one acted on.
    auto peliculas = cerrojoPeliculas(l);
    auto leidas = frasesChat(l.core->WS.Folder("claude"), l.pelicula);
    // If the phrases were edited elsewhere, or cannot be read, the link is closed and not just
    // this request refused.
    if (!leidas || leidas->revision != l.revision) {
        l.cerrar();
        l.bump();
        return writeErr(w, 409, Error(std::string(kFrasesCambiaron)));
    }
    const std::vector<fraseChat>& rows = leidas->filas;
    if (req.accion == "consultar") {
        // Opens the way for "proponer" and "usar", which both refuse until the phrases have been
        // consulted.
        l.consultada = true;
        l.bump();
        return writeJSON(w, 200,
                         Json{{"pelicula", tituloMuestra(l.pelicula)},
                              {"duracion", 24},
                              {"revision", leidas->revision},
                              {"frases", toJson(std::vector<fraseChat>(rows.begin(), rows.begin() + 12))},
                              {"pendiente", !l.propuesta.is_null()},
                              {"controles", l.control}});
    }
    if (req.accion == "proponer") {
        if (l.orden) return writeErr(w, 409, Error(std::string(kTerminaPrimero)));
        if (!l.consultada) return writeErr(w, 409, Error("Consulta las frases primero."));
        if (auto made = prepararChat(l, rows, leidas->revision, l.pelicula, false, req); !made)
            return writeErr(w, 409, made.error());
        l.bump();
        return writeJSON(w, 200, Json{{"resultado", "Propuesta pendiente. El usuario debe revisarla en Tolvane. No se ha editado la película."}});
    }
    if (req.accion == "usar") {
        if (!l.control)
            return writeErr(w, 403, Error("Permiso de solo frases. Para usar controles conecta desde la película en Tolvane."));
        if (!l.consultada || req.revision != leidas->revision)
            return writeErr(w, 409, Error("Consulta primero la versión actual con consultar_naranja."));
        acciones::Accion accion{req.herramienta, req.numero, req.segundo, req.consulta};
        if (auto valida = accion.Validar(); !valida) return writeErr(w, 400, valida.error());
        if (!req.linea.empty() || !req.enfasis.empty()) return writeErr(w, 400, Error(std::string(kRevisaCopia)));
        // accionEstudio is handed w; when it gives no order, nothing more is written here.
        auto orden = accionEstudio(l, s.svc().explainer, w, accion, rows);
        if (!orden) return;
        // The window takes the order through the control route, so both locks go first.
        peliculas = {};
        lk.unlock();
        return esperarOrden(l, w, r.context(), orden);
    }
    writeErr(w, 400, Error("Acción no disponible."));
}

// Call before writing a film's file: the link stays locked until the returned function and its
// copies are destroyed, and calling it after the write drops what the write made stale. It is
// empty when the file does not concern the link, so test it first. The lock is shared because
// std::function needs a copyable callable.
std::function<void()> escrituraMuestraChat(Server& s, const std::string& film, const std::string& archivo) {
    ChatLink* l = s.chat();
    if (!l || !esPeliculaMuestra(film) || !asciiEqualFold(archivo, kArchivoFrases)) return {};
    // Held across the write, let go when the function goes.
    auto lk = std::make_shared<std::unique_lock<std::mutex>>(l->mu);
    return [l, film, lk] {
        if (l->pelicula == film) l->cerrar();
        // An undo copy for this film would put back a phrase over the text just written, so it
        // goes too.
        if (l->deshacer.is_object() && l->deshacer.value("pelicula", "") == film) {
            l->deshacer = nullptr;
            l->revisionUndo.clear();
        }
        l->bump();
    };
}

}  // namespace studio
