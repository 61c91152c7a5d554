#pragma once
// The loopback HTTP server of the desktop program: the one door between the
// window (and the chat connector) and the studio.
//
// Every request passes ServeHTTP: the Host must name this server exactly, the
// answer gets the security headers, and the router hands it to the route's
// handler. Every route is one line, with its pattern, its access rule, its
// body limit when it is not kBodyLimit, and its handler, a function of its
// subsystem's route file, named as it is:
//
//   route("POST /api/library/import", Access::Token, kUploadLimit, libImport);
//
// The lines are in the table of routes.cpp, or in the one group function of a
// subsystem that the table calls in its place (rutasProyectos).
// A token-guarded route runs only with the start-up token in the X-Token
// header or, for addresses that the web view loads by itself, in the query
// parameter k.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/comunidad.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/tareas.h"
#include "server/chat.h"
#include "http/helpers.h"
#include "http/http.h"
#include "server/router.h"

namespace studio {

class Core;
class Diccionarios;
class GenManager;
struct SystemCheckSources;
class Reparaciones;
class Library;
class Projects;
class Renderer;
class Requests;
class RequestRunner;
class ClaudeSesion;
class Downloader;
class Cuenta;
struct avisoVersiones;
struct Fabricante;
class Estilos;
class Explainer;
class Films;
class Sounds;
class Analizador;
class Subtitler;
struct Narrador;

using Handler = std::function<void(Response&, Request&)>;
class Server;
// A route's handler as its route file writes it: the server it answers for,
// the answer and the request.
using RouteHandler = void (*)(Server& s, Response& w, Request& r);

enum class Access {
    Token,  // the start-up token must come with the request
    Open,   // no token: static files, or calls from outside with checks of their own
};

struct RouteInfo {
    std::string pattern;
    Access access;
    int64_t bodyLimit;
};

// The answer of a guarded route called without the right token.
inline constexpr std::string_view kSesionInvalida = "sesión inválida; vuelve a abrir Tolvane";

// The services the routes reach, borrowed from the App that owns them (the
// App fills this where it builds the server). A route whose service is
// missing (a test server without an App) is not registered.
struct Servicios {
    Core* core = nullptr;
    Projects* projects = nullptr;
    Library* library = nullptr;
    Renderer* renderer = nullptr;
    Diccionarios* diccionarios = nullptr;  // none: the process-wide ones (core/idioma.h)
    GenManager* gen = nullptr;
    Downloader* downloads = nullptr;  // link downloads
    Sounds* sounds = nullptr;         // the Openverse sound library
    Subtitler* subtitles = nullptr;   // subtitle jobs
    const SystemCheckSources* checkSources = nullptr;  // the rows of the system check that services fill
    Reparaciones* fixes = nullptr;                // the repairs of the system check
    Requests* requests = nullptr;                 // work requests
    RequestRunner* runner = nullptr;              // the coding agent of work requests (may be absent)
    ClaudeSesion* claude = nullptr;               // that agent's sign-in (may be absent)
    Cuenta* cuenta = nullptr;                     // the online account's client
    ComunidadOps comunidad;                       // the App's sharing, attachments, photo and references
    // The notices around the account (server/server_avisos.h): the version
    // notice's cache (none: no notice routes), the maker's values (none:
    // fabricante()) and the wall clock of days, snoozes and the 12 hours
    // (none: wallClock()).
    avisoVersiones* versiones = nullptr;
    const Fabricante* fabricante = nullptr;
    Clock* relojAvisos = nullptr;
    Estilos* estilos = nullptr;                   // the built-in and user styles
    Explainer* explainer = nullptr;               // the Davirazad Adavi film styles
    Analizador* analizador = nullptr;             // the person analyser's packages and page server
    // The films of the agents' folder, whose routes and poll list live above
    // the server (film/rutas.h) and come in as these two functions.
    Films* films = nullptr;
    void (*rutasPeliculas)(Server& s) = nullptr;
    Json (*listaPeliculas)(Films& films) = nullptr;
    const Narrador* narrador = nullptr;           // narration, the voice catalogue and previews
    // The interface language in effect ("es", "en" or "pt"); none: the
    // configured one when it is one of these, else "es".
    std::function<std::string()> idioma;
    // The chat assistant's link (made only when the edition offers it and a port was asked for).
    ChatServicio chat;
    // What the AI Film job reaches above the server (server/cine_chat.h).
    CineServicio cine;
};

class Server {
public:
    // A server with no routes yet (NewServer registers them).
    Server(Servicios svc, std::string token, int port);
    // Cancels the background work of its routes and waits for it (tareas_).
    ~Server();

    // Every request enters here.
    void ServeHTTP(Response& w, Request& r);

    // Registers a route; a pattern in conflict with another is a programming
    // error that stops the program.
    void route(std::string_view pattern, Access access, int64_t bodyLimit, Handler h);
    void route(std::string_view pattern, Access access, Handler h) {
        route(pattern, access, kBodyLimit, std::move(h));
    }
    void route(std::string_view pattern, Access access, int64_t bodyLimit, RouteHandler fn);
    void route(std::string_view pattern, Access access, RouteHandler fn) { route(pattern, access, kBodyLimit, fn); }
    // The same, reporting a conflict instead of stopping.
    Result<void> addRoute(std::string_view pattern, Access access, int64_t bodyLimit, Handler h);
    // The routes in registration order.
    const std::vector<RouteInfo>& routes() const { return table_; }

    // The handler wrapped in the start-up token check.
    Handler auth(Handler h) const;

    // The folder watcher: raises the change counter once per tick (1.5 s of
    // the clock) when files of the work folder changed on disk; runs until
    // ctx ends. A fault in a tick is logged and the watcher goes on.
    void Watch(const Context& ctx, Clock& clock = systemClock());

    const Servicios& svc() const { return svc_; }

    // The link prefixes the open route may hand to the desktop.
    std::vector<std::string> enlacesPermitidos;

    // The chat link's state; none when the link is not offered.
    ChatLink* chat() const { return chat_.get(); }
    const std::string& token() const { return token_; }
    int port() const { return port_; }
    // The owner of the work its routes leave running (the AI Film jobs):
    // cancelled and joined before the server goes.
    Tareas& tareas() { return tareas_; }

private:
    void registerRoutes();
    friend std::unique_ptr<Server> NewServer(Servicios svc, std::string token, int port);

    struct Entry {
        Handler handler;
        int64_t bodyLimit;
    };
    std::unique_ptr<ChatLink> chat_;
    Servicios svc_;
    std::string token_;
    int port_;
    Router<Entry> mux_;
    std::vector<RouteInfo> table_;
    std::string hostIP_, hostName_;
    // Last: it goes first, joining the tasks while what they use is here.
    Tareas tareas_{"servidor"};
};

// The server with every route whose handler exists registered.
std::unique_ptr<Server> NewServer(Servicios svc, std::string token, int port);

// The handler wrapped so that its answer carries Cache-Control "no-store"
// (the handler may still replace it).
Handler noCache(Handler h);
// The embedded web folder as a file server: "/" is web/index.html.
Handler webFiles();
// GET /idioma/textos.js: the dictionary of the language in effect, as a script.
void idiomaTextos(Server& s, Response& w, Request& r);

}  // namespace studio
