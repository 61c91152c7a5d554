#include "server/server_generaciones.h"

#include "gen/jobs.h"
#include "server/server.h"
#include "server/state.h"

namespace studio {

Json snapshotJobs(Snapshot& snap) {
    GenManager* gen = snap.server.svc().gen;
    if (!gen) return Json::array();
    return toJson(gen->Snapshot());
}

}  // namespace studio
