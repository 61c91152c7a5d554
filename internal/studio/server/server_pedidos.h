#pragma once
// The work request routes: the window creates, reads, follows, answers, runs,
// stops and deletes work requests, and loads their images. Starting and
// stopping the coding agent goes through the runner the server was given.
#include <functional>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace studio {

class Server;
class Response;
class Request;
struct Snapshot;

// The state poll's "requests": every request, newest created first.
Json snapshotRequests(Snapshot& snap);

void requestCreate(Server& s, Response& w, Request& r);
void requestGet(Server& s, Response& w, Request& r);
void requestDelete(Server& s, Response& w, Request& r);
void requestMessage(Server& s, Response& w, Request& r);
void requestRun(Server& s, Response& w, Request& r);
void requestStop(Server& s, Response& w, Request& r);
void requestStatus(Server& s, Response& w, Request& r);
void requestTerminal(Server& s, Response& w, Request& r);
void requestFile(Server& s, Response& w, Request& r);

}  // namespace studio
