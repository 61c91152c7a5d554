#pragma once
// The style, font and component routes. The style file route answers the
// files of the built-in and user styles without the start-up token (the
// component layer pages and the style pages load them by address); every
// other route needs it.
#include "base/json.h"

namespace studio {

class Server;
class Response;
class Request;
struct Snapshot;

// Registers the style routes, after every other route.
void rutasEstilos(Server& s);

// GET /estilos/{rest...}: one file of the styles, no-store; refusals are the plain 404.
void estiloArchivo(Server& s, Response& w, Request& r);
// GET /api/estilos: the styles, the component table, the engine's lists and
// the pending sheets.
void estilosLista(Server& s, Response& w, Request& r);
// GET /api/estilos/{slug}: the style's estilo.json, its files and its summary.
void estiloVer(Server& s, Response& w, Request& r);
// POST /api/estilos/duplicar {slug, nombre}: the copy's summary.
void estiloDuplicar(Server& s, Response& w, Request& r);
// PUT /api/estilos/{slug} {estilo}: the saved style's summary.
void estiloGuardar(Server& s, Response& w, Request& r);
// DELETE /api/estilos/{slug}: into the trash.
void estiloBorrar(Server& s, Response& w, Request& r);
// POST /api/estilos/{slug}/fuente?nombre=: a font file as the raw body.
void estiloFuente(Server& s, Response& w, Request& r);
// GET /api/estilos/{slug}/exportar: the style's package.
void estiloExportar(Server& s, Response& w, Request& r);
// POST /api/estilos/importar: a package as the raw body.
void estiloImportar(Server& s, Response& w, Request& r);
// PUT and POST /api/estilos/{slug}/lamina[?error=]: the window's sheet or its failure.
void estiloLamina(Server& s, Response& w, Request& r);

// GET /api/fuentes/catalogo?q=&cat=&desde=&n=: one page of the font search.
void fuentesCatalogo(Server& s, Response& w, Request& r);
// GET /api/fuentes/catalogo/archivo?familia=&peso=: the family's file nearest the weight.
void fuentesCatalogoArchivo(Server& s, Response& w, Request& r);
// GET /api/fuentes/mias: the user's fonts folder and its fonts.
void fuentesMias(Server& s, Response& w, Request& r);
// POST /api/fuentes/mias?nombre=: a font or a zip of fonts as the raw body.
void fuentesMiasSubir(Server& s, Response& w, Request& r);
// GET /api/fuentes/mias/archivo?archivo=: one of the user's fonts, no-store.
void fuentesMiasArchivo(Server& s, Response& w, Request& r);
// POST /api/estilos/{slug}/fuente-mia {archivo}: a user font copied into the style.
void estiloFuenteMia(Server& s, Response& w, Request& r);
// POST /api/estilos/{slug}/fuente-catalogo {familia, peso}: a catalogue font into the style.
void estiloFuenteCatalogo(Server& s, Response& w, Request& r);
// GET /api/fuentes/fontshare: the recommended fonts that cannot be handed out.
void fuentesFontshare(Server& s, Response& w, Request& r);
// POST /api/fuentes/fontshare/abrir {slug}: opens a recommended font's page.
void fuentesFontshareAbrir(Server& s, Response& w, Request& r);

// GET /api/projects/{id}/componentes: the component states and the style
// components take; a project that does not load is 404.
void compLista(Server& s, Response& w, Request& r);
// POST /api/projects/{id}/componentes {ComponenteInput}: the payload with the
// new layer as capa.
void compNuevo(Server& s, Response& w, Request& r);
// POST /api/projects/{id}/componentes/{capa}/textos {textos}: the payload.
void compTextos(Server& s, Response& w, Request& r);
// POST /api/projects/{id}/componentes/{capa}/duplicar: the payload with the
// copy's id as capa.
void compDuplicar(Server& s, Response& w, Request& r);
// POST /api/projects/{id}/componentes/{capa}/estilo {estilo}: one layer's
// style copied afresh (an empty slug keeps its own); "todos" refreshes every
// out-of-date layer whose style is still there and adds actualizados.
void compEstilo(Server& s, Response& w, Request& r);
// POST /api/projects/{id}/estilo {estilo, componentes, subtitulos}: the
// project's style, and with it the components and subtitles asked; the
// payload with actualizados.
void proyectoEstilo(Server& s, Response& w, Request& r);

// The state poll's laminaJobs: the user styles whose sheet is pending.
Json snapshotLaminaJobs(Snapshot& snap);

}  // namespace studio
