#pragma once
// The chat assistant's link: one record per server (ChatLink), made at start
// when the edition offers the link, that decides everything the assistant may
// do at a given moment. Its permanent part is the sealed channel of
// "enlace-ravidor.json" (core/canal_chat.h), through which the chat connector
// runs tools in this very program: POST /enlace/estudio opens each sealed
// call, the tools installed by the agents (EjecutorChat) carry it out, and a
// call that needs the person's consent posts an approval request that the
// window sees in the state poll and answers through POST /api/ravidor/responder.
// One lock (mu) guards every field; nothing is stored on disk but the key.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/edition.h"
#include "base/error.h"
#include "base/json.h"
#include "acciones/catalogo.h"
#include "base/timeutil.h"
#include "core/avisos_barra.h"
#include "core/canal_chat.h"
#include "chatlink/frases.h"
#include "chatlink/ordenes.h"
#include "server/cine_chat.h"
#include "http/http.h"

namespace studio {

class Core;
class Explainer;
class Server;
struct ChatLink;

// The answer of an approval request: yes or no.
using RespuestaVentana = Buzon<bool>;

// An approval request (or a panel request) waiting for the window.
struct consultaChat {
    std::string id;      // 24 lower-case hexadecimal digits
    std::string titulo;  // empty for a panel request
    std::string texto;
    std::string panel;     // a panel of abrir_panel: open it instead of asking
    std::string proyecto;  // the project or film for the panel
    std::shared_ptr<RespuestaVentana> respuesta = std::make_shared<RespuestaVentana>();
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &consultaChat::id), field("titulo", &consultaChat::titulo),
                          field("texto", &consultaChat::texto), field("panel", &consultaChat::panel, kOmitEmpty),
                          field("proyecto", &consultaChat::proyecto, kOmitEmpty)};
    }
};

using CanalPtr = std::shared_ptr<const CanalChat>;

// The window's request on the link (body of POST /api/ravidor).
struct peticionControl {
    bool control = false;
    std::string vista;
    double posicion = 0;
    std::string estado;
    std::string pelicula;
    std::string accion;
    std::string id;
    Json manual = nullptr;
    std::string encargo;
    static constexpr auto jsonFields() {
        return std::tuple{field("control", &peticionControl::control), field("vista", &peticionControl::vista),
                          field("posicion", &peticionControl::posicion), field("estado", &peticionControl::estado),
                          field("pelicula", &peticionControl::pelicula), field("accion", &peticionControl::accion),
                          field("id", &peticionControl::id), field("manual", &peticionControl::manual),
                          field("encargo", &peticionControl::encargo)};
    }
};

// The tools of the link, installed by the agents: (call context, link, the
// channel the call was opened with, tool name, arguments) → content items or
// the tool's failure.
using EjecutorChat = std::function<Result<std::vector<Json>>(const Context&, ChatLink&, const CanalPtr&,
                                                             const std::string&, const Json&)>;

// The film store's share of the sample films' phrases: its editing lock and
// its writer of an editable file under that lock (film/films.h, which lies
// above the server). None: no lock, and every write fails.
struct PeliculasChat {
    std::function<std::unique_lock<std::mutex>()> cerrojo;
    std::function<Result<void>(const std::unique_lock<std::mutex>& held, const std::string& film,
                               const std::string& archivo, const std::string& contenido)>
        guardar;
};

// What the server needs to offer the link.
struct ChatServicio {
    int puertoPedido = 0;    // the port start-up asked for; 0: no link
    std::string datos;       // the data folder, where the key file lives
    Clock* reloj = nullptr;  // wall clock of expiries and send times; none: wallClock()
    EjecutorChat ejecutar;   // none: every tool is unknown
    double esperaVentana = 45;  // the longest wait for the window's answer, in seconds
    const Edition* edicion = nullptr;  // the edition whose link this is; none: this build's
    PeliculasChat peliculas;
};

// Whether an edition offers the link, given whether the connector program exists.
bool ofrecerChat(const Edition& e, bool conector);

// What the taskbar notices read of the link (core/avisos_barra.h), taken
// without waiting for its lock: nothing while the lock is busy.
std::optional<ChatAvisos> avisosChat(ChatLink& l);

struct ChatLink {
    // ---- the permanent link (enlaceChat)
    std::string archivo;  // the key file
    CanalPtr canal;       // none while disconnected
    std::map<std::string, double> usados;  // digest of each accepted body → until when a repeat is refused
    std::shared_ptr<consultaChat> consulta;  // the one approval request pending
    std::string encargo;  // the last assignment the window handed to RaviDOR

    // ---- the link state (chatPrueba)
    bool directo = false;
    std::shared_ptr<cineChat> cine;  // the AI Film job (server/cine_chat.h)
    bool puerto = false;  // the server got the port start-up asked for
    bool control = false;
    std::shared_ptr<ordenChat> orden;  // the pending window order
    std::string pelicula;
    std::mutex mu;
    std::string codigo;
    std::string revision;
    Time hasta;  // zero: no code
    bool consultada = false;
    Json propuesta = nullptr;
    Json deshacer = nullptr;
    std::string revisionUndo;

