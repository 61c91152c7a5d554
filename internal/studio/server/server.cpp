/*
 * Takes each request through one fixed path: host name, common headers, path clean-up, router,
 * handler. A refusal at any step answers at once, and the later steps don't run. NewServer builds
 * the server, makes the chat link and then registers the routes. The token check is wrapped around
 * a handler at registration, so the dispatcher needs no access rule of its own. The embedded web
 * files are answered by a handler that maps addresses to names under "web".
 */
#include "server/server.h"
#include "server/server_medios.h"

#include <cstdlib>

#include "base/digest.h"
#include "base/embedded.h"
#include "base/gofmt.h"
#include "base/log.h"

namespace studio {

namespace {

// Scripts load only from this server and inline ones do not run, while inline styles do. Frames
// may show loopback pages on any port, and no page may frame this one.
constexpr std::string_view kCSP =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; "
    "media-src 'self' data: blob: https:; font-src 'self' data:; connect-src 'self'; "
    "frame-src http://127.0.0.1:* http://localhost:*; worker-src 'self' blob:; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// The query must travel along, because a guarded address may carry its token there: "/a//b?k=x"
// goes to "/a/b?k=x".
void localRedirect(Response& w, Request& r, std::string to) {
    if (!r.rawQuery().empty()) to += "?" + r.rawQuery();
    w.setHeader("Location", to);
    w.writeHeader(301);
}

}  // namespace

Server::Server(Servicios svc, std::string token, int port)
    : enlacesPermitidos(enlacesPorDefecto()),
      svc_(svc),
      token_(std::move(token)),
      port_(port),
      hostIP_("127.0.0.1:" + std::to_string(port)),
      hostName_("localhost:" + std::to_string(port)) {}

Server::~Server() = default;

// The router is asked first: on a conflict TRY returns before table_ grows, so the table lists
// only routes that really answer.
Result<void> Server::addRoute(std::string_view pattern, Access access, int64_t bodyLimit, Handler h) {
    // Each guarded route gets its own wrapper, made once here.
    Handler wrapped = access == Access::Token ? auth(std::move(h)) : std::move(h);
    TRY(mux_.add(pattern, Entry{std::move(wrapped), bodyLimit}));
    table_.push_back({std::string(pattern), access, bodyLimit});
    return {};
}

void Server::route(std::string_view pattern, Access access, int64_t bodyLimit, Handler h) {
    auto r = addRoute(pattern, access, bodyLimit, std::move(h));
    if (!r) {
        logError("servidor: %s", r.error().text());
        std::abort();
    }
}

// The wrapper keeps a bare pointer to this server, so the object must stay at one address while
// its routes exist.
void Server::route(std::string_view pattern, Access access, int64_t bodyLimit, RouteHandler fn) {
    route(pattern, access, bodyLimit, [this, fn](Response& w, Request& r) { fn(*this, w, r); });
}

// The returned handler reads token_ through this at each call, so it must not outlive the server.
// Without a match, h does not run at all.
Handler Server::auth(Handler h) const {
    return [this, h = std::move(h)](Response& w, Request& r) {
        // A header that is present decides alone: a right k does not make up for a wrong header.
        std::string got = r.header("X-Token");
        if (got.empty()) got = r.query("k");
        // The comparison takes the same time wherever the first difference lies, so timing tells
        // nothing about the token.
        if (got.empty() || !constantTimeEqual(got, token_)) {
            writeErr(w, 401, Error(std::string(kSesionInvalida)));
            return;
        }
        h(w, r);
    };
}

void Server::ServeHTTP(Response& w, Request& r) {
    // Only the names of this very server pass: this keeps pages of other
    // sites (DNS rebinding) and other local servers' clients out.
    const std::string& host = r.host();
    // The port is part of the comparison: for port 8080 "localhost:8080" passes, while "localhost"
    // or "localhost:8081" gets 403.
    if (host != hostIP_ && host != hostName_) {
        httpError(w, "host no permitido", 403);
        return;
    }
    // Set before routing, so that redirects, 404 and 405 answers carry them too.
    w.setHeader("X-Content-Type-Options", "nosniff");
    w.setHeader("Referrer-Policy", "no-referrer");
    w.setHeader("Content-Security-Policy", kCSP);

    // The patterns are matched against clean paths only; anything else is sent to its clean form
    // first. CONNECT is left as it came.
    if (r.method() != "CONNECT") {
        std::string clean = cleanPath(r.path());
        if (clean != r.path()) {
            localRedirect(w, r, clean);
            return;
        }
    }
    auto m = mux_.match(r.method(), r.path());
    if (!m.handler) {
        // An empty allow means that no method matches this path; otherwise the path exists under
        // the methods listed there.
        if (m.allow.empty()) {
            notFound(w);
        } else {
            w.setHeader("Allow", m.allow);
            httpError(w, "Method Not Allowed", 405);
        }
        return;
    }
    // Both must be in place before the handler runs, since it reads path values and body from r.
    r.setPathValues(std::move(m.values));
    r.setBodyLimit(m.handler->bodyLimit);
    m.handler->handler(w, r);
}

std::unique_ptr<Server> NewServer(Servicios svc, std::string token, int port) {
    auto s = std::make_unique<Server>(svc, std::move(token), port);
    // The link comes before registerRoutes, so that chat() already gives its final value while
    // routes are registered. It may be null. Its pointer back to the server stays good because the
    // object lives on the heap and only the unique_ptr moves.
    s->chat_ = iniciarEnlace(svc.core, svc.chat, port);
    if (s->chat_) s->chat_->servidor = s.get();
    s->registerRoutes();
    return s;
}

Handler noCache(Handler h) {
    return [h = std::move(h)](Response& w, Request& r) {
        w.setHeader("Cache-Control", "no-store");
        h(w, r);
    };
}

Handler webFiles() {
    return [](Response& w, Request& r) {
        const std::string& url = r.path();
        // The folder is the one address of its index: "/docs/index.html" goes to "/docs/".
        if (url.ends_with("/index.html")) {
            localRedirect(w, r, "./");
            return;
        }
        // "/" becomes "web", "/docs/" becomes "web/docs" and "/css/a.css" becomes "web/css/a.css".
        std::string name = "web" + url;
        if (name.ends_with('/')) name.pop_back();
        // The last part of the path without end slashes: "/a/b/" gives "b".
        auto base = [](const std::string& u) {
            std::string t = u;
            while (t.size() > 1 && t.ends_with('/')) t.pop_back();
            size_t slash = t.find_last_of('/');
            return slash == std::string::npos ? t : t.substr(slash + 1);
        };
        auto serve = [&](const std::string& file, std::string_view data) {
            ContentSource src;
            src.size = int64_t(data.size());
            // Reads are clamped to the data: with 10 bytes, a read of 5 at offset 8 copies 2, and
            // one at offset 10 returns 0.
            src.read = [data](int64_t off, char* buf, int64_t n) -> int64_t {
                if (off >= int64_t(data.size())) return 0;
                int64_t k = std::min<int64_t>(n, int64_t(data.size()) - off);
                std::memcpy(buf, data.data() + off, size_t(k));
                return k;
            };
            serveContent(w, r, file, Time(), std::move(src));
        };
        if (auto data = embeddedFile(name)) {
            // A file has no end slash; from "/a.js/" the relative "../a.js" leads to "/a.js".
            if (url.ends_with('/')) {
                localRedirect(w, r, "../" + base(url));
                return;
            }
            serve(name, *data);
            return;
        }
        bool isDir = name == "web" || !embeddedList(name + "/").empty();
        if (!isDir) {
            notFound(w);
            return;
        }
        // Without the end slash the browser would resolve the page's relative links against the
        // parent folder. From "/docs" the relative "docs/" leads to "/docs/".
        if (!url.ends_with('/')) {
            localRedirect(w, r, base(url) + "/");
            return;
        }
        // A folder answers its index.html; folders are not listed.
        if (auto index = embeddedFile(name + "/index.html")) {
            serve(name + "/index.html", *index);
            return;
        }
        notFound(w);
    };
}

}  // namespace studio
