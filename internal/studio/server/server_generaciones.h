#pragma once
// The generation routes: references uploaded or taken from the library,
// element detection, generation requests and the jobs they made. The jobs
// belong to the generation manager; these handlers hold no lock of their own.
#include "base/json.h"

namespace studio {

class Server;
class Request;
class Response;
struct Snapshot;

// The state poll's "jobs": every job with its download fraction, newest first.
Json snapshotJobs(Snapshot& snap);

// Upload form limits of POST /api/assets: the whole body, and what of it is
// held in memory before the file goes on in a temporary file.
inline constexpr int64_t kRefUploadLimit = 205000000;
inline constexpr int64_t kRefUploadMemory = 32 << 20;

void addRef(Server& s, Response& w, Request& r);
void refFile(Server& s, Response& w, Request& r);
void libToRef(Server& s, Response& w, Request& r);
void elementos(Server& s, Response& w, Request& r);
void generate(Server& s, Response& w, Request& r);
void jobDownload(Server& s, Response& w, Request& r);
void jobRefresh(Server& s, Response& w, Request& r);
void jobDelete(Server& s, Response& w, Request& r);
void jobMedia(Server& s, Response& w, Request& r);
void jobLyrics(Server& s, Response& w, Request& r);

}  // namespace studio
