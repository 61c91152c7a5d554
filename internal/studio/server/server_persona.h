#pragma once
// The person-analysis routes: the window's analysis driver prepares an
// analysis, fetches its base frames, stores the masks one by one and then
// completes the analysis or records that it failed (or asks for it again);
// the Editor's preview reads back the cut-outs and masks; the object picker
// asks for the analyser page. The store is project/persona.h, the analyser
// analizador/analizador.h; these routes check, read and pass on.
//
// Also the state poll's "personaJobs": the pending analyses with the
// analyser page's address.
#include "base/json.h"

namespace studio {

class Server;
class Response;
class Request;
struct Snapshot;

// POST /api/persona/{key}/preparar.
void personaPreparar(Server& s, Response& w, Request& r);
// GET /api/persona/{key}/cuadro/{i}: the prepared base frame, a JPEG.
void personaCuadro(Server& s, Response& w, Request& r);
// PUT /api/persona/{key}/mascara/{i}: the raw body is the mask's PNG.
void personaMascara(Server& s, Response& w, Request& r);
// POST /api/persona/{key}/listo: {"frames", "caras", "topes", "error", "retry"}.
void personaListo(Server& s, Response& w, Request& r);
// GET /api/persona/{key}/recorte/{i} and GET /api/persona/{key}/mascara/{i}.
void personaRecorte(Server& s, Response& w, Request& r);
void personaMascaraVer(Server& s, Response& w, Request& r);
// POST /api/objeto/selector: installs the object selector, answers {"url"}.
void objetoSelector(Server& s, Response& w, Request& r);

// The analyses the window must run now.
Json snapshotPersonaJobs(Snapshot& snap);

}  // namespace studio
