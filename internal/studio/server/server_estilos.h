#pragma once
// The style, font and component routes. The style file route answers the
// files of the built-in and user styles without the start-up token (the
// component layer pages and the style pages load them by address); every
// other route needs it.
namespace studio {

class Server;
class Response;
class Request;

// Registers the style routes, after every other route.
void rutasEstilos(Server& s);

// GET /estilos/{rest...}: one file of the styles, no-store; refusals are the plain 404.
void estiloArchivo(Server& s, Response& w, Request& r);
// GET /api/estilos/{slug}: the style's estilo.json, its files and its summary.
void estiloVer(Server& s, Response& w, Request& r);

}  // namespace studio
