// The route table: every route of the loopback server, in registration order,
// each with its pattern, access rule and body limit. A route is added here by
// the change that brings its handler.
#include "server/server.h"

namespace studio {

void Server::registerRoutes() {
    // Shell and state.
    route("GET /", Access::Open, noCache(webFiles()));
}

}  // namespace studio
