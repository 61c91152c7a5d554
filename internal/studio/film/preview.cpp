/*
 * Serves film pages, layer pages and their library over loopback HTTP and hands out the addresses
 * for them. A request passes the host check, is matched to a folder by its path prefix and is read
 * from there, with the bridge's tag put into a film's or layer's index.html. Films::preview starts
 * the server on first use. PreviewURL registers the film's folder before it returns the address,
 * since ServeHTTP answers 404 for an id that is not in the map. Folders and origins are shared
 * with the request handler, so they are copied in and out under mu_.
 */
#include "film/preview.h"

#include <utility>

#include "base/embedded.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/tipos.h"
#include "core/config.h"
#include "core/core.h"
#include "film/films.h"
#include "film/motor.h"
#include "http/helpers.h"

namespace studio {

namespace {

constexpr std::string_view kBridgePath = "web/film/bridge.js";
// The line of the bridge that the server fills with the window's origins.
constexpr std::string_view kOriginsLine = "var ORIGENES = [];";

// The bridge with the window's origins written in.
std::string bridgeFor(std::string_view js, const std::vector<std::string>& origins) {
    Json list = Json::array();
    for (const auto& o : origins) list.push_back(o);
    // If the encoding fails the bridge gets an empty list.
    std::string line = "var ORIGENES = " + encodeJson(list).value_or("[]") + ";";
    return replaceAll(js, kOriginsLine, line);
}

// frame-ancestors of the window's origins, 'none' without them.
std::string frameAncestors(const std::vector<std::string>& origins) {
    return "frame-ancestors " + (origins.empty() ? std::string("'none'") : join(origins, " "));
}

}  // namespace

std::string withBridge(std::string_view page) {
    // Lowering only ASCII keeps each byte at its place, so an offset found here is valid in page
    // too: a "<HEAD>" found at 15 is cut at 21.
    std::string lower = toLowerASCII(page);
    auto at = lower.find("<head>");
    std::string out;
    out.reserve(page.size() + kBridgeTag.size());
    if (at == std::string::npos) {
        out += kBridgeTag;
        out += page;
        return out;
    }
    at += 6;
    out += page.substr(0, at);
    out += kBridgeTag;
    out += page.substr(at);
    return out;
}

std::vector<std::string> windowOrigins(int port) {
    return {Sprintf("http://127.0.0.1:%d", port), Sprintf("http://localhost:%d", port)};
}

previewFolders previewServer::folders() const {
    std::lock_guard<std::mutex> lock(mu_);
    return folders_;
}

void previewServer::setFolders(const previewFolders& f) {
    std::lock_guard<std::mutex> lock(mu_);
    folders_ = f;
}

std::vector<std::string> previewServer::origins() const {
    std::lock_guard<std::mutex> lock(mu_);
    return origins_;
}

void previewServer::setOrigins(std::vector<std::string> o) {
    std::lock_guard<std::mutex> lock(mu_);
    origins_ = std::move(o);
}

void previewServer::ServeHTTP(Response& w, Request& r) {
    std::string host = r.host();
    // Drops the port: "localhost:8080" becomes "localhost". A bracketed IPv6 host is left whole,
    // since its colons belong to the address, and the next check refuses it.
    if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
        host = host.substr(0, colon);
    // A page that reaches this port under another host name gets 403.
    if (host != "127.0.0.1" && host != "localhost") return httpError(w, "host no permitido", 403);
    w.setHeader("Cache-Control", "no-store");
    std::vector<std::string> window = origins();
    w.setHeader("Content-Security-Policy", frameAncestors(window));

    const std::string& path = r.path();
    if (path == "/__brenk/bridge.js") {
        auto js = embeddedFile(kBridgePath);
        if (!js) return notFound(w);
        std::string out = bridgeFor(*js, window);
        w.setHeader("Content-Type", "text/javascript; charset=utf-8");
        w.setHeader("Content-Length", std::to_string(out.size()));
        w.writeHeader(200);
        w.write(out);
        return;
    }

    previewFolders f = folders();
    std::string dir, inner;
    bool bridge = false;
    // "/@film/<id>/…" and "/@capa/<name>/…": the folder's name, then the inner path.
    auto nombrada = [&](std::string& name) {
        // Both prefixes are 7 characters long: "/@film/a1/img/x.png" gives the name "a1" and the
        // inner path "img/x.png". Without a further slash the inner path is empty.
        std::string rest = path.substr(7);
        auto slash = rest.find('/');
        name = slash == std::string::npos ? rest : rest.substr(0, slash);
        inner = slash == std::string::npos ? "" : rest.substr(slash + 1);
        bridge = inner == "index.html";
    };
    if (hasPrefix(path, "/@film/")) {
        std::string id;
        nombrada(id);
        auto it = f.films.find(id);
        if (it == f.films.end()) return notFound(w);
        dir = it->second;
    } else if (hasPrefix(path, "/@capa/")) {
        std::string name;
        nombrada(name);
        // The name becomes a folder under layers, so an empty one or one that starts with a dot,
        // ".." included, is refused before the join.
        if (name.empty() || hasPrefix(name, ".") || f.layers.empty()) return notFound(w);
        dir = pathJoin(f.layers, name);
    } else if (isLibraryPath(path)) {
        dir = f.library;
        // The prefix stays in the inner path, as it names a folder inside the library:
        // "/core/a.js" is read as "core/a.js" there.
        inner = path.substr(1);
    } else {
        return notFound(w);
    }
    if (dir.empty()) return notFound(w);
    auto joined = safeJoin(dir, inner);
    if (!joined) return httpError(w, "fuera de la carpeta", 403);
    // Reached without following a link: a link planted in a folder leads
    // nowhere outside it.
    auto file = openInFolder(dir, *joined);
    // Opening fails both for a file that is not there and for a link on the way; linkOnWay tells
    // them apart as 404 or 403.
    if (!file && linkOnWay(dir, *joined)) return httpError(w, "fuera de la carpeta", 403);
    if (!file) return notFound(w);
    auto body = file->readAll(*joined);
    if (!body) return notFound(w);
    std::string out = bridge ? withBridge(*body) : std::move(*body);
    w.setHeader("Content-Type", previewType(*joined));
    // Taken after the tag is in, so the length matches what is written.
    w.setHeader("Content-Length", std::to_string(out.size()));
    w.writeHeader(200);
    w.write(out);
}

Result<previewServer*> Films::preview() {
    {
        std::lock_guard<std::mutex> lock(renderMu_);
        if (!srv_) {
            auto srv = std::make_unique<previewServer>();
            previewServer* raw = srv.get();
            auto http = std::make_unique<HttpServer>([raw](Response& w, Request& r) { raw->ServeHTTP(w, r); });
            // srv_ is set only after the bind succeeds, so a failed one leaves it null and the
            // next call tries again.
            srv->port = TRY(http->bind("127.0.0.1", 0));
            srv->setOrigins(origins_);
            http->start([](const Error& e) { logError("servidor de vistas previas: %s", e.text()); });
            srv_ = std::move(srv);
            http_ = std::move(http);
        }
    }
    previewFolders f = srv_->folders();
    // Filled only when none is set, which keeps the library PreviewURL picked for the last film.
    if (f.library.empty()) f.library = trimSpace(core_.Store->Config().ExplainerLib);
    f.layers = pathJoin(agents(), "capas");
    srv_->setFolders(f);
    return srv_.get();
}

void Films::setWindowPort(int port) {
    std::lock_guard<std::mutex> lock(renderMu_);
    // Kept here as well, so a server started later gets them in preview().
    origins_ = windowOrigins(port);
    if (srv_) srv_->setOrigins(origins_);
}

Result<std::string> Films::PreviewURL(std::string_view id) {
    std::string folder = TRY(dir(id));
    if (!openInFolder(folder, pathJoin(folder, "index.html")))
        return fail("la película aún no tiene index.html");
    previewServer* srv = TRY(preview());
    auto [m, ok] = manifest(folder);
    (void)ok;
    const bool engine = m.engine == kMotorExplainer;
    Config cfg = core_.Store->Config();
    previewFolders f = srv->folders();
    // Added to a copy of the current folders, so films opened earlier stay reachable.
    f.films[std::string(id)] = folder;
    f.library = trimSpace(cfg.ExplainerLib);
    // A film of another engine takes LegacyLib when it is set and ExplainerLib otherwise.
    if (!engine && !trimSpace(cfg.LegacyLib).empty()) f.library = trimSpace(cfg.LegacyLib);
    srv->setFolders(f);
    // The random v makes the address a new one on each call, even for the same film.
    std::string url =
        Sprintf("http://127.0.0.1:%d/@film/%s/index.html?v=%s", srv->port, pathEscape(id), randHex(4));
    if (engine) {
        url += "&capture=1&aspect=";
        // A 1080x1080 film is sent as aspect=16:9 with cuadrado=1 added; 1080x1920 gives 9:16.
        url += m.size == "1080x1920" ? "9:16" : "16:9";
        if (m.size == "1080x1080") url += "&cuadrado=1";
    }
    return url;
}

Result<std::string> Films::LayerURL(std::string_view name, int64_t w, int64_t h) {
    // The name must be a single path segment, the form ServeHTTP splits off again after "/@capa/".
    if (name.empty() || contains(name, "/") || contains(name, "\\") || hasPrefix(name, "."))
        return fail("capa inválida");
    previewServer* srv = TRY(preview());
    return Sprintf("http://127.0.0.1:%d/@capa/%s/index.html?w=%d&h=%d", srv->port, pathEscape(name), w, h);
}

}  // namespace studio
