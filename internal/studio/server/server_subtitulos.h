#pragma once
// The subtitle routes: start and cancel a project's subtitle job, and switch
// a project between classic and dynamic subtitles. The Subtitler runs the
// jobs and the project store switches the mode; these handlers hold no lock.
#include "base/json.h"

namespace studio {

class Server;
class Response;
class Request;
struct Snapshot;

void subtitlesStart(Server& s, Response& w, Request& r);
void subtitlesModo(Server& s, Response& w, Request& r);
void subtitlesCancel(Server& s, Response& w, Request& r);

// The state poll's "subtitles": every project's latest job, newest first.
Json snapshotSubtitles(Snapshot& snap);

}  // namespace studio
