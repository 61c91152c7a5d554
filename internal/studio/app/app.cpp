/*
 * Wires the application together: opens the settings store, builds the services over the core and
 * the siblings they depend on, then closes the cycles between them with hooks, small lambdas set
 * once both ends exist. NewApp leads into NewAppWithStore, which returns the built App, or the
 * error if the store cannot be opened or the work folder laid out. Most hooks hold raw pointers
 * into the App, so the App must outlive whatever can call them. Teardown therefore begins with the
 * background tasks, while the services still exist. serviciosDe lends the same graph to the server
 * as borrowed pointers and callbacks.
 */
#include "app/app.h"

#include <algorithm>
#include <cstdlib>

#include "account/actualizacion.h"
#include "account/cuenta.h"
#include "analizador/analizador.h"
#include "base/filepath.h"
#include "base/log.h"
#include "core/fabricante.h"
#include "core/ffmpeg_descarga.h"
#include "descargas/downloader.h"
#include "descargas/ytdlp.h"
#include "film/cine_codex.h"
#include "film/films.h"
#include "film/rutas.h"
#include "gen/jobs.h"
#include "project/library.h"
#include "project/persona.h"
#include "project/camara.h"
#include "project/componente_capas.h"
#include "project/projects.h"
#include "render/camara_filtro.h"
#include "render/onda.h"
#include "project/subtitulos.h"
#include "render/renderer.h"
#include "styles/explainer.h"
#include "voices/sonidos.h"
#include "voices/vozever.h"
#include "voices/chatterbox.h"
#include "voices/subtitulos.h"
#include "voices/whisper.h"

