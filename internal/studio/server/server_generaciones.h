#pragma once
// What the window sees of the generation jobs. The jobs belong to the
// generation manager; these functions hold no lock of their own.
#include "base/json.h"

namespace studio {

struct Snapshot;

// The state poll's "jobs": every job with its download fraction, newest first.
Json snapshotJobs(Snapshot& snap);

}  // namespace studio
