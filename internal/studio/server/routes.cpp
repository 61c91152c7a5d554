// The route table: every route of the loopback server, in registration order,
// each with its pattern, access rule and body limit. A route is added here by
// the change that brings its handler.
#include "server/server.h"
#include "server/server_proyectos.h"

namespace studio {

void Server::registerRoutes() {
    // Shell and state.
    route("GET /", Access::Open, noCache(webFiles()));
    route("GET /idioma/textos.js", Access::Open, [this](Response& w, Request& r) { idiomaTextos(w, r); });

    // Library, sounds and projects.
    rutasProyectos(*this);
}

}  // namespace studio
