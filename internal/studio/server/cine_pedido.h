#pragma once
// Film work requests in AI Film: a stored request of kind "pelicula" becomes
// the link's one film job (for the chat assistant or for Codex), the request
// routes that change a request wait while such a job works on it, the sample
// stills are drawn for the person's review, and the finished film is written
// back into the request. Everything runs under the chat link's lock, taken by
// the callers, except reservarPedido, which takes it itself.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "server/cine_chat.h"

namespace studio {

class Server;
class Response;
class Request;
struct WorkRequest;

inline constexpr std::string_view kPedidoAbierto =
    "Este pedido ya está abierto en AI Film. Termina o libera la preparación en su ficha.";
inline constexpr std::string_view kSinCodex = "No se encontró Codex. Comprueba la app de escritorio o el CLI de Codex.";

// The job's request text: {"indicaciones", "maxCost", "pedidoId", "pelicula"}, compact.
std::string textoPedido(const WorkRequest& req);
// The style id of a brief's style label ("Mi estilo (vox-halftone)" → "vox-halftone"), or "".
std::string estiloPedido(std::string_view etiqueta);
// A new waiting job made from a stored film request.
Result<cineChat> cineDePedido(const WorkRequest& req);

// Holds a request against AI Film for a request route: the release ends the
// hold. While it is held the route runs under the chat link's lock; without
// a link nothing is held and the release does nothing.
Result<std::function<void()>> reservarPedido(Server& s, const std::string& id);

// Opens a film request in AI Film for the chat assistant or for Codex (with
// the kept layer-repair draft, or null); the caller holds the link's lock.
Result<void> activarPedido(Server& s, const std::string& id, bool codex, const Json& borrador);

// The Codex branch of activarPedido: the job becomes Codex's and its run
// starts, or the reason it cannot. Until this build carries a Codex writer,
// no Codex is ever found.
Result<void> encargarCodex(Server& s, const std::shared_ptr<cineChat>& job, const WorkRequest& req,
                           const Json& ficha);

// "muestras": the sample stills of the job's plan, drawn with the link's lock
// (held) released meanwhile; writes the answer.
void muestrasPedido(Server& s, Response& w, Request& r, std::unique_lock<std::mutex>& held,
                    const std::shared_ptr<cineChat>& job);

// Writes the finished film back into the job's request (the caller holds the
// link's lock); a job without a request needs nothing.
Result<void> guardarResultadoPedido(Server& s, const cineChat& job);

}  // namespace studio
