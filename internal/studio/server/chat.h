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
#include "base/timeutil.h"
#include "core/canal_chat.h"
#include "server/http.h"

namespace studio {

class Core;
class Server;
struct ChatLink;

// The one answer an approval request waits for.
struct RespuestaVentana {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<bool> aceptar;
    // Never blocks: the request was taken out of the link before, so only one answer comes.
    void enviar(bool si) {
        {
            std::lock_guard lk(mu);
            if (aceptar) return;
            aceptar = si;
        }
        cv.notify_all();
    }
};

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

// The tools of the link, installed by the agents: (call context, link, the
// channel the call was opened with, tool name, arguments) → content items or
// the tool's failure.
using EjecutorChat = std::function<Result<std::vector<Json>>(const Context&, ChatLink&, const CanalPtr&,
                                                             const std::string&, const Json&)>;

// What the server needs to offer the link.
struct ChatServicio {
    int puertoPedido = 0;    // the port start-up asked for; 0: no link
    std::string datos;       // the data folder, where the key file lives
    Clock* reloj = nullptr;  // wall clock of expiries and send times; none: wallClock()
    EjecutorChat ejecutar;   // none: every tool is unknown
    double esperaVentana = 45;  // the longest wait for the window's answer, in seconds
};

// Whether an edition offers the link, given whether the connector program exists.
bool ofrecerChat(const Edition& e, bool conector);

struct ChatLink {
    // ---- the permanent link (enlaceChat)
    std::string archivo;  // the key file
    CanalPtr canal;       // none while disconnected
    std::map<std::string, double> usados;  // digest of each accepted body → until when a repeat is refused
    std::shared_ptr<consultaChat> consulta;  // the one approval request pending
    std::string encargo;  // the last assignment the window handed to RaviDOR

    // ---- the link state (chatPrueba)
    bool directo = false;
    Json cine = nullptr;  // the AI Film job, when the film job lands
    bool puerto = false;  // the server got the port start-up asked for
    bool control = false;
    Json orden = nullptr;  // the pending window order, when window orders land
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
    Clock* reloj = nullptr;
    EjecutorChat ejecutar;
    double esperaVentana = 45;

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
// The largest sealed request.
inline constexpr int64_t kSelladoMax = 2097152;

}  // namespace studio
