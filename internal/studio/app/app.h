#pragma once
// The application object: the core services and one instance of every other
// service, for the life of the process. Both the desktop program ("gui") and
// the console tool ("cli") build one. It is the one place that knows every
// subsystem: each service is built here over the Core and the siblings it needs.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/tareas.h"
#include "core/core.h"
#include "core/reparaciones.h"
#include "core/sistema.h"
#include "project/library.h"
#include "project/projects.h"
#include "requests/requests.h"
#include "requests/runner.h"
#include "server/server.h"
#include "styles/estilos.h"
#include "voices/cbservidor.h"
#include "voices/narracion.h"

namespace studio {

class GenManager;  // gen/jobs.h
class Renderer;    // render/renderer.h
class Downloader;  // descargas/downloader.h
class Films;       // film/films.h
class Cuenta;      // account/cuenta.h
struct avisoVersiones;  // account/actualizacion.h
class Explainer;   // styles/explainer.h
class Sounds;      // voices/sonidos.h
class Ondas;       // render/onda.h
class Analizador;  // analizador/analizador.h
class Subtitler;   // voices/subtitulos.h
struct FichaDireccion;  // film/direccion.h
namespace acciones {
struct Plan;  // acciones/film.h
}

class App : public Core {
public:
    std::unique_ptr<studio::Library> Library;    // the media library and its probe cache
    std::unique_ptr<studio::Projects> Projects;  // projects, edit batches, undo and redo
    std::unique_ptr<studio::Estilos> Estilos;    // the built-in and user styles
    std::unique_ptr<studio::Renderer> Renderer;  // exports, stills and the graph builder
    std::unique_ptr<studio::Ondas> Ondas;        // the sound envelopes of waveform layers
    std::unique_ptr<studio::Downloader> Downloads;  // link downloads through yt-dlp
    std::unique_ptr<studio::Sounds> Sounds;        // Openverse sounds, their index and credits
    std::unique_ptr<Subtitler> Subtitles;           // subtitle jobs: the speech recogniser over a project's sound
    std::unique_ptr<studio::Films> Films;           // the films, their renders and the preview server
    std::unique_ptr<studio::Explainer> Explainer;   // the Davirazad Adavi film styles and example films
    std::unique_ptr<GenManager> Gen;             // generation jobs, references, key notice and models
    SystemCheckSources CheckSources;               // the system-check rows each service fills
    std::unique_ptr<Reparaciones> Fixes;         // the repairs of the system check and their states
    std::unique_ptr<studio::Requests> Requests;  // work requests for coding agents
    std::unique_ptr<studio::Cuenta> Cuenta;      // the online account: sign-in, profile, classes
    std::unique_ptr<avisoVersiones> versiones;   // the version notice's cached check of the maker's feed
    std::unique_ptr<studio::Analizador> Analizador;  // the person analyser's packages and page server
    // The coding agent of work requests; installed by the programs, which
    // know the agents (none in an App built without them).
    std::unique_ptr<RequestRunner> Claude;
    // The same agent's sign-in, borrowed from Claude (none without it).
    ClaudeSesion* SesionClaude = nullptr;
    cbServidor cbSrv;  // the local voice engine's server process
    // Narration over this App: its core, cbSrv, Fixes and the voice module's
    // Python (pythonVozLocalDe, fixed at start; tests may point it elsewhere).
    studio::Narrador Narrador;
    // The tools of the chat assistant's link; installed by the desktop
    // program (none in an App built without them).
    EjecutorChat Chat;

    // ---- the community (app/app_comunidad.cpp), over the account client
    // Shares an export (or a work-folder video) as a result: a small copy
    // with the mark, its cover and the project's recipe. The new result's id.
    Result<std::string> Compartir(const Context& ctx, const CompartirPedido& pedido);
    // Attaches an image or a short video to a question ("hilo") or an answer
    // ("respuesta"); the service's answer object.
    Result<Json> Adjuntar(const Context& ctx, std::string_view tipo, std::string_view id, std::string_view nombre,
                          const LectorBytes& cuerpo);
    // Sets the community photo: a 256 × 256 JPEG of the image's centre.
    Result<void> CambiarFoto(const Context& ctx, std::string_view nombre, const LectorBytes& cuerpo);
    // Counts a reference to a result and saves its still in the references
    // folder; the still's work-folder path.
    Result<std::string> TomarReferencia(const Context& ctx, std::string_view id, std::string_view imagen,
                                        double momento);

    // ---- film direction (app/direccion.cpp), over the configured engine folder
    // The direction sheet of a film style.
    Result<FichaDireccion> fichaDireccion(std::string_view id) const;
    // The sheet version of every style the plan's original scenes name.
    Result<std::map<std::string, std::string>> estilosPlan(const acciones::Plan& plan) const;
    // The engine's eight general direction documents by relative path.
    Result<std::map<std::string, std::string>> direccionExplainer() const;

    // ---- film production (app/cine.cpp), over the core and the narrator
    // Produces the plan's film folder with the voice ("sin": none); its name.
    Result<std::string> crearCine(const Context& ctx, const acciones::Plan& plan, std::string_view voz,
                                  const std::function<void(int)>& progreso);
    // Whether the rendered video holds a voice in every narrated window of the film.
    bool verificarVozCine(const Context& ctx, const std::string& video, std::string_view pelicula);

    // The owners of the services' background tasks (exports, waveform
    // measures, link downloads, subtitle jobs, generation workers), for a
    // shutdown that waits for them within its limit.
    std::vector<Tareas*> tareas();

    // Both in app.cpp, where the services are complete. The destructor
    // cancels every service's tasks and joins them before any service goes:
    // a task of one reaches its siblings (an export the sound credits).
    App();
    ~App();
};

// Opens the settings store of the data folder and builds the App over it.
Result<std::unique_ptr<App>> NewApp(std::string_view owner);
// Builds the App over an opened store: the work folder laid out, every
// service created; the desktop program saves the settings at once.
Result<std::unique_ptr<App>> NewAppWithStore(std::shared_ptr<studio::Store> store, std::string_view owner);

// The services of app that the loopback server's routes reach.
Servicios serviciosDe(App& app);
// What the AI Film job reaches through the App (app/cine.cpp).
CineServicio servicioCine(App& app);

}  // namespace studio