namespace studio {

App::App() = default;

// The body runs before the members are destroyed, so a task that is still finishing can use the
// services its hooks point to. The outcome is discarded because a destructor has nobody to report
// it to.
App::~App() {
    (void)Tareas::CancelAndWait(tareas(), -1);
}

// The null checks matter when NewAppWithStore fails at the work folder: the half-built App is
// destroyed with no service created, and this list is then empty. A new service that owns
// background tasks has to be added here, or the destructor will not wait for it.
std::vector<Tareas*> App::tareas() {
    std::vector<Tareas*> out;
    if (Renderer) out.push_back(&Renderer->tareas());
    if (Ondas) out.push_back(&Ondas->tareas());
    if (Downloads) out.push_back(&Downloads->tareas());
    if (Subtitles) out.push_back(&Subtitles->tareas());
    if (Gen) out.push_back(&Gen->tareas());
    if (Fixes) out.push_back(&Fixes->tareas());
    return out;
}

Result<std::unique_ptr<App>> NewApp(std::string_view owner) {
    auto store = TRY(OpenStore(AppDataDir()));
    if (owner == "gui") {
        // This must come before NewAppWithStore, which reads the work folder from the settings as
        // its first step. A failed move is only a warning, and the start goes on with the folder
        // still in use.
        auto [inUse, moved] = store->MigrarCarpetaTrabajo();
        if (!moved) logWarning("carpeta de trabajo: no pude pasarla a Tolvane, sigo en %s: %v", inUse, moved.error());
    }
    return NewAppWithStore(std::move(store), owner);
}

Result<std::unique_ptr<App>> NewAppWithStore(std::shared_ptr<studio::Store> store, std::string_view owner) {
    std::string root = store->Config().Workspace;
    // Only the console tool may be pointed at another work folder.
    if (owner == "cli") {
        // getenv gives null for an unset variable, so the pointer is tested before it is read. An
        // empty BRENK_WORKSPACE counts as unset and keeps the folder of the settings.
        const char* env = std::getenv("BRENK_WORKSPACE");
        if (env && *env) root = env;
    }
    // The App lives on the heap from the start because services and hooks below keep its address.
    // Returning the unique_ptr moves only the pointer, so those addresses stay valid.
    auto app = std::make_unique<App>();
    // Copied, not moved: store is used again below, by the export counter and by the final save.
    app->Store = store;
    app->WS = Workspace{root};
    app->setFF(FindFF());
    app->Owner = std::string(owner);
    // The last step that can make this function return an error; later failures are logged or
    // surface when a hook is called.
    TRY(app->WS.Ensure());
    // From here the order of construction is a dependency order, since each constructor
    // dereferences pointers set above it: Projects needs Library, Renderer needs both, Ondas needs
    // Projects and Renderer, and Films needs Requests and Explainer. Moving one above what it
    // needs would dereference null.
    app->Library = newLibrary(*app);
    app->Projects = std::make_unique<studio::Projects>(*app, *app->Library);
    app->Estilos = std::make_unique<studio::Estilos>(*app);
    app->Renderer = std::make_unique<studio::Renderer>(*app, *app->Projects, *app->Library);
    app->Gen = std::make_unique<GenManager>(*app, std::string(owner),
                                            [lib = app->Library.get()](const std::string& abs) { return lib->Trash(abs); });
    app->Requests = std::make_unique<studio::Requests>(*app, *app->Projects);
    app->Downloads = std::make_unique<studio::Downloader>(*app);
    app->Sounds = std::make_unique<studio::Sounds>(*app);
    // An export writes the credits of the project's downloaded sounds beside
    // the file when one of them asks for credit.
    app->Renderer->hooks.credits = [sounds = app->Sounds.get()](const Project& p) -> std::optional<std::string> {
        std::vector<std::string> sources;
        for (const auto& a : p.audio) sources.push_back(a.src);
        auto list = sounds->Credits(sources);
        // One sound that needs credit is enough to write the whole list: with three entries of
        // which one has needsCredit, CreditsText receives all three. With no such entry, or an
        // empty list, there is no credits text.
        if (std::none_of(list.begin(), list.end(), [](const Sound& s) { return s.needsCredit; })) return std::nullopt;
        return CreditsText(p.name, list);
    };
    app->Subtitles = std::make_unique<Subtitler>(*app);
    {
        auto& h = app->Subtitles->hooks;
        studio::Projects* ps = app->Projects.get();
        const studio::Estilos* estilos = app->Estilos.get();
        const studio::Renderer* renderer = app->Renderer.get();
        h.cargar = [ps](const std::string& id, std::string_view source) { return fuenteSubtitulos(*ps, id, source); };
        // The project is loaded by id on each call, so the mix uses its state at that moment. A
        // failed load returns its error before any mixing starts.
        h.mezclar = [ps, renderer](const Context& ctx, const std::string& id, const std::string& wav,
                                   const std::function<void(double)>& progress) -> Result<void> {
            Project p = TRY(ps->Load(id));
            return renderer->MixAudio(ctx, p, wav, progress);
        };
        h.estiloExiste = [estilos](const std::string& slug) { return estilos->fsDe(slug).has_value(); };
        h.poner = [ps, estilos](const Context& ctx, const std::string& id, std::string_view author,
                                const subEntrega& e) { return PonerSubtitulos(*ps, *estilos, ctx, id, author, e); };
        // The opposite direction of the hooks above: Projects reaches the subtitle code through
        // this one, without its constructor needing to know it.
        app->Projects->hooks.asegurarPalabras = [ps](const Project& p, const Layer& l) {
            asegurarPalabras(*ps, p, l);
        };
    }
    // A text in a style is drawn with its style's subtitle look and font.
    app->Renderer->hooks.subsEstilos = [est = app->Estilos.get()](const std::vector<std::string>& estilos,
                                                                 const std::string& dir) {
        return est->subsParaRender(estilos, dir);
    };
    app->Projects->hooks.impactoDe = [ps = app->Projects.get()](const Project& p, const Layer& l) {
        return impactoDe(*ps, p, l);
    };
    // Ondas takes Projects in its constructor while Projects also has to call Ondas. The hook set
    // right after construction closes that circle.
    app->Ondas = std::make_unique<studio::Ondas>(*app, *app->Projects, *app->Renderer);
    app->Projects->hooks.asegurarOnda = [ondas = app->Ondas.get()](const Project& p, const Layer& l) {
        return ondas->asegurarOnda(p, l);
    };
    // The person analyses: the layer statuses, the export's layer stage and
    // the preparation of an analysis reach the store, the renderer's base
    // frames and the analyser's installs through these.
    app->Analizador = std::make_unique<studio::Analizador>(*app);
    {
        studio::Projects* ps = app->Projects.get();
        studio::Renderer* rd = app->Renderer.get();
        studio::Analizador* an = app->Analizador.get();
        ps->hooks.modoAnalisis = [ps](const Layer& l) { return modoAnalisis(*ps, l); };
        ps->hooks.personaStatusModo = [ps](const Project& p, const std::string& modo, const Layer& l) {
            return personaStatusModo(*ps, p, modo, l);
        };
        ps->hooks.asegurarPersona = [ps](const Layer& l, const PersonaStatus& st) { asegurarPersona(*ps, l, st); };
        ps->hooks.cuadrosBase = [rd](const Context& ctx, const Project& p, int n, int step, int w, int h, double start,
                                     double end, const std::string& dir) {
            return rd->cuadrosBase(ctx, p, n, step, w, h, start, end, dir);
        };
        ps->hooks.instalarMediaPipe = [an](const Context& ctx) { return an->InstalarMediaPipe(ctx); };
        ps->hooks.instalarObjeto = [an](const Context& ctx) { return an->InstalarObjeto(ctx); };
        // The face-following camera: the layer status and the layer stage
        // read its keyframes.
        ps->hooks.camaraDe = [ps](const Project& p, const Layer& l) { return camaraDe(*ps, p, l); };
    }
    // The account client is not given the App, only the data folder and a callback that bumps the
    // core.
    app->Cuenta = std::make_unique<studio::Cuenta>(AppDataDir(), fabricante().cuenta, [core = app.get()] { core->Bump(); });
    // The version notice's cache, and each finished export counted for the support prompt.
    app->versiones = std::make_unique<avisoVersiones>();
    // Captures the shared pointer itself, so this hook keeps the store alive on its own, unlike
    // the hooks that borrow raw pointers.
    app->Renderer->hooks.exportCounted = [store = app->Store] { store->ApoyoExporto(); };
    app->Fixes = std::make_unique<Reparaciones>(*app);
    app->Explainer = std::make_unique<studio::Explainer>(*app);
    app->Films = std::make_unique<studio::Films>(*app, *app->Requests, *app->Explainer);
    app->Films->hooks.escrituraMuestra = escrituraMuestraChat;
    app->Projects->hooks.LayerURL = [films = app->Films.get()](const std::string& name, int64_t w, int64_t h) {
        return films->LayerURL(name, w, h);
    };
    app->CheckSources.explainer = [ex = app->Explainer.get()](const Context&) { return ex->explainerCheck(); };
    // Fixes must already exist here, because its pointer is copied into the Narrador.
    // pythonVozLocalDe runs once, when the lambda is created, and every later call returns that
    // same value.
    app->Narrador = studio::Narrador{app.get(), &app->cbSrv, app->Fixes.get(), [python = pythonVozLocalDe()] { return python; }};
    // Captures the address of the Narrador member, so a Narrador or Python source replaced later
    // is the one used.
    app->Explainer->pythonVozLocal = [n = &app->Narrador] { return n->vozLocal(); };
    app->CheckSources.ytdlp = ytdlpCheck;
    app->CheckSources.codex = [](const Context&) { return codexCheck(); };
    // The maps of Fixes are keyed by the repair's id, so the entries of one repair must use
    // exactly the same string.
    app->Fixes->hooks.descargas["ytdlp"] = instalarYtdlp;
    app->Fixes->hooks.descargables["ytdlp"] = ytdlpFijado;
    app->Fixes->hooks.confirmaciones["ytdlp"] = ytdlpConfirmacion;
    app->CheckSources.whisper = whisperCheck;
    app->Fixes->hooks.descargas["whisper"] = installWhisper;
    app->Fixes->hooks.descargables["whisper"] = whisperInstalable;
    app->Fixes->hooks.confirmaciones["whisper"] = whisperConfirmacion;
    app->CheckSources.vozever = [core = app.get()](const Context&) { return vozeverCheck(*core); };
    app->Fixes->hooks.vozeverEscucha = [core = app.get()] { return VozeverListen(*core); };
    // With no revision of earshot named for this build the row offers no install.
    if (vozeverFijado()) {
        app->Fixes->hooks.vozeverScript = [core = app.get()](bool escucha, const std::string& log) -> Result<std::string> {
            // The argument order changes here: the hook receives escucha before log, and the
            // script builder takes log before escucha. The folders are worked out when the hook is
            // called, not at start.
            return vozeverInstallScript(VozeverDir(*core), pathJoin(core->WS.Root, ".claude", "skills"), log, escucha);
        };
    }
    // Both ids share one installer and one fijadoChatterbox, and differ only in the model:
    // "chatterbox" installs "es-latam" and "chatterbox-v3" installs "v3". The captured modelo
    // points to a string literal, so it stays valid after the loop.
    for (auto [id, modelo] : {std::pair{"chatterbox", "es-latam"}, std::pair{"chatterbox-v3", "v3"}})
        app->Fixes->hooks.descargas[id] = [core = app.get(), modelo](const Context& ctx,
                                                                     const std::function<void(double)>& progress) {
            return instalarChatterbox(*core, ctx, fijadoChatterbox(), modelo, progress);
        };
    // No ffmpeg build is pinned for this system: without apt-get the repair
    // downloads the one BRENK_FFMPEG_URL and BRENK_FFMPEG_SHA256 name, if any.
    app->Fixes->hooks.descargables["ffmpeg"] = [] { return !ffmpegDescarga().empty(); };
    app->Fixes->hooks.descargas["ffmpeg"] =
        [core = app.get()](const Context& ctx, const std::function<void(double)>& progress) -> Result<void> {
        TRY(bajarFFmpeg(ctx, ffmpegDescarga(), ffmpegDestino(), progress));
        // The search is repeated after the download, and both programs must turn up before the
        // core changes. If ffmpeg is found but ffprobe is not, the repair fails and the core keeps
        // the FF it had.
        FF found = FindFF();
        if (found.ffmpeg.empty() || found.ffprobe.empty())
            return fail("se descargó, pero no encuentro ffmpeg en la carpeta ffmpeg");
        core->setFF(std::move(found));
        return {};
    };
    if (owner == "gui") {
        // A failed save is logged and the App is still returned, so unwritable settings do not
        // stop the program from opening.
        if (auto saved = store->Save(); !saved) logError("ajustes: no pude guardarlos: %v", saved.error());
    }
    return app;
}

// Pointers are copied as they are at this moment, so the agent, its sign-in and the chat tools
// must be installed in the App before this call. An agent installed later would leave runner null
// here. The result owns none of the services, and app must outlive it.
Servicios serviciosDe(App& app) {
    Servicios s;
    s.core = &app;
    s.projects = app.Projects.get();
    s.library = app.Library.get();
    s.renderer = app.Renderer.get();
    s.gen = app.Gen.get();
    s.downloads = app.Downloads.get();
    s.sounds = app.Sounds.get();
    s.subtitles = app.Subtitles.get();
    // Passed by address, so rows set in CheckSources after this call are still seen.
    s.checkSources = &app.CheckSources;
    s.fixes = app.Fixes.get();
    s.requests = app.Requests.get();
    s.estilos = app.Estilos.get();
    s.runner = app.Claude.get();
    s.claude = app.SesionClaude;
    s.cuenta = app.Cuenta.get();
    s.versiones = app.versiones.get();
    s.comunidad.compartir = [&app](const Context& ctx, const CompartirPedido& p) { return app.Compartir(ctx, p); };
    s.comunidad.adjuntar = [&app](const Context& ctx, std::string_view tipo, std::string_view id,
                                  std::string_view nombre, const LectorBytes& cuerpo) {
        return app.Adjuntar(ctx, tipo, id, nombre, cuerpo);
    };
    s.comunidad.cambiarFoto = [&app](const Context& ctx, std::string_view nombre, const LectorBytes& cuerpo) {
        return app.CambiarFoto(ctx, nombre, cuerpo);
    };
    s.comunidad.tomarReferencia = [&app](const Context& ctx, std::string_view id, std::string_view imagen,
                                         double momento) { return app.TomarReferencia(ctx, id, imagen, momento); };
    s.explainer = app.Explainer.get();
    s.analizador = app.Analizador.get();
    s.films = app.Films.get();
    s.rutasPeliculas = rutasPeliculas;
    s.listaPeliculas = listaPeliculas;
    s.narrador = &app.Narrador;
    s.chat.ejecutar = app.Chat;
    // The caller takes the editing lock with cerrojo and shows it to guardar as held. guardar
    // receives it by const reference and does not release it, so several files can be saved under
    // one lock.
    s.chat.peliculas.cerrojo = [films = app.Films.get()] { return films->LockEditing(); };
    s.chat.peliculas.guardar = [films = app.Films.get()](const std::unique_lock<std::mutex>& held, const std::string& film,
                                                          const std::string& archivo, const std::string& contenido) {
        return films->guardarEditable(held, film, archivo, contenido);
    };
    s.cine = servicioCine(app);
    // A callback rather than a stored value, so the language is asked of the App each time.
    s.idioma = [&app] { return app.Idioma(); };
    return s;
}

}  // namespace studio
