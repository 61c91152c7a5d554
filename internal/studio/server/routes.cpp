// The route table: every route of the loopback server, in registration order,
// each with its pattern, access rule and body limit. A route is added here by
// the change that brings its handler; a route whose services the server was
// not given is left out.
#include "server/server.h"
#include "server/server_ajustes.h"
#include "server/server_avisos.h"
#include "server/server_capas.h"
#include "server/server_catalogos.h"
#include "server/server_comunidad.h"
#include "server/server_cuenta.h"
#include "server/server_descargas.h"
#include "server/server_estilos.h"
#include "server/server_explainer.h"
#include "server/server_generaciones.h"
#include "server/server_medios.h"
#include "server/server_pedidos.h"
#include "server/server_persona.h"
#include "server/server_sonidos.h"
#include "server/server_subtitulos.h"
#include "server/server_proyectos.h"
#include "server/server_voces.h"
#include "server/state.h"

namespace studio {

namespace {

// The largest upload a raw-body route streams to disk: 4 GiB.
constexpr int64_t kUploadLimit = 4294967296;

}  // namespace

// Each group is registered only when the services its condition names are present. Where a body
// limit is given, it stands between the access rule and the handler. The router picks the most
// specific pattern whatever the order of registration, but refuses a pattern that equals or
// overlaps another, so a new one has to fit with those of all groups, including the ones added by
// the rutas helpers.
void Server::registerRoutes() {
    const bool hasCore = svc_.core != nullptr;
    // This already includes hasCore, so the groups below test hasLibrary alone.
    const bool hasLibrary = hasCore && svc_.library;

    // Shell and state.
    route("GET /", Access::Open, noCache(webFiles()));
    // Literal paths beat "GET /", which takes every path below the root. For the same reason a GET
    // path of a group that is left out still matches "GET /" and goes to the web files' handler,
    // while a POST to it finds no handler.
    route("GET /idioma/textos.js", Access::Open, idiomaTextos);
    route("GET /catalogos.js", Access::Open, catalogosJS);
    if (hasCore) route("GET /api/state", Access::Token, state);

    // Settings, system and agent apps.
    if (hasCore && svc_.gen) {
        // The settings routes depend on the gen service as well as the core, unlike the system
        // check below.
        route("POST /api/config", Access::Token, config);
        route("POST /api/test-key", Access::Token, testKey);
        route("GET /api/models", Access::Token, models);
    }
    if (hasCore) route("GET /api/system-check", Access::Token, systemCheck);
    // The check needs just the core, but the repair also needs fixes: a server may offer the first
    // without the second.
    if (hasCore && svc_.fixes) route("POST /api/system-fix", Access::Token, systemFix);
    if (hasCore && svc_.explainer) {
        // {slug} takes exactly one non-empty segment, so a slug with a plain "/" in it does not
        // reach these handlers.
        route("POST /api/explainer/example/{slug}", Access::Token, explainerExample);
        route("GET /api/explainer/styles", Access::Token, explainerStyles);
        route("GET /api/explainer/poster/{slug}", Access::Token, explainerPoster);
    }
    // This group tests its own service and not the core, so it can be present on a server without
    // one.
    if (svc_.claude) {
        route("GET /api/claude/auth", Access::Token, claudeAuth);
        route("POST /api/claude/login", Access::Token, claudeLogin);
    }
    // chat_ is a member of the server itself, not one of the services in svc_. Both helpers
    // receive the server and depend on the chat being there.
    if (chat_) rutasChat(*this);
    if (chat_) rutasCine(*this);
    // These two are registered whatever services were given, so their handlers cannot count on any
    // of them being present.
    route("GET /api/claude-desktop", Access::Token, desktopStatus);
    route("POST /api/claude-desktop/connect", Access::Token, desktopConnect);

    // Shell actions and media files.
    if (hasLibrary) {
        route("POST /api/open", Access::Token, abrir);
        route("POST /api/pick-folder", Access::Token, pickFolder);
        route("GET /api/media", Access::Token, media);
        route("GET /api/thumb", Access::Token, thumb);
        route("GET /api/frame", Access::Token, mediaFrame);
    }

    // Generation, voices, generation jobs, link downloads, subtitles and recording.
    if (hasCore && svc_.gen) {
        // This upload has a limit of its own, kRefUploadLimit, much as the recording and import
        // routes name kUploadLimit.
        route("POST /api/assets", Access::Token, kRefUploadLimit, addRef);
        route("GET /api/refs/{sha}", Access::Token, refFile);
        route("POST /api/generate", Access::Token, generate);
        route("POST /api/elementos", Access::Token, elementos);
    }
    if (hasCore && svc_.gen) {
        route("POST /api/jobs/{key}/download", Access::Token, jobDownload);
        route("POST /api/jobs/{key}/refresh", Access::Token, jobRefresh);
        // One segment shorter than its neighbours, so it cannot clash with them: a key of "media"
        // is still just a key here.
        route("DELETE /api/jobs/{key}", Access::Token, jobDelete);
        route("GET /api/jobs/{key}/media", Access::Token, jobMedia);
        route("GET /api/jobs/{key}/lyrics", Access::Token, jobLyrics);
    }
    if (hasCore && svc_.downloads) {
        route("POST /api/download/info", Access::Token, downloadInfo);
        route("POST /api/download/start", Access::Token, downloadStart);
        // Four segments against the three of "/api/download/clear": even an id of "clear" gives
        // /api/download/clear/cancel, which no other pattern of this group takes.
        route("POST /api/download/{id}/cancel", Access::Token, downloadCancel);
        route("POST /api/download/clear", Access::Token, downloadClear);
        route("POST /api/download/update", Access::Token, downloadUpdate);
    }
    // All three services are needed together; with one missing, none of the subtitle routes is
    // registered.
    if (svc_.subtitles && svc_.projects && svc_.estilos) {
        route("POST /api/projects/{id}/subtitles", Access::Token, subtitlesStart);
        route("POST /api/projects/{id}/subtitles/modo", Access::Token, subtitlesModo);
        route("POST /api/subtitles/{id}/cancel", Access::Token, subtitlesCancel);
    }
    if (hasLibrary) route("POST /api/record", Access::Token, kUploadLimit, recordSave);
    if (hasCore && svc_.narrador) {
        route("GET /api/voces", Access::Token, voces);
        // The limit lies one byte above kMuestraCuerpo, so a body of exactly that many bytes plus
        // one is still within it.
        route("POST /api/voces/muestra", Access::Token, kMuestraCuerpo + 1, muestraVoz);
        route("POST /api/narrar", Access::Token, narrar);
    }
    // Kept apart from the group above because it depends on the library and not on narrador: the
    // sources can be listed on a server that has no narrator.
    if (hasLibrary) route("GET /api/voces/fuentes", Access::Token, vocesFuentes);
    if (hasCore) {
        // Both routes need nothing beyond the core, so they exist even when narrador is missing
        // and "GET /api/voces" is not registered.
        route("POST /api/voces/chatterbox", Access::Token, vozChatterboxCrear);
        route("POST /api/voces/voicebox/abrir", Access::Token, voiceboxAbrir);
    }

    // Account, community and notices.
    if (svc_.cuenta) {
        route("GET /api/cuenta", Access::Token, cuentaVer);
        route("POST /api/cuenta", Access::Token, cuentaAccion);
        route("PUT /api/cuenta/perfil", Access::Token, cuentaPerfil);
        // The same handler also serves the POST below, so it has to tell the two apart by method.
        // The POST pattern takes an empty rest as well: /api/cuenta/clases/ reaches the handler
        // with an empty id.
        route("GET /api/cuenta/clases", Access::Token, cuentaClases);
        // The id as the rest: one that holds an escaped "/" still reaches the
        // id check and is refused in words, not by the router.
        route("POST /api/cuenta/clases/{id...}", Access::Token, cuentaClases);
        // Open: the browser comes back from the sign-in without the token;
        // the host check and the sign-in's state value guard it.
        route("GET /cuenta/volver", Access::Open, cuentaVolver);
        // Inside the account's condition: without svc_.cuenta the community routes are not added
        // either.
        rutasComunidad(*this);
    }
    // Called whatever services exist, unlike rutasComunidad just above.
    rutasAvisos(*this);

    // Library, sounds and projects.
    if (hasLibrary) {
        route("POST /api/audio/enhance", Access::Token, audioEnhance);
        route("POST /api/library/extract-audio", Access::Token, extractAudio);
        route("GET /api/library", Access::Token, library);
        // Imports share the 4 GiB limit of recordings; the other library routes here name no
        // limit.
        route("POST /api/library/import", Access::Token, kUploadLimit, libImport);
        route("POST /api/library/trash", Access::Token, libTrash);
        route("POST /api/library/rename", Access::Token, libRename);
    }
    // Despite its path this route depends on gen and not on the library, which is why it stands
    // outside the group above.
    if (hasCore && svc_.gen) route("POST /api/library/to-ref", Access::Token, libToRef);
    if (hasCore && svc_.sounds) {
        route("GET /api/sounds/search", Access::Token, soundSearch);
        route("POST /api/sounds/download", Access::Token, soundDownload);
        route("GET /api/sounds/info", Access::Token, soundInfo);
    }
    // Called without testing svc_.projects, unlike the group that follows, so the helper has to
    // deal with a missing service itself.
    rutasProyectos(*this);
    if (svc_.projects) {
        // PUT keeps this pattern apart from the POST to "done" below. Under one method they could
        // still coexist, since the literal is more specific than {i}, but a frame called "done"
        // would then go to layerDone.
        route("PUT /api/layer-frames/{key}/{i}", Access::Token, kBodyLimit, layerFrame);
        route("POST /api/layer-frames/{key}/done", Access::Token, layerDone);
        route("POST /api/persona/{key}/preparar", Access::Token, personaPreparar);
        route("GET /api/persona/{key}/cuadro/{i}", Access::Token, personaCuadro);
        // Shares its path with the GET of personaMascaraVer: different methods make the two
        // patterns disjoint, so each has its own handler.
        route("PUT /api/persona/{key}/mascara/{i}", Access::Token, kBodyLimit, personaMascara);
        route("POST /api/persona/{key}/listo", Access::Token, personaListo);
        route("GET /api/persona/{key}/recorte/{i}", Access::Token, personaRecorte);
        route("GET /api/persona/{key}/mascara/{i}", Access::Token, personaMascaraVer);
        route("POST /api/objeto/selector", Access::Token, objetoSelector);
    }

    // Work requests.
    if (hasCore && svc_.requests) {
        route("POST /api/requests", Access::Token, requestCreate);
        // A POST to /api/requests/7 matches this path but not its method. The router then finds no
        // handler and lists "DELETE, GET, HEAD" as allowed: HEAD comes with GET, and repeats are
        // removed.
        route("GET /api/requests/{id}", Access::Token, requestGet);
        route("DELETE /api/requests/{id}", Access::Token, requestDelete);
        route("POST /api/requests/{id}/message", Access::Token, requestMessage);
        route("POST /api/requests/{id}/run", Access::Token, requestRun);
        route("POST /api/requests/{id}/stop", Access::Token, requestStop);
        route("POST /api/requests/{id}/status", Access::Token, requestStatus);
        route("POST /api/requests/{id}/terminal", Access::Token, requestTerminal);
        // The actions on a request are literals after {id}, so adding one more cannot clash with
        // these as long as its word or method differs.
        route("GET /api/requests/{id}/file", Access::Token, requestFile);
    }

    // Films.
    if (svc_.films && svc_.rutasPeliculas) svc_.rutasPeliculas(*this);

    // Styles, fonts and components, after every other route.
    rutasEstilos(*this);
}

}  // namespace studio
