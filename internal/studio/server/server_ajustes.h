#pragma once
// The settings routes: the settings change of the settings dialog, the key
// test and the model catalogue of the generation tab, the Claude desktop
// connector, and the state poll's keys that come from the settings and the
// key notice.
#include "base/json.h"

namespace studio {

class Server;
class Response;
class Request;
struct Snapshot;

void config(Server& s, Response& w, Request& r);
void testKey(Server& s, Response& w, Request& r);
void models(Server& s, Response& w, Request& r);
void systemCheck(Server& s, Response& w, Request& r);
void systemFix(Server& s, Response& w, Request& r);
void claudeAuth(Server& s, Response& w, Request& r);
void claudeLogin(Server& s, Response& w, Request& r);
void desktopStatus(Server& s, Response& w, Request& r);
void desktopConnect(Server& s, Response& w, Request& r);

// The state poll's "config": the settings summary, keys only masked.
Json snapshotConfig(Snapshot& snap);
// The state poll's "authError": the key notice of the generation manager.
Json snapshotAuthError(Snapshot& snap);

}  // namespace studio
