#pragma once
// Codex's entries in a film request's activity log: everything the Codex
// plan writer, the film job and the film requests note about a Codex run
// goes through here, under the agent "Codex".
#include <string_view>

namespace studio {

class Server;
struct cineChat;

// One entry in the activity log of the job's request (none for a job
// without a request): agent "Codex", the time now in UTC, the kind and the
// text; it raises the change counter.
void actividadCodex(Server& s, const cineChat& job, std::string_view kind, std::string_view text);

}  // namespace studio
