#pragma once
// What can be mended in a film plan an agent wrote, without judgement, before
// it is checked: motion keys in percent or in seconds instead of fractions of
// the shot, rows out of time order, rows repeated. When the plan still fails
// on the motion of some layers, the failure becomes a layer-repair draft: the
// whole plan stays in it, the faulty layers are listed with their places and
// reasons, and a narrow second run is asked to fix only their numbers, whose
// answer is applied under strict rules. A repair always starts again from the
// draft's plan, so a failed one leaves the draft usable for the next attempt.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acciones/film.h"
#include "base/error.h"
#include "base/json.h"
#include "server/cine_chat.h"

namespace studio {

class Requests;

// Who writes the activity entries of plans written by Codex.
inline constexpr std::string_view kAgenteCodex = "Codex";

// Rewrites key rows given in percent or in seconds as fractions of the shot,
// opacities in percent as fractions (layer keys), and sorts rows out of time
// order (stable). Rows it cannot read (none, over 512, a row of fewer than 3
// or more than 8 numbers, a negative time) stay as they are. Whether anything
// changed.
bool normalizarClaves(std::vector<acciones::FilaClave>& filas, bool camara, double segundos);

// normalizarClaves on the keys of every layer of the pieces and scenes whose
// motion fails (dropping each row that repeats the one before it) and on
// every scene's camera; aviso hears how many lists changed, when any did.
void normalizarMovimiento(acciones::Plan& plan, const std::function<void(std::string_view)>& aviso);

// One layer whose motion fails.
struct problemaCapa {
    int id = 0;                         // from 1, in listing order
    std::string ubicacion;              // "Escena 2, capa 3", "Pieza 1, capa 1"
    std::string motivo;                 // the motion check's text
    acciones::Capa* capa = nullptr;     // the layer, inside the plan listed
};

// The layers of the pieces, then of the scenes, whose motion fails.
std::vector<problemaCapa> capasInvalidas(acciones::Plan& plan);

// A failed plan kept for repairing its layers. It travels as the detail of
// an error whose text is the validation error's, so that a caller that knows
// nothing of drafts reports it as any other plan error.
struct borradorCapas : ErrorDetail {
    std::string plan;  // the whole plan as compact JSON, at most kMaxPlanCine bytes
    int cantidad = 0;  // the layers to repair when the draft was made
    Error error;       // the validation error
};

// The draft as the film job keeps it, {"plan", "cantidad", "error"}, and
// back again (nothing for any other value).
Json borradorJson(const borradorCapas& borrador);
std::optional<borradorCapas> borradorDeJson(const Json& j);

// The draft of a plan that failed with err when some of its layers' motion
// fails and the plan fits a draft; else err as it is.
Error falloDePlan(const acciones::Plan& plan, const Error& err);

// The repair prompt of a draft: what to fix and how, then its problems as JSON.
Result<std::string> instrucciones(const borradorCapas& borrador);

// The draft's plan with the repair answer applied, checked layer by layer and
// then whole.
Result<acciones::Plan> aplicar(const borradorCapas& borrador, std::string_view respuesta);

// A copy of the draft's plan in the request's folder, under a new
// "borrador-codex-<random>.json", noted in the request's activity either way.
// The path written, or the error.
Result<std::string> guardarBorradorCapas(Requests& pedidos, std::string_view pedidoId,
                                         const borradorCapas& borrador);

}  // namespace studio
