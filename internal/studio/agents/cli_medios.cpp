// The media commands of the console tool: generation with the outside AI
// services, catalogue sounds, link downloads, automatic subtitles and the
// dynamic texts drawn from them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "agents/cli.h"
#include "app/app.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "descargas/downloader.h"
#include "gen/apierror.h"
#include "gen/jobs.h"
#include "project/componente_capas.h"
#include "project/projects.h"
#include "project/subtitulos.h"
#include "requests/requests.h"
#include "voices/sonidos.h"
#include "voices/subtitulos.h"

namespace studio {

namespace {

using Words = std::vector<std::string>;

// The first of the values that is not blank, else "".
std::string primeroNoVacio(std::initializer_list<std::string> vs) {
    // The winning value is returned as it was given, since only the test trims it. With "", "  "
    // and " 2K" the answer is " 2K", its leading space included.
    for (const auto& v : vs) {
        if (!trimSpace(v).empty()) return v;
    }
    return "";
}

// The last value of an option unless it is blank, else def.
std::string oDefecto(const cliArgs& opts, const std::string& name, std::string def) {
    // A value made only of spaces counts as not given and yields def, while any other value is
    // returned untrimmed.
    std::string v = opts.last(name);
    return trimSpace(v).empty() ? def : v;
}

// Any kind other than "image" and "music" is worded as video, here and in comandoDeTipo, so a new
// kind needs its own branch in both. Together they word the error cliGenerate gives when the model
// does not fit the command.
std::string palabraDeTipo(std::string_view kind) {
    return kind == "image" ? "imágenes" : kind == "music" ? "música" : "video";
}
std::string comandoDeTipo(std::string_view kind) {
    return kind == "image" ? "brenk imagen" : kind == "music" ? "brenk musica" : "brenk generar";
}

// The request whose budget binds a call: --pedido, else the request Claude
// Code was started for (BRENK_REQUEST), so that an agent that leaves the
// option out is still held to what the person allowed.
std::string pedidoDe(const cliArgs& opts) {
    // The option wins over the environment and is taken as typed, while the variable is trimmed.
    // getenv returns null for an unset variable, which must not reach a std::string, so it becomes
    // an empty id, and cliGenerate then applies no request budget.
    std::string id = opts.last("pedido");
    if (!id.empty()) return id;
    const char* env = std::getenv("BRENK_REQUEST");
    return env ? trimSpace(env) : std::string();
}

// What the request's jobs have spent: the actual cost where known, else the
// estimate; failed jobs spent nothing.
double gastado(GenManager& gen, const std::string& requestId) {
    gen.scan();
    double spent = 0;
    for (const auto& j : gen.Snapshot()) {
        if (j.requestId != requestId || j.status == "failed") continue;
        // A job still under way counts with its estimate, so its cost is held back before the real
        // one is known. A job that cost 0.30 against an estimate of 0.25, a running one estimated
        // at 0.20 and a failed one add up to 0.50.
        spent += j.actualCost > 0 ? j.actualCost : j.estCost > 0 ? j.estCost : 0;
    }
    return spent;
}

// Turns a path typed by the caller into the sha that GenerateInput holds for the first frame, the
// last frame and the references. A path that does not resolve returns its error before
// AddRefFromPath is reached.
Result<std::string> referencia(const Context& ctx, App& app, const std::string& path, bool upload) {
    std::string abs = TRY(resolve(app, path));
    AddRefResult ref = TRY(app.Gen->AddRefFromPath(ctx, abs, upload));
    return ref.sha;
}

// Builds one row of cliGenerate's answer. A job without a seed gets a null "semilla", "error"
// appears only on failed jobs, and "tipo" is set for images and music, so a video row has no
// "tipo" at all.
Json filaDeTrabajo(const Job& j) {
    std::vector<std::pair<std::string, Json>> m{
        {"estado", j.status},
        {"modelo", j.model},
        {"archivo", j.localPath},
        {"costoEstimado", j.estCost},
        {"costoReal", j.actualCost},
        {"semilla", j.seed ? Json(*j.seed) : Json(nullptr)},
    };
    if (j.kind == "image") {
        // For a layered image the list starts with localPath and goes on with the files of extra
        // in their order. "archivo" therefore repeats the first entry of "capas".
        if (!j.layers.empty()) {
            Json capas = Json::array();
            capas.push_back(j.localPath);
            for (const auto& e : j.extra) capas.push_back(e);
            m.emplace_back("tipo", "capas");
            m.emplace_back("capas", std::move(capas));
        } else {
            m.emplace_back("tipo", "imagen");
        }
    } else if (j.kind == "music") {
        m.emplace_back("tipo", "música");
    }
    if (j.status == "failed") m.emplace_back("error", friendlyError(j.errorCode, j.errorMessage));
    return jsonMap(std::move(m));
}

}  // namespace

// The order of the steps matters: the options are read and checked, the request's budget is
// applied, the reference files are registered, the estimate is printed, and only then are the jobs
// started and waited for. A bad option or an exceeded budget thus returns before any reference is
// added or any job begins.
Result<Json> cliGenerate(const Context& ctx, App& app, const Words&, const cliArgs& opts, std::string_view kind) {
    double max = TRY(opts.num("max-costo", 0));
    // Written as a negated comparison so that a missing option (0 by default), a negative amount
    // and NaN are all refused.
    if (!(max > 0)) return fail("--max-costo es obligatorio (en US$): generar con IA cuesta dinero");

    GenerateInput in;
    if (kind == "video") {
        in.model = oDefecto(opts, "modelo", "wan-3.0");
        in.aspectRatio = oDefecto(opts, "proporcion", "16:9");
    } else if (kind == "image") {
        in.model = oDefecto(opts, "modelo", "nano-banana-3");
        in.aspectRatio = oDefecto(opts, "proporcion", "1:1");
    } else {
        in.model = oDefecto(opts, "modelo", "lyria-3.5");
    }
    std::optional<VideoModel> m = app.Gen->model(ctx, in.model);
    if (!m) return fail(Errorf("modelo desconocido: %s (mira brenk modelos)", in.model));
    // The command fixes the kind, and a model of another kind is turned away with the name of the
    // command that takes it. From here on, branching on kind and reading the model's own
    // resolutions agree with each other.
    if (m->kind != kind) return fail(Errorf("%s genera %s; usa %s", m->name, palabraDeTipo(m->kind), comandoDeTipo(m->kind)));

    // Music starts from 0 and the other kinds from 5. Fractions are cut and not rounded when the
    // values are stored, so 7.9 becomes 7.
    double duration = TRY(opts.num("duracion", kind == "music" ? 0 : 5));
    double count = TRY(opts.num("cantidad", 1));
    in.prompt = opts.last("prompt");
    in.duration = int(std::trunc(duration));
    in.resolution = primeroNoVacio({opts.last("resolucion"), opts.last("tamano")});
    // Any non-empty value of this option turns the sound off. "instrumental" and "transparente"
    // below work differently: they take effect only with the exact word "true".
    in.generateAudio = opts.last("sin-audio").empty();
    in.enhancePrompt = "auto";
    in.count = int(std::trunc(count));
    in.maxCost = max;
    in.origin = "claude";
    in.requestId = pedidoDe(opts);

    if (kind == "music") {
        in.instrumental = opts.last("instrumental") == "true";
        // Music ignores the size options read above and takes the model's first resolution, or an
        // empty one when the model lists none.
        in.resolution = m->resolutions.empty() ? std::string() : m->resolutions.front();
    } else if (kind == "image") {
        // Images have no length, but the default of 5 was already stored above. It is cleared here
        // because in.duration is passed on to both EstimateCost and Generate.
        in.duration = 0;
        if (in.resolution.empty() && !m->resolutions.empty()) in.resolution = m->resolutions.front();
        // Case is evened out by kind: an image size typed as "2k" becomes "2K", while the video
        // branch below turns "720P" into "720p".
        in.resolution = toUpper(in.resolution);
        in.transparent = opts.last("transparente") == "true";
        if (std::string zona = opts.last("zona"); !zona.empty()) {
            auto parts = split(zona, ",");
            std::vector<double> n;
            for (const auto& p : parts) {
                // A piece that is not a number is left out of n, so the two counts checked below
                // catch it. "10,x,50,40" has four parts but only three numbers and is refused.
                if (auto x = parseFloat(trimSpace(p))) n.push_back(*x);
            }
            if (parts.size() != 4 || n.size() != 4)
                return fail("--zona lleva cuatro números de 0 a 100: x,y,ancho,alto (porcentaje de la imagen)");
            // Percentages become fractions of the image: "10,20,50,40" is stored as 0.1, 0.2, 0.5
            // and 0.4.
            in.region = Zona{n[0] / 100, n[1] / 100, n[2] / 100, n[3] / 100};
        }
        std::string capas = opts.last("capas");
        // Bars and line breaks are turned into semicolons so that one split serves all three
        // separators. "cielo | casa;;árbol" gives three layers, as blank pieces are dropped. Their
        // number matters later, because it multiplies the estimate.
        for (char sep : {'|', '\n'}) capas = replaceAll(capas, std::string(1, sep), ";");
        for (const auto& piece : split(capas, ";")) {
            if (std::string t = trimSpace(piece); !t.empty()) in.layers.push_back(t);
        }
    } else {
        if (in.count != 1)
            return fail("--cantidad solo está disponible en brenk imagen; para varios videos llama varias veces");
        in.resolution = toLowerASCII(in.resolution);
    }

    // Without a seed, seedMode and seed keep the values GenerateInput starts with; the mode
    // becomes "fixed" only once the text has parsed as an integer.
    if (std::string semilla = opts.last("semilla"); !semilla.empty()) {
        auto seed = parseInt(semilla);
        if (!seed) return fail("--semilla debe ser un entero");
        in.seedMode = "fixed";
        in.seed = *seed;
    }

    if (!in.requestId.empty()) {
        WorkRequest r = TRY(app.Requests->Load(in.requestId));
        double spent = gastado(*app.Gen, in.requestId);
        // A request with no positive limit allows no spending at all, however small --max-costo
        // is, and gets a message of its own.
        if (!(r.maxCost > 0))
            return fail(
                "este pedido no autoriza gasto en generación IA; pregúntale al usuario con brenk pedido estado <id> "
                "necesita_respuesta");
        // What is held against the budget is the ceiling the caller asks for, not the estimate.
        // With 2.00 allowed and 0.50 spent, 1.50 passes and 1.51 is refused. The 1e-9 keeps an
        // exact match from failing through binary rounding.
        if (max > r.maxCost - spent + 1e-9)
            return fail(Errorf("el pedido autoriza US$ %.2f y ya se gastaron US$ %.2f; --max-costo no puede superar US$ %.2f",
                               r.maxCost, spent, r.maxCost - spent));
    }

    bool upload = in.model.size() >= 4 && hasPrefix(in.model, "magi");
    // Reference files come after the budget check, so a refused call leaves none registered. The
    // first one that fails ends the command.
    if (std::string f = opts.last("primer-fotograma"); !f.empty()) {
        in.firstFrame = TRY(referencia(ctx, app, f, upload));
        in.mode = "frames";
    }
    if (std::string f = opts.last("ultimo-fotograma"); !f.empty()) in.lastFrame = TRY(referencia(ctx, app, f, upload));
    if (auto it = opts.values.find("referencia"); it != opts.values.end()) {
        for (const auto& f : it->second) in.refs.push_back(TRY(referencia(ctx, app, f, upload)));
    }

    // Each layer is priced like one more image on top of the base one: two layers multiply the
    // estimate by three, and with none the factor is 1.
    double est = app.Gen->EstimateCost(ctx, in.model, resolucionDeTrabajo(*m, in.resolution), in.duration, in.count) *
                 double(in.layers.size() + 1);
    // Below ten cents a third decimal is shown, so 0.039 is not printed as 0.04. Progress goes to
    // stderr, which keeps it apart from the returned Json.
    std::fputs((est < 0.1 ? Sprintf("costo estimado: US$ %.3f\n", est) : Sprintf("costo estimado: US$ %.2f\n", est)).c_str(),
               stderr);

    GenerateResult made = TRY(app.Gen->Generate(ctx, in));
    std::vector<std::string> keys;
    for (const auto& j : made.jobs) keys.push_back(j.key);
    std::string lastStatus;
    // One lastStatus serves all the jobs of the call: a line is printed when a status differs from
    // the last one printed, whichever job it came from. The callback holds it by reference, so it
    // has to outlive the wait.
    auto jobs = TRY(app.Gen->WaitDone(ctx, keys, [&](const Job& j) {
        if (j.status == lastStatus) return;
        lastStatus = j.status;
        std::fputs(("estado: " + j.status + "\n").c_str(), stderr);
    }));
    // With no jobs the answer is null and not an empty list.
    if (jobs.empty()) return Json(nullptr);
    Json rows = Json::array();
    for (const auto& j : jobs) rows.push_back(filaDeTrabajo(j));
    return rows;
}

Result<Json> cliModelos(const Context& ctx, App& app, const Words&, const cliArgs&) {
    return toJson(app.Gen->Models(ctx));
}

// ---- sounds -------------------------------------------------------------------------

namespace {

// Facts the catalogue lacks are left out of the row: an empty author, source or path and a
// duration of 0 add no key. "ya_bajado" is thus present only when the sound has a local path.
Json filaDeSonido(const Sound& s) {
    std::vector<std::pair<std::string, Json>> m{{"id", s.id}, {"titulo", s.title}};
    if (!s.creator.empty()) m.emplace_back("autor", s.creator);
    if (s.duration != 0) m.emplace_back("duracion", s.duration);
    m.emplace_back("licencia", s.LicenseName());
    m.emplace_back("uso_comercial", s.commercial);
    m.emplace_back("pide_credito", s.needsCredit);
    if (!s.source.empty()) m.emplace_back("fuente", s.source);
    if (!s.tags.empty()) {
        // The row keeps at most six tags; the min stops the end iterator from passing the last tag
        // of a shorter list.
        std::vector<std::string> tags(s.tags.begin(), s.tags.begin() + std::min<size_t>(6, s.tags.size()));
        m.emplace_back("tags", toJson(tags));
    }
    m.emplace_back("escuchar", s.url);
    if (!s.path.empty()) m.emplace_back("ya_bajado", s.path);
    // The row keeps its own order, as the catalogue's readers expect it.
    Json o = Json::object();
    for (auto& [k, v] : m) o[k] = std::move(v);
    return o;
}

Result<Json> sonidosBuscar(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    // The words after the first two form the query. The size test is needed because begin() + 2
    // would lie past the end of a shorter list; such a call searches with an empty query.
    Words rest(w.size() > 2 ? w.begin() + 2 : w.end(), w.end());
    std::string query = trimSpace(join(rest, " "));
    // A page that is not a number does not stop the search: it is passed on as 0.
    double page = opts.num("pagina", 1).value_or(0);
    SoundPage r = TRY(app.Sounds->Search(ctx, query, opts.last("categoria"), opts.last("duracion"),
                                         opts.last("todas-las-licencias") == "true", int64_t(std::trunc(page))));
    Json rows = Json::array();
    for (const auto& s : r.results) rows.push_back(filaDeSonido(s));
    return jsonMap({{"total", r.total},
                    {"pagina", r.page},
                    {"paginas", r.pages},
                    {"resultados", std::move(rows)},
                    {"nota",
                     "Baja el que sirva con «brenk sonidos bajar <id>». No puedes oírlos: elige por título, tags y "
                     "duración, y si tienes earshot con el modo escucha, compáralos con «earshot rank»."}});
}

Result<Json> sonidosBajar(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    std::string proyecto = opts.last("proyecto");
    // The placing options are read before anything is downloaded or edited.
    double at = 0;
    // The volume stays unset unless the option is given, so the operation can tell "nothing said"
    // from an explicit 1.
    std::optional<double> volume;
    if (!proyecto.empty()) {
        at = TRY(opts.num("en", 0));
        if (!opts.last("volumen").empty()) volume = TRY(opts.num("volumen", 1));
    }
    auto [sound, stored] = app.Sounds->Download(ctx, wordAt(w, 3));
    // The result must be checked before sound is dereferenced, which each line after this one
    // does.
    if (!stored) return fail(stored.error());
    std::vector<std::pair<std::string, Json>> m{{"archivo", sound->path},
                                                {"titulo", sound->title},
                                                {"licencia", sound->LicenseName()},
                                                {"pide_credito", sound->needsCredit},
                                                {"atribucion", sound->attribution},
                                                {"duracion", sound->duration}};
    if (!proyecto.empty()) {
        Op op;
        op.op = "add_audio";
        op.src = sound->path;
        op.start = at;
        op.track = oDefecto(opts, "pista", "Efectos");
        op.volume = volume;
        auto p = app.Projects->ApplyOps(ctx, proyecto, {op}, 0, autorDe(ctx));
        // The download is not undone when the edit fails. The error names the stored path, so the
        // caller can still use the file without fetching it again.
        if (!p) return fail(Errorf("se bajó a %s, pero no pude ponerlo en el proyecto: %w", sound->path, p.error()));
        if (!p->audio.empty()) {
            m.emplace_back("audio", p->audio.back().id);
            m.emplace_back("pista", p->audio.back().track);
        }
    }
    return jsonMap(std::move(m));
}

Result<Json> sonidosCreditos(const Context&, App& app, const Words& w, const cliArgs&) {
    // The credits follow the project's current audio list: the sources are collected in track
    // order of that list and Credits picks the sounds to name from them.
    Project p = TRY(app.Projects->Load(wordAt(w, 3)));
    std::vector<std::string> sources;
    for (const auto& a : p.audio) sources.push_back(a.src);
    std::vector<Sound> list = app.Sounds->Credits(sources);
    return jsonMap({{"sonidos", toJson(list)},
                    {"texto", CreditsText(p.name, list)},
                    {"nota", "Al exportar, Brenk guarda este texto junto al video si algún sonido pide atribución."}});
}

}  // namespace

Result<Json> cliSounds(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    std::string sub = wordAt(w, 2);
    if (sub == "buscar") return sonidosBuscar(ctx, app, w, opts);
    if (sub == "bajar") return sonidosBajar(ctx, app, w, opts);
    if (sub == "creditos") return sonidosCreditos(ctx, app, w, opts);
    return fail("uso: brenk sonidos buscar|bajar|creditos …");
}

// ---- downloads, subtitles and dynamic texts ------------------------------------------

// Downloads a link and waits for it, polling the list; the download is
// cancelled when the caller goes away. The person's browser and its cookies
// are never named from here: a command (an agent's too) must not make yt-dlp
// read them.
Result<Json> cliDescargar(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    if (wordAt(w, 2).empty())
        return fail("uso: brenk descargar <enlace> [--modo av|video|audio] [--calidad 720] [--formato mp4]");
    DownloadInput in{
        .url = wordAt(w, 2), .mode = opts.last("modo"), .quality = opts.last("calidad"), .format = opts.last("formato")};
    Download d = TRY(app.Downloads->Start(in));
    std::fputs("descargando…\n", stderr);
    while (true) {
        // A false sleep means the context has ended. The download runs apart from this loop and is
        // stopped explicitly before the context's error is returned.
        if (!ctx.sleep(0.5)) {
            app.Downloads->Cancel(d.id);
            return fail(ctx.err().error());
        }
        // The matching record is copied out of the loop, so it can be read after the list that
        // held it is gone.
        std::optional<Download> now;
        for (auto& rec : app.Downloads->List())
            if (rec.id == d.id) now = rec;
        // A record gone from the list never ends: waiting on would be for ever.
        if (!now) return fail("la descarga desapareció de la lista");
        if (now->status != "running") return finDeDescarga(*now);
    }
}

// Any status other than "done" is a failure here, so cliDescargar must call it only once the
// status is no longer "running". A blank error text is replaced, so the caller never gets an empty
// message.
Result<Json> finDeDescarga(const Download& d) {
    if (d.status == "done") return jsonMap({{"ok", true}, {"archivo", d.output}, {"titulo", d.title}});
    return fail(trimSpace(d.error).empty() ? std::string("la descarga no terminó") : d.error);
}

Result<Json> cliSubtitulos(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    std::string id = wordAt(w, 2);
    if (id.empty()) return fail("uso: brenk subtitulos <proyecto> [--fuente mezcla|A3] [--idioma es] [--sin-resaltar]");
    // The project is loaded only to see that it exists and can be read; its content is dropped. An
    // unknown id fails here, before any subtitle job is started.
    TRY(app.Projects->Load(id));
    SubInput in{.source = opts.last("fuente"),
                .lang = opts.last("idioma"),
                .highlight = opts.last("sin-resaltar") != "true",
                .track = opts.last("pista")};
    TRY(app.Subtitles->Start(id, autorDe(ctx), in));
    std::fputs("escuchando la voz…\n", stderr);
    SubJob j = app.Subtitles->Wait(ctx, id);
    if (j.status != "done")
        return fail(trimSpace(j.error).empty() ? std::string("los subtítulos no terminaron") : j.error);
    // The job names its track as "T2 «Subtítulos»"; the answer gives its name.
    std::string pista = j.track;
    // The marks « and » take two bytes each in UTF-8, hence the 2s. In "T2 «Subtítulos»" a is 3
    // and b is 16, so 11 bytes are taken from position 5: "Subtítulos". A name without both marks
    // is left whole.
    if (auto a = pista.find("«"), b = pista.rfind("»"); a != std::string::npos && b != std::string::npos && b > a)
        pista = pista.substr(a + 2, b - a - 2);
    return jsonMap({{"ok", true},
                    {"frases", j.count},
                    {"pista", pista},
                    {"nota",
                     "Revisa con brenk proyecto ver: cada frase es un texto con sus palabras (words) y su tiempo; "
                     "corrige el texto con set_text."}});
}

Result<Json> cliDinamicos(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    std::string id = wordAt(w, 2);
    if (id.empty())
        return fail(
            "uso: brenk dinamicos <proyecto> [--modo dinamicos|clasicos] [--entrega variada] [--entrada voz] "
            "[--intensidad media] [--por-grupo 3] [--impactos \"palabra|otra\"] [--sin \"apilado, detras\"] "
            "[--arriba \"0-4.5, 41-46\"]");
    Textos ajustes;
    // These four keys and "porGrupo" are set even when the option is missing, then with whatever
    // last gives. "impactos", "sin" and "arriba" are set only when present, so leaving one out
    // differs from giving it blank.
    for (const char* k : {"entrega", "entrada", "intensidad", "brillo"}) ajustes[k] = opts.last(k);
    ajustes["porGrupo"] = opts.last("por-grupo");
    // The words arrive separated by bars and are stored one to a line: "gratis|hoy" becomes two
    // lines.
    if (opts.has("impactos")) ajustes["impactos"] = replaceAll(opts.last("impactos"), "|", "\n");
    for (const char* k : {"sin", "arriba"}) {
        if (opts.has(k)) ajustes[k] = opts.last(k);
    }
    std::string modo = oDefecto(opts, "modo", "dinamicos");
    Project p = TRY(ModoSubtitulos(*app.Projects, *app.Estilos, ctx, id, modo, ajustes, autorDe(ctx)));
    // Stays null until the first dynamic layer turns up, so a project without any answers null and
    // not an empty list.
    Json capas = nullptr;
    for (const auto& l : p.layers) {
        if (efectoDeCapa(*app.Projects, l).first != "dinamico") continue;
        if (capas.is_null()) capas = Json::array();
        capas.push_back(Sprintf("%s (%.2f–%.2f s)", l.id, l.start, l.end));
    }
    return jsonMap({{"ok", true},
                    {"modo", ModoDeSubtitulos(*app.Projects, p)},
                    {"capas", std::move(capas)},
                    {"nota",
                     "Los grupos y la palabra de impacto de cada uno quedan en palabras.json de cada capa (se rehacen "
                     "solos si cambian los subtítulos). Para elegir las palabras de impacto: --impactos "
                     "\"palabra|otra\"; mira un fotograma para revisar que nada tape la cara."}});
}

}  // namespace studio