    Core* core = nullptr;
    Server* servidor = nullptr;  // the server holding the link: the film job's operations run on it
    Clock* reloj = nullptr;
    EjecutorChat ejecutar;
    double esperaVentana = 45;
    bool modoCodigo = false;  // the edition offers the code mode (POST /enlace/frases)
    PeliculasChat peliculas;

    // Ends the current permission (the caller holds mu); keeps the undo copy,
    // the port flag and the permanent link.
    void cerrar();
    // Expires an old code (the caller holds mu): true when it did.
    bool caducarChat();
    // The 13 keys of the state poll's "raviDOR".
    Json estadoChat();
    // Posts an approval request and waits for the window's answer.
    Result<void> pedirVentana(const Context& ctx, const CanalPtr& canal, consultaChat pedido);
    // Now on the link's wall clock, in seconds since 1970.
    double ahora() const;
    void bump();
};

// ---- the sample films' phrases (the caller holds the link's lock)

// Makes the pending proposal for one phrase, or the first rule it breaks.
Result<void> prepararChat(ChatLink& l, const std::vector<fraseChat>& rows, const std::string& revision,
                          const std::string& film, bool manual, const solicitudChat& req);
// The window's "aplicar" or "deshacer" of a phrase change on film, whose
// phrases were just read (the caller holds both locks, peliculas being the
// film store's); writes the answer.
void aplicarChat(ChatLink& l, Response& w, const std::unique_lock<std::mutex>& peliculas, const std::string& carpeta,
                 const peticionControl& body, const std::string& film, const frasesLeidas& leidas);
// The film store's lock as the link takes it (after its own).
std::unique_lock<std::mutex> cerrojoPeliculas(ChatLink& l);

// POST /enlace/frases: the chat connector's code-mode requests.
void recibirChat(Server& s, Response& w, Request& r);
// The link's share of the window's write of a sample film's phrase file
// (Films::hooks.escrituraMuestra): holds the link's lock across the write;
// the function it gives, run after a good write, ends the permission on that
// film and drops its undo copy.
std::function<void()> escrituraMuestraChat(Server& s, const std::string& film, const std::string& archivo);

// ---- window orders
//
// A chat action carried out (the caller holds the link's lock; the action
// passed Validar): "ritmo" and "buscar_estilos" (over estilos' film styles)
// answer w at once and return none; any other becomes the pending order,
// returned, with nothing written; a refusal is written and returns none.
// rows: the 13 phrase rows of the permitted film.
std::shared_ptr<ordenChat> accionEstudio(ChatLink& l, const Explainer* estilos, Response& w,
                                         const acciones::Accion& a, const std::vector<fraseChat>& rows);
// Waits, holding no lock, for the window's answer to the order, the end of
// ctx or the order's deadline (on the link's clock), and writes the outcome.
void esperarOrden(ChatLink& l, Response& w, const Context& ctx, const std::shared_ptr<ordenChat>& o);
// The window's "tomar" and "resultado" of an order (the caller holds the
// link's lock and read the current phrase revision).
void ordenVentana(ChatLink& l, Response& w, const peticionControl& body, const std::string& revisionActual);

// ---- direct mode

// The capture writer: what a route operation wrote, as a tool's answer.
struct salidaChat {
    Response w;
    // Below 400 (or nothing written): the captured JSON, trimmed, for one
    // text item; else an error with the text of its "error" key.
    Result<std::string> resultado() const;
};

// Makes the record when the edition offers it and prepares its permanent part.
std::unique_ptr<ChatLink> iniciarEnlace(Core* core, const ChatServicio& svc, int puertoObtenido);
// Registers the link's routes.
void rutasChat(Server& s);

// Expires an old code under the link's lock; the state poll calls it before
// it compares the change counter.
void caducarChat(Server& s);

// The routes.
void cambiarConexion(Server& s, Response& w, Request& r);
void enlaceEstudio(Server& s, Response& w, Request& r);
void responderChat(Server& s, Response& w, Request& r);
void registroChat(Server& s, Response& w, Request& r);

// The sealed route's single refusal, and the link's shared refusal.
inline constexpr std::string_view kAbreConectar = "Abre Tolvane y pulsa Conectar en Ajustes → RaviDOR.";
inline constexpr std::string_view kFrasesCambiaron = "Las frases cambiaron. Revisa la película y vuelve a compartirla.";
inline constexpr std::string_view kTerminaPrimero = "Termina primero la acción o propuesta pendiente en Tolvane.";
// The largest sealed request, and the largest code-mode request.
inline constexpr int64_t kSelladoMax = 2097152;
inline constexpr int64_t kSolicitudMax = 32768;

}  // namespace studio
