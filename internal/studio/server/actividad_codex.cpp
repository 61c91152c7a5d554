/*
 * Adds a Codex entry to the activity log of the job's request; without a request or a requests
 * service nothing is logged.
 */
#include "server/actividad_codex.h"

#include "base/timeutil.h"
#include "requests/requests.h"
#include "server/cine_chat.h"
#include "server/server.h"

namespace studio {

void actividadCodex(Server& s, const cineChat& job, std::string_view kind, std::string_view text) {
    if (job.pedidoId.empty() || !s.svc().requests) return;
    s.svc().requests->logAct(job.pedidoId, "Codex", Time::now().utc(), kind, text);
}

}  // namespace studio
