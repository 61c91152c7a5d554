#pragma once
// The routes of the Davirazad Adavi film styles (styles/explainer.h): the
// style list, their posters and the example films of the new-film dialog.
namespace studio {

class Server;
class Response;
class Request;

// GET /api/explainer/styles: installed, lib and styles.
void explainerStyles(Server& s, Response& w, Request& r);
// GET /api/explainer/poster/{slug}: the built-in style's cover or an engine
// style's carried poster, else the plain 404.
void explainerPoster(Server& s, Response& w, Request& r);
// POST /api/explainer/example/{slug}?aspect=: a new example film; its id.
void explainerExample(Server& s, Response& w, Request& r);

}  // namespace studio
