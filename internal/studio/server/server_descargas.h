#pragma once
// The link-download routes: what a link holds, start, cancel and clear
// downloads, and bring yt-dlp to the reviewed release. The work belongs to
// the Downloader; these handlers hold no lock.
#include "base/json.h"

namespace studio {

class Server;
class Response;
class Request;
struct Snapshot;

void downloadInfo(Server& s, Response& w, Request& r);
void downloadStart(Server& s, Response& w, Request& r);
void downloadCancel(Server& s, Response& w, Request& r);
void downloadClear(Server& s, Response& w, Request& r);
void downloadUpdate(Server& s, Response& w, Request& r);

// The state poll's "downloads": the records, newest first.
Json snapshotDownloads(Snapshot& snap);

}  // namespace studio
