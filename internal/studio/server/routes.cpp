// The route table: every route of the loopback server, in registration order,
// each with its pattern, access rule and body limit. A route is added here by
// the change that brings its handler; a route whose services the server was
// not given is left out.
#include "server/server.h"
#include "server/server_ajustes.h"
#include "server/server_catalogos.h"
#include "server/server_descargas.h"
#include "server/server_medios.h"
#include "server/server_pedidos.h"
#include "server/server_proyectos.h"
#include "server/state.h"

namespace studio {

namespace {

// The largest upload a raw-body route streams to disk: 4 GiB.
constexpr int64_t kUploadLimit = 4294967296;

}  // namespace

void Server::registerRoutes() {
    auto on = [this](void (*fn)(Server&, Response&, Request&)) {
        return [this, fn](Response& w, Request& r) { fn(*this, w, r); };
    };
    const bool core = svc_.core != nullptr;
    const bool media = core && svc_.library;

    // Shell and state.
    route("GET /", Access::Open, noCache(webFiles()));
    route("GET /idioma/textos.js", Access::Open, [this](Response& w, Request& r) { idiomaTextos(w, r); });
    route("GET /catalogos.js", Access::Open, on(catalogosJS));
    if (core) route("GET /api/state", Access::Token, on(state));

    // Settings, system and agent apps.
    if (core && svc_.gen) {
        route("POST /api/config", Access::Token, on(config));
        route("POST /api/test-key", Access::Token, on(testKey));
        route("GET /api/models", Access::Token, on(models));
    }
    if (core) route("GET /api/system-check", Access::Token, on(systemCheck));
    if (core && svc_.fixes) route("POST /api/system-fix", Access::Token, on(systemFix));
    if (svc_.claude) {
        route("GET /api/claude/auth", Access::Token, on(claudeAuth));
        route("POST /api/claude/login", Access::Token, on(claudeLogin));
    }
    route("GET /api/claude-desktop", Access::Token, on(desktopStatus));
    route("POST /api/claude-desktop/connect", Access::Token, on(desktopConnect));

    // Shell actions and media files.
    if (media) {
        route("POST /api/open", Access::Token, on(abrir));
        route("POST /api/pick-folder", Access::Token, on(pickFolder));
        route("GET /api/media", Access::Token, on(studio::media));
        route("GET /api/thumb", Access::Token, on(thumb));
        route("GET /api/frame", Access::Token, on(mediaFrame));
    }

    // Generation, voices, generation jobs, link downloads, subtitles and recording.
    if (core && svc_.downloads) {
        route("POST /api/download/info", Access::Token, on(downloadInfo));
        route("POST /api/download/start", Access::Token, on(downloadStart));
        route("POST /api/download/{id}/cancel", Access::Token, on(downloadCancel));
        route("POST /api/download/clear", Access::Token, on(downloadClear));
        route("POST /api/download/update", Access::Token, on(downloadUpdate));
    }
    if (media) route("POST /api/record", Access::Token, kUploadLimit, on(recordSave));

    // Library, sounds and projects.
    if (media) {
        route("POST /api/audio/enhance", Access::Token, on(audioEnhance));
        route("POST /api/library/extract-audio", Access::Token, on(extractAudio));
        route("GET /api/library", Access::Token, on(library));
        route("POST /api/library/import", Access::Token, kUploadLimit, on(libImport));
        route("POST /api/library/trash", Access::Token, on(libTrash));
        route("POST /api/library/rename", Access::Token, on(libRename));
    }
    rutasProyectos(*this);

    // Work requests.
    if (core && svc_.requests) {
        route("POST /api/requests", Access::Token, on(requestCreate));
        route("GET /api/requests/{id}", Access::Token, on(requestGet));
        route("DELETE /api/requests/{id}", Access::Token, on(requestDelete));
        route("POST /api/requests/{id}/message", Access::Token, on(requestMessage));
        route("POST /api/requests/{id}/run", Access::Token, on(requestRun));
        route("POST /api/requests/{id}/stop", Access::Token, on(requestStop));
        route("POST /api/requests/{id}/status", Access::Token, on(requestStatus));
        route("POST /api/requests/{id}/terminal", Access::Token, on(requestTerminal));
        route("GET /api/requests/{id}/file", Access::Token, on(requestFile));
    }
}

}  // namespace studio
