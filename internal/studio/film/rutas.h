#pragma once
// The film routes of the loopback server: a film opened with its editable
// files and preview address, one editable file replaced, the render started
// and stopped, the preview audio played. The table of server/routes.cpp
// calls rutasPeliculas where they go (the App hands it in through Servicios,
// since the server lies below the films).
#include "base/json.h"

namespace studio {

class Films;
class Server;
class Response;
class Request;

void rutasPeliculas(Server& s);
// The state poll's "films": List of the store.
Json listaPeliculas(Films& films);

void filmGet(Server& s, Response& w, Request& r);
void filmWrite(Server& s, Response& w, Request& r);
void filmRender(Server& s, Response& w, Request& r);
void filmRenderStop(Server& s, Response& w, Request& r);
void filmAudio(Server& s, Response& w, Request& r);

}  // namespace studio
