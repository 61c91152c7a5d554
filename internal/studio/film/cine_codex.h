#pragma once
// Codex writes the plan of a film request. Codex (OpenAI's coding agent) runs
// once, non-interactively, in a read-only sandbox with its tools switched
// off, with the director prompt on its standard input; its JSON event stream
// is the progress, its last message the plan, which is cleaned, repaired
// where no judgement is needed and checked. Fed a kept layer-repair draft
// instead of the prompt, the same run fixes only the faulty layers of an
// earlier plan (film/cine_capas_codex.h).
//
// Codex must be signed in with a RaviDOR account: it never gets an API key
// nor an outer Codex conversation from the program's environment.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "acciones/film.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "core/sistema.h"
#include "film/cine_capas_codex.h"
#include "platform/process.h"

namespace studio {

// One progress text of a run.
using AvanceCodex = std::function<void(std::string_view)>;
// A style sheet given to Codex: text keys to texts.
using FichaCodex = std::map<std::string, std::string>;

// The sign-in check's bound, in seconds.
inline constexpr double kSesionCodexSegundos = 12;
// The longest event line read; a longer one ends the reading.
inline constexpr size_t kMaxLineaCodex = size_t(6) << 20;
// How many of the last error-output lines a run keeps, each cut to 4 KiB.
inline constexpr size_t kLineasErrorCodex = 16;

// The variables a Codex process never inherits (compared without case).
const std::vector<std::string_view>& variablesSinCodex();

// The Codex desktop app's program. This system keeps no app registry, so
// there is none.
std::string codexEscritorio();
// The desktop app's program, else "codex" on the search path taken as an
// absolute path, else "".
std::string buscarCodex();
// The system check's row "codex": whether buscarCodex finds a program, so
// that the window offers a Codex run only where one can start.
CheckItem codexCheck();

// A Codex process, not started: the program and arguments in the working
// folder, tied to the program, with the inherited environment minus
// variablesSinCodex(). Started under a run's Context, whose end kills its tree.
ProcessSpec comandoCodex(const std::string& exe, const std::string& dir, std::vector<std::string> args);

// Codex signed in with RaviDOR, asked within 12 s of ctx.
Result<void> sesionCodex(const Context& ctx, const std::string& exe, const std::string& dir);

// The director text: eight lines of direction and the heading "Ficha de estilo".
std::string_view direccionCodex();
// Codex's standard input for a film: the director text, the sheet (the
// built-in 3D style's when empty) as compact JSON, "\nPedido de película\n"
// and the request text.
std::string promptCodex(const FichaCodex& ficha, std::string_view pedido);

// The arguments of a run: a JSON event stream, nothing kept, a read-only
// sandbox, tools and extensions off, the prompt read from standard input.
const std::vector<std::string>& argumentosCodex();

// Reads Codex's event stream as it comes (bytes in pieces of any size), one
// JSON object per line, into progress texts and the text of its last message.
class EventosCodex {
public:
    explicit EventosCodex(AvanceCodex avance) : avance_(std::move(avance)) {}
    // More of the stream. After a failed turn or an over-long line the rest
    // is read and dropped.
    void leer(std::string_view datos);
    // The stream ended (lectura: whether it was read to its end without an
    // error): the last message's text, or the error.
    Result<std::string> fin(bool lectura = true);

private:
    void linea(std::string_view l);
    AvanceCodex avance_;
    std::mutex m_;
    std::string pendiente_;
    std::string respuesta_;
    bool completo_ = false;
    bool detenido_ = false;
    std::optional<Error> error_;
};

// The last lines of an output, bounded, kept as they come.
class ColaCodex {
public:
    void linea(std::string_view l);
    std::string texto() const;

private:
    mutable std::mutex m_;
    std::deque<std::string> lineas_;
};

// The failure text of a Codex run that ended badly, from its error output.
std::string falloCodex(const Result<void>& fin, const Context& ctx, std::string_view errores);

// One Codex run in a fresh "brenk-codex-*" folder of the temporary folder,
// removed on every way out: the sign-in check, then the film prompt (or,
// with a draft, its repair prompt), the events as progress, the answer
// checked. A validated plan, or the error (a layer-repair draft when only
// layers fail).
Result<acciones::Plan> pedirPlanCodex(const Context& ctx, const std::string& exe, std::string_view pedido,
                                      const FichaCodex& ficha, const borradorCapas* borrador,
                                      const AvanceCodex& avance);

// Codex's answer as a plan: trimmed, decoded refusing unknown keys, at most
// 24 scenes, texts and titles cleaned, motion keys normalised, cuts adjusted,
// then validated (a layer-only failure becomes a draft).
Result<acciones::Plan> prepararPlanCodex(std::string_view salida, const AvanceCodex& avance);

// Moves the scene boundaries onto whole frames so that every scene lasts 2 to
// 25 s and the total stays as it was, when all scenes are original and the
// total is on the frame grid of 24, 30 or 60 fps. Whether it changed the plan.
bool ajustarCortesCodex(acciones::Plan& plan);

// ---- the film job's Codex run -----------------------------------------------

class Server;
struct cineChat;

// The style sheet of a film job's run from the sheet record the film
// requests load (its text members; empty for null).
FichaCodex fichaCodex(const Json& ficha);

// The background task of a film job handed to Codex, under ctx (20 minutes,
// or the job's cancel): one run with the job's request and kept draft, its
// plan checked against the request and its styles' sheets, then written
// back into the job under the chat link's lock, unless the job was
// discarded or replaced meanwhile, or its request changed.
void ejecutarCodex(Server& s, const Context& ctx, std::shared_ptr<cineChat> job, const std::string& exe,
                   const Json& ficha);

// How many of those tasks are still going (each ends soon once its Context
// ends): what has to wait for them before the server goes waits on this.
int codexEnCurso();

// One progress text of the job's run: its detail and a "system" activity
// entry, while the job is the link's and still writing, once per text.
void avanceCodex(Server& s, const std::shared_ptr<cineChat>& job, std::string_view texto);

}  // namespace studio
