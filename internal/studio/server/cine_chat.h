#pragma once
// The AI Film job: the one film production the desktop program follows at a
// time, from a request (typed in the AI Film window or a film work request)
// through a plan (the chat assistant's or Codex's), the person's review with
// sample stills and a voice, to a verified MP4 in "Generados IA". The job
// lives in the chat link (ChatLink::cine), under the link's lock, and shows
// in the state poll as raviDOR.cine.
//
// Four parties move it: the window (POST /api/ai-film, cineVentana), the
// chat assistant's film tool (cineExterno), the film requests
// (server/cine_pedido.h) and the production task, which lives above the
// server with the films and reports through pasoCine. What the job needs of
// the films, the engine and the narrator comes in as CineServicio.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "acciones/film.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_estricto.h"
#include "base/timeutil.h"

namespace studio {

class Server;
class Response;
class Request;
struct cineChat;

// The job's states.
inline constexpr std::string_view kCineEsperando = "esperando";
inline constexpr std::string_view kCineEscribiendo = "escribiendo";
inline constexpr std::string_view kCineRevision = "revisión";
inline constexpr std::string_view kCineFallo = "fallo";
inline constexpr std::string_view kCineProduciendo = "produciendo";
inline constexpr std::string_view kCineRenderizando = "renderizando";
inline constexpr std::string_view kCineListo = "listo";
inline constexpr std::string_view kCineError = "error";

// The largest plan, piece list or drawing argument, as JSON.
inline constexpr size_t kMaxPlanCine = 786432;
// The largest body of POST /api/ai-film.
inline constexpr int64_t kMaxCuerpoCine = 819200;
// The whole production task's limit, in seconds.
inline constexpr double kLimiteProduccion = 1800;

inline constexpr std::string_view kRevisaEstadoCine = "Revisa el estado del pedido en AI Film.";
inline constexpr std::string_view kRevisaPendiente =
    "Revisa el pedido pendiente o desconecta el permiso anterior en Ajustes → RaviDOR.";

// What the job reaches above the server (the App fills it; a missing one
// answers as an unreadable engine would).
struct CineServicio {
    // The plan of an earlier AI film, its labels as the person edited them.
    std::function<Result<acciones::Plan>(const std::string& id)> planBase;
    // A film style's direction sheet, as its JSON record.
    std::function<Result<Json>(std::string_view estilo)> ficha;
    // The sheets of every style the plan's original scenes name ("Escena n. …").
    std::function<Result<void>(const acciones::Plan& plan)> estilosPlan;
    // The engine's general direction documents by relative path.
    std::function<Result<Json>()> referencias;
    // The plan's per-scene sound against its scenes.
    std::function<Result<void>(const acciones::Plan& plan)> validarSonido;
    // Three silent stills of scene n (from 1): a text item and three images.
    std::function<Result<std::vector<Json>>(const Context& ctx, const acciones::Plan& plan, int n)> ensayar;
    // Starts the production task of the job with the voice; it reports
    // through pasoCine only.
    std::function<void(Server& s, std::shared_ptr<cineChat> job, std::string voz)> producir;
};

// The job. Its first fields are the state poll's, in their order; the rest
// stay in memory.
struct cineChat {
    int capasPorCorregir = 0;
    std::string inicio;
    std::string pedidoId;
    bool codex = false;
    bool storyboard = false;
    std::string estilo;
    std::string formato;
    std::string id;  // 20 lower-case hexadecimal digits, drawn again when a plan is proposed
    std::optional<acciones::Plan> plan;
    std::string estado;
    std::string detalle;
    std::string proyecto;
    std::string pedido;

    bool sinSubtitulos = false;               // the request asked for no subtitles
    std::vector<acciones::SonidoPlano> sonido;  // the request's per-scene sound
    Json borrador = nullptr;                  // the kept layer-repair draft of a failed Codex plan
    Time cambio;                              // the request's updatedAt when the job was made
    std::function<void()> cancelar;           // ends the Codex run
    bool vistas = false;                      // the sample stills were shown
    std::string baseId;
    std::optional<acciones::Plan> base;
    bool ensayando = false;
    std::optional<std::vector<acciones::Pieza>> piezas;  // prepared by the assistant

