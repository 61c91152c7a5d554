#pragma once
// The project routes: list, create, open, delete, batches of edit
// operations, undo and redo, frames of the sequence, and starting or
// cancelling an export. They decode, choose and answer; the project store,
// its edit engine and the renderer do the work.
//
// Opening, editing, undoing and redoing answer the project payload: the
// project document with everything derived that the Editor tab draws it
// with. A service whose part of the payload lives elsewhere gets its line in
// the payload's list of keys (payloadRest in server_proyectos.cpp), calling
// a function of that service's own file.
#include <string>
#include <string_view>

#include "base/json.h"
#include "project/project.h"

namespace studio {

class Server;

// The author of every change made at the window.
inline constexpr std::string_view kAutorVentana = "tú";

// Registers the project routes in the route table, in the table's order.
void rutasProyectos(Server& s);

// The state poll's "projects" (the project summaries, newest first; their ids
// are kept for "renders") and "renders" (each listed project's export state
// of this run, by id).
struct Snapshot;
Json snapshotProjects(Snapshot& snap);
Json snapshotRenders(Snapshot& snap);

// The payload of a project as loaded or as an operation returned it:
// project, duration, render and history, then the keys of other services.
Json projectPayload(Server& s, const Project& p);
// The same, as the answer of a route; the keys of extra join the payload.
class Response;
void writeProjectPayload(Server& s, Response& w, const Project& p, const Json& extra = Json::object());

}  // namespace studio
