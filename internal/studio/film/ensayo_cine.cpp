/*
 * Rehearses one scene without making the film: it builds a page that holds just that scene in a
 * temporary folder, has Node take stills at three moments and returns a JSON summary followed by
 * the images. The checks on plan, scene and engine come first, so a refused request creates no
 * folder. The moment strings tie the steps together, being at once the arguments for Node, part of
 * the summary and the names of the image files.
 */
#include "film/ensayo_cine.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <charconv>

#include "base/contenido.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "core/manifiesto.h"
#include "film/cine.h"
#include "film/direccion.h"
#include "film/films.h"
#include "film/motor.h"
#include "film/pagina.h"
#include "platform/process.h"
#include "server/cine_chat.h"
#include "styles/explainer.h"

namespace studio {

namespace {

// Used both when Node is not found and when its run fails or exceeds the limit.
constexpr std::string_view kNoEnsayo = "No se pudo ensayar. Revisa Node, Edge o Chrome, WebGL y el dibujo de la escena.";

// Any format other than the two named gets the landscape size.
std::string tamanoDe(std::string_view formato) {
    if (formato == "9:16") return "1080x1920";
    if (formato == "1:1") return "1080x1080";
    return "1920x1080";
}

// The rehearsal's folder, removed with everything in it when this goes.
struct CarpetaEnsayo {
    // Empty means there is nothing to remove. The struct owns the folder, so a copy of it would
    // delete the folder twice, the first time too early.
    std::string path;
    ~CarpetaEnsayo() {
        if (!path.empty()) removeTree(path);
    }
};

}  // namespace

// Picks stills near the start, middle and end, away from the very edges. to_chars without a
// precision writes the shortest exact form, with a point in any locale: 4 s gives "0.48", "2" and
// "3.52".
std::vector<std::string> momentosEnsayo(double segundos) {
    std::vector<std::string> out;
    for (double f : {0.12, 0.5, 0.88}) {
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, segundos * f, std::chars_format::fixed);
        out.emplace_back(buf, ec == std::errc() ? end : buf);
    }
    return out;
}

Result<std::vector<Json>> ensayarPlano(const Core& core, const Explainer& explainer, const Context& ctx,
                                       const acciones::Plan& plan, int n, double limite) {
    TRY(plan.Validar());
    // The limit applies to the encoded size of the whole plan, not just to the scene being
    // rehearsed.
    auto texto = encodeValue(plan);
    if (!texto || texto->size() > kMaxPlanCine) return fail("Reduce el plan a 768 KiB.");
    // n counts from 1, and this test must precede the indexing below, where n = 0 would wrap
    // around to a huge index.
    if (n < 1 || n > int(plan.Escenas.size())) return fail("Elige el número de escena desde 1.");
    const acciones::Escena& escena = plan.Escenas[size_t(n) - 1];
    if (escena.Imagen != acciones::kImagenOriginal) return fail("Ensaya una escena de imagen original.");
    std::string lib = trimSpace(core.Store->Config().ExplainerLib);
    TRY(verificaExplainer(lib));
    FichaDireccion ficha = TRY(fichaDireccion(lib, escena.Estilo));

    std::string plantilla = pathJoin(tempDir(), "brenk-ensayo-XXXXXX");
    // mkdtemp replaces the six X in place, so plantilla holds the real path afterwards. The owner
    // is created only after success; from then on every return removes the folder.
    if (!::mkdtemp(plantilla.data())) return fail(pathError("mkdtemp", plantilla, errno));
    CarpetaEnsayo carpeta{plantilla};
    const std::string& dir = carpeta.path;

    // A copy keeps the plan's other settings while its scenes shrink to the chosen one; the
    // caller's plan is unchanged.
    acciones::Plan uno = plan;
    uno.Escenas = {escena};
    tomaCine toma;
    // Copies the scene into the base part of the shot; the timing fields are then set by hand. The
    // scene starts at 0 whatever its place in the film: for 5 s, hasta is 5, inicio 0.18 and fin
    // 4.78.
    static_cast<acciones::Escena&>(toma) = escena;
    toma.desde = 0;
    toma.hasta = escena.Segundos;
    toma.inicio = 0.18;
    toma.fin = escena.Segundos - 0.22;
    std::string pagina = TRY(paginaPlan(uno, std::span<const tomaCine>(&toma, 1), escena.Segundos));
    TRY(writeFile(pathJoin(dir, "index.html"), pagina, 0600));
    BrenkManifest m;
    m.engine = std::string(kMotorExplainer);
    m.duration = escena.Segundos;
    m.size = tamanoDe(plan.Formato);
    m.fps = 24;
    m.build = std::string(kMotorExplainer);
    m.output = "out/ensayo.mp4";
    TRY(writeJSONAtomic(pathJoin(dir, "brenk.json"), m));
    // Taken from the reduced plan, so the labels belong to this scene's page and not to the whole
    // film.
    if (std::vector<std::string> textos = rotulos(uno); !textos.empty())
        TRY(writeJSONAtomic(pathJoin(dir, "rotulos.json"), textos));

    std::vector<std::string> momentos = momentosEnsayo(escena.Segundos);
    // The time limit starts here and covers the Node run, not the checks and file writing before
    // it. The caller's own cancellation still applies.
    auto [rctx, cancel] = withTimeout(ctx, limite);
    CancelOnExit fin{cancel};
    auto node = lookPath("node");
    if (!node) return fail(std::string(kNoEnsayo));
    ProcessSpec spec;
    spec.path = *node;
    spec.args = muestraArgs(lib, momentos);
    spec.dir = dir;
    spec.env = entornoMotor(core, explainer, lib);
    spec.atarAlPrograma = true;
    if (ProcessResult r = runProcess(rctx, std::move(spec)); !r.ok()) return fail(std::string(kNoEnsayo));

    Json resumen = Json::object();
    resumen["escena"] = n;
    resumen["tecnica"] = ficha.tecnica;
    resumen["alcance"] = ficha.alcance;
    resumen["segundos"] = momentos;
    resumen["estado"] = "Muestras sin locución. Comprueba la acción antes de proponer. La aprobación sigue pendiente.";
    std::vector<Json> items{mcpText(resumen)};
    // The images follow the summary in the order of its "segundos". They have to be loaded before
    // the return, because the folder goes with carpeta. One missing still fails the whole
    // rehearsal.
    for (const auto& t : momentos) {
        auto imagen = mcpImage(pathJoin(dir, "out/" + t + ".jpg"));
        if (!imagen) return fail("No se pudo leer el fotograma del ensayo.");
        items.push_back(std::move(*imagen));
    }
    return items;
}

}  // namespace studio