    static constexpr auto jsonFields() {
        return std::tuple{field("capasPorCorregir", &cineChat::capasPorCorregir, kOmitEmpty),
                          field("inicio", &cineChat::inicio, kOmitEmpty),
                          field("pedidoId", &cineChat::pedidoId, kOmitEmpty),
                          field("codex", &cineChat::codex, kOmitEmpty),
                          field("storyboard", &cineChat::storyboard, kOmitEmpty),
                          field("estilo", &cineChat::estilo, kOmitEmpty),
                          field("formato", &cineChat::formato, kOmitEmpty),
                          field("id", &cineChat::id),
                          field("plan", &cineChat::plan, kOmitEmpty),
                          field("estado", &cineChat::estado),
                          field("detalle", &cineChat::detalle, kOmitEmpty),
                          field("proyecto", &cineChat::proyecto, kOmitEmpty),
                          field("pedido", &cineChat::pedido, kOmitEmpty)};
    }

    // Producing or rendering: the task holds the job.
    bool ocupado() const { return estado == kCineProduciendo || estado == kCineRenderizando; }
    // A waiting job nobody has touched: no request text, base, pieces or rehearsal.
    bool intacto() const;
    // Whether the job still matches its request (server/cine_pedido.cpp).
    bool vigente(Server& s) const;

    // ---- the plan review the assistant runs (the caller holds the link's lock)

    // A scene or piece of the base ("detalle": one text item) or the base
    // varied ("variar": the plan to propose).
    struct Revision {
        std::optional<acciones::Plan> plan;
        std::vector<Json> contenido;
    };
    Result<Revision> revisarArte(std::string_view operacion, const Json& args) const;
    // Prepares one reusable piece (args' "pieza"); one text item.
    Result<std::vector<Json>> preparar(const Json& pieza);
    // The plan against the requested format and style; sets its sinSubtitulos.
    Result<void> comprobarImagen(acciones::Plan& plan) const;
    // comprobarImagen, then the score and sound from the base and the
    // request, then the sound check.
    Result<void> comprobarEncargo(acciones::Plan& plan, const CineServicio& svc) const;
};

// A drawing argument read strictly into target: at most kMaxPlanCine as
// JSON, and unknown keys refused.
template <class T>
Result<void> leerArte(const Json& arg, T& target) {
    auto texto = encodeJson(arg);
    if (!texto || texto->size() > kMaxPlanCine) return fail("Reduce el tamaño del plan a 768 KiB.");
    if (auto leido = fromJsonEstricto(arg, target); !leido)
        return fail(Errorf("Revisa los campos del dibujo. %w", leido.error()));
    return {};
}

// The job as the state poll shows it (null for none).
Json estadoCine(const std::shared_ptr<cineChat>& job);

// Registers POST /api/ai-film (only where the chat link exists).
void rutasCine(Server& s);
// POST /api/ai-film: the window's eight actions.
void cineVentana(Server& s, Response& w, Request& r);

// The chat assistant's film tool: "estado", "consultar", "proponer" (the
// caller holds the link's lock and made sure a job exists).
void cineExterno(Server& s, std::string_view operacion, const Json& plan, Response& w);
// The guidance text "consultar" gives the assistant.
std::string_view instruccionesCine();

// The production task's one progress step: under the link's lock, the job's
// state, detail and film; the request's activity for a Codex plan and the
// result written back for "listo"; then the change counter.
void pasoCine(Server& s, const std::shared_ptr<cineChat>& job, std::string_view estado, std::string detalle,
              const std::string& proyecto);

// Whether a voice word may produce: "local-es", "sin", "chatterbox:…",
// "voicebox:…", or an online voice with the person's consent.
bool vozCineValida(std::string_view voz, bool enLinea);

}  // namespace studio
