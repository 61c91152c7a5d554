/*
 * Translates the window's download requests into calls on the Downloader and its results into
 * JSON. A link is usually looked up with downloadInfo and started with downloadStart; from then on
 * its progress reaches the window through the records of snapshotDownloads, not through the answer
 * to the start.
 */
#include "server/server_descargas.h"

#include <tuple>

#include "descargas/downloader.h"
#include "http/helpers.h"
#include "http/http.h"
#include "server/server.h"
#include "server/state.h"

namespace studio {

namespace {

struct linkBody {
    std::string url, browser;
    static constexpr auto jsonFields() {
        return std::tuple{field("url", &linkBody::url), field("browser", &linkBody::browser)};
    }
};

Downloader& dl(Server& s) {
    return *s.svc().downloads;
}

}  // namespace

void downloadInfo(Server& s, Response& w, Request& r) {
    linkBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    // The lookup runs under the request's context, while Start below receives none and so is not
    // tied to the request that asked for it.
    auto info = dl(s).Info(r.context(), b.url, b.browser);
    if (!info) return writeErr(w, 400, info.error());
    writeJSON(w, 200, *info);
}

void downloadStart(Server& s, Response& w, Request& r) {
    DownloadInput in;
    if (auto e = readBody(r, in); !e) return writeErr(w, 400, e.error());
    auto d = dl(s).Start(in);
    if (!d) return writeErr(w, 400, d.error());
    writeJSON(w, 200, *d);
}

void downloadCancel(Server& s, Response& w, Request& r) {
    // Cancel gives nothing back to check, so the answer is ok for any id.
    dl(s).Cancel(r.pathValue("id"));
    writeJSON(w, 200, Json{{"ok", true}});
}

void downloadClear(Server& s, Response& w, Request&) {
    dl(s).Clear();
    writeJSON(w, 200, Json{{"ok", true}});
}

void downloadUpdate(Server& s, Response& w, Request& r) {
    auto out = dl(s).Update(r.context());
    if (!out) return writeErr(w, 400, out.error());
    writeJSON(w, 200, Json{{"output", *out}});
}

Json snapshotDownloads(Snapshot& snap) {
    // Begins as an array so that the poll gets [] and not null when there are no records or no
    // Downloader.
    Json list = Json::array();
    if (Downloader* d = snap.server.svc().downloads)
        for (const auto& rec : d->List()) list.push_back(toJson(rec));
    return list;
}

}  // namespace studio
