#pragma once
// The sound routes: search the Openverse catalogue, download one of its
// sounds into the work folder, and read back what is stored about a
// downloaded sound. The work belongs to Sounds (voices/sonidos.h).

namespace studio {

class Server;
class Response;
class Request;

void soundSearch(Server& s, Response& w, Request& r);
void soundDownload(Server& s, Response& w, Request& r);
void soundInfo(Server& s, Response& w, Request& r);

}  // namespace studio
