#pragma once
// The state poll: "GET /api/state?rev=N" answers 204 while the change counter
// still equals N, else the snapshot of everything the window shows.
//
// The snapshot's keys come from one table (state.cpp), in the order they are
// gathered; each key is filled by a function of the file of the service that
// owns it. A service that joins the window adds its key by replacing its
// empty value in that table with its own fill.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/config.h"

namespace studio {

class Server;
class Response;
class Request;

// What one full poll has gathered so far, handed to every fill in turn.
struct Snapshot {
    Server& server;
    int64_t rev = 0;                      // the change counter as read when the poll began
    Config cfg;                           // the settings, copied once per poll
    std::vector<std::string> projectIds;  // the listed projects (set by the "projects" fill)
};

using SnapshotFill = Json (*)(Snapshot&);

struct SnapshotKey {
    std::string_view key;
    SnapshotFill fill;
};

// The keys of the snapshot in the order they are gathered.
const std::vector<SnapshotKey>& snapshotKeys();

// The value of a key whose service has nothing to show (or is not there).
Json snapshotNull(Snapshot&);

// An object of these members written with its keys sorted, as every object
// made from a map is.
Json sortedObject(std::vector<std::pair<std::string, Json>> members);

// The whole snapshot for the counter value rev: every key of the table,
// written with its keys sorted.
Json gatherSnapshot(Server& s, int64_t rev);

// The handler of "GET /api/state".
void state(Server& s, Response& w, Request& r);

}  // namespace studio
