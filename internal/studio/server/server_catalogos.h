#pragma once
// "GET /catalogos.js": the page's catalogue of looks, transitions and edit
// operations (project/catalogos.h) as a script that index.html loads before
// the modules that read it.
namespace studio {

class Server;
class Response;
class Request;

void catalogosJS(Server& s, Response& w, Request& r);

}  // namespace studio
