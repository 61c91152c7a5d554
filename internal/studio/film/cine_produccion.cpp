/*
 * Carries a job's plan to a finished video: a background task copies the plan, hands it to
 * crearCine, starts the render of the id that comes back, then polls until the output can be
 * probed. Every stage reports through pasoCine, and one deadline, taken from p.limite, spans them
 * all. The way back, from a stored film to a plan, reads plan.json and merges the texts of
 * rotulos.json into it by position, so it depends on the order and the number of the labels.
 */
#include "film/cine_produccion.h"

#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/manifiesto.h"
#include "film/cine.h"
#include "film/films.h"
#include "server/chat.h"
#include "server/server.h"

namespace studio {

namespace {

constexpr double kCadaVistazo = 0.5;

// Accepts the prefix and exactly 16 lowercase hexadecimal digits, 24 characters in all. planBase
// runs this before the id becomes part of a path, so separators, dots and capitals are refused
// there.
bool esIdCine(std::string_view id) {
    if (!hasPrefix(id, "AI-Film-") || id.size() != 8 + 16) return false;
    for (char c : id.substr(8))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A regular file of the film folder, reached without a link, of at most kMaxPlanCine bytes.
Result<std::string> leerDePelicula(const std::string& agentes, const std::string& id, std::string_view nombre) {
    std::string joined = TRY(safeJoin(pathJoin(agentes, id), nombre));
    OpenFile f = TRY(openInFolder(agentes, joined));
    // The size is taken from the file already opened, so the limit applies to the very file that
    // is read next.
    FileStamp st = TRY(f.stamp());
    if (st.size > int64_t(kMaxPlanCine)) return fail(std::string(kRevisaCopia));
    return f.readAll(joined);
}

// Hands out the texts in one running order: the layers of all the pieces first, then those of the
// scenes. The index i is shared by both loops, and a layer of another type uses up no text.
void ponerRotulos(acciones::Plan& plan, const std::vector<std::string>& textos) {
    size_t i = 0;
    auto poner = [&](std::vector<acciones::Capa>& capas) {
        for (acciones::Capa& c : capas)
            if (c.Tipo == "texto" && i < textos.size()) c.Texto = textos[i++];
    };
    for (acciones::Pieza& p : plan.Piezas) poner(p.Capas);
    for (acciones::Escena& e : plan.Escenas) poner(e.Capas);
}

void tarea(const Context& owner, Server& s, ProduccionCine p, std::shared_ptr<cineChat> job, std::string voz) {
    auto [ctx, cancel] = withTimeout(owner, p.limite);
    CancelOnExit fin{cancel};
    acciones::Plan plan;
    {
        // The job is shared with the chat, so its plan is copied under the lock and the long work
        // below uses the copy.
        std::lock_guard lk(s.chat()->mu);
        plan = *job->plan;
    }
    int total = int(plan.Escenas.size());
    auto progreso = [&](int n) {
        pasoCine(s, job, kCineProduciendo, Sprintf("Preparando escena %d de %d", n, total), "");
    };
    auto creado = crearCine(*p.core, *p.narrador, ctx, plan, voz, progreso);
    // No film id exists yet at this point, hence the empty last argument; the later reports pass
    // the id.
    if (!creado) return pasoCine(s, job, kCineError, creado.error().text(), "");
    const std::string& id = *creado;
    if (auto r = p.films->Render(id); !r)
        return pasoCine(s, job, kCineError, "No arrancó el render. Revisa Davirazad Adavi, Node y FFmpeg en Tu equipo.",
                        id);
    pasoCine(s, job, kCineRenderizando, "Creando el MP4…", id);
    while (!ctx.done()) {
        std::optional<FilmRender> st = p.films->renderState(id);
        if (st && !st->error.empty())
            return pasoCine(s, job, kCineError, "El render se detuvo. Revisa el registro en AI Film.", id);
        // A missing state, a running render and a stopped one without an output name are all
        // treated as not ready yet. The deadline in ctx is what ends this waiting.
        if (!st || st->running || st->output.empty()) {
            ctx.sleep(kCadaVistazo);
            continue;
        }
        auto video = p.core->WS.Abs(st->output);
        auto info = video ? p.core->ff().Probe(ctx, *video) : Result<MediaInfo>(fail(video.error()));
        // The conditions run from cheap to costly: the voice check is reached only with a probed
        // video of some length and an audio track. A film made with kSinVoz passes without either
        // audio test.
        bool bueno = info && info->hasVideo && info->duration > 0 &&
                     (voz == kSinVoz || (info->hasAudio && verificarVozCine(*p.core, ctx, *video, id)));
        if (!bueno) return pasoCine(s, job, kCineError, "El archivo exportado no contiene las pistas esperadas.", id);
        return pasoCine(s, job, kCineListo, Sprintf("MP4 verificado en Generados IA · %.1f s", info->duration), id);
    }
    // The limit ends the task: the render goes with it, so no MP4 lands
    // behind a job that already says it failed.
    if (auto st = p.films->renderState(id); st && st->running) (void)p.films->StopRender(id);
    pasoCine(s, job, kCineError, "No se pudo confirmar el MP4. Revisa el registro de la película.", id);
}

}  // namespace

Result<acciones::Plan> planBase(const std::string& agentes, const std::string& id) {
    auto revisa = [] { return fail(std::string(kRevisaCopia)); };
    if (!esIdCine(id)) return revisa();
    auto texto = leerDePelicula(agentes, id, "plan.json");
    if (!texto) return revisa();
    acciones::Plan plan;
    if (!decodeJsonInto(*texto, plan) || !plan.Validar()) return fail("No se pudo leer el guion original.");
    std::vector<std::string> etiquetas = rotulos(plan);
    // A plan without labels is complete as stored, so rotulos.json is not needed and may be
    // absent.
    if (etiquetas.empty()) return plan;
    std::vector<std::string> textos;
    auto guardados = leerDePelicula(agentes, id, "rotulos.json");
    // The counts must agree because the texts are matched by position: with 5 labels and 4 texts,
    // the last label would silently keep its old wording.
    if (!guardados || !decodeJsonInto(*guardados, textos) || textos.size() != etiquetas.size())
        return fail("Revisa los rótulos de la película.");
    ponerRotulos(plan, textos);
    // The stored texts were not part of the first validation, so the plan is validated again with
    // them in place.
    TRY(plan.Validar());
    return plan;
}

void producirCine(Server& s, const ProduccionCine& p, std::shared_ptr<cineChat> job, std::string voz) {
    // A task of the server's: it reaches the server, which cancels and joins
    // it before it goes.
    bool started = s.tareas().Go([&s, p, job, voz = std::move(voz)](const Context& ctx) {
        // An exception is turned into an error state, otherwise the job would keep showing its
        // last progress step.
        try {
            tarea(ctx, s, p, job, voz);
        } catch (const std::exception& e) {
            logError("AI Film: la producción falló: %s", std::string(e.what()));
            pasoCine(s, job, kCineError, Sprintf("La producción falló: %s", std::string(e.what())), "");
        }
    });
    if (!started) {
        // The caller holds the link's lock: the job is changed in place.
        job->estado = std::string(kCineError);
        job->detalle = kCerrando;
    }
}

}  // namespace studio
