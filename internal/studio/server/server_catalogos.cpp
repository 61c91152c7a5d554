/*
 * Answers with the catalogue script that catalogosScript builds, or with a plain 500 carrying its
 * error. The script is fetched before any header is set, so a failure never goes out as
 * JavaScript.
 */
#include "server/server_catalogos.h"

#include "http/helpers.h"
#include "project/catalogos.h"
#include "server/server.h"

namespace studio {

void catalogosJS(Server& s, Response& w, Request& r) {
    (void)s;
    (void)r;
    auto script = catalogosScript();
    if (!script) {
        httpError(w, script.error().text(), 500);
        return;
    }
    w.setHeader("Content-Type", "text/javascript; charset=utf-8");
    w.setHeader("Cache-Control", "no-cache");
    w.writeHeader(200);
    w.write(*script);
}

}  // namespace studio
