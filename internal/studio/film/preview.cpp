#include "film/preview.h"

#include <utility>

#include "base/embedded.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/config.h"
#include "core/core.h"
#include "server/helpers.h"

namespace studio {

namespace {

constexpr std::string_view kBridgePath = "web/film/bridge.js";

// The inner path made clean, or nothing when it climbs out of its folder.
std::optional<std::string> safeJoin(std::string_view inner) {
    std::string c = pathClean(std::string(inner));
    if (c == ".." || hasPrefix(c, "../") || hasPrefix(c, "/")) return std::nullopt;
    return c;
}

}  // namespace

std::string previewType(std::string_view name) {
    // The studio's own table; anything else is only bytes.
    std::string t = serveFileType(name);
    return t.empty() ? "application/octet-stream" : t;
}

std::string withBridge(std::string_view page) {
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

previewFolders previewServer::folders() const {
    std::lock_guard<std::mutex> lock(mu_);
    return folders_;
}

void previewServer::setFolders(const previewFolders& f) {
    std::lock_guard<std::mutex> lock(mu_);
    folders_ = f;
}

void previewServer::ServeHTTP(Response& w, Request& r) {
    std::string host = r.host();
    if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
        host = host.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost") return httpError(w, "host no permitido", 403);
    w.setHeader("Cache-Control", "no-store");

    const std::string& path = r.path();
    if (path == "/__brenk/bridge.js") {
        auto js = embeddedFile(kBridgePath);
        if (!js) return notFound(w);
        w.setHeader("Content-Type", "text/javascript; charset=utf-8");
        w.setHeader("Content-Length", std::to_string(js->size()));
        w.writeHeader(200);
        w.write(*js);
        return;
    }

    previewFolders f = folders();
    std::string dir, inner;
    bool bridge = false;
    if (hasPrefix(path, "/@film/")) {
        dir = f.film;
        inner = path.substr(7);
        bridge = inner == "index.html";
    } else if (hasPrefix(path, "/@capa/")) {
        std::string rest = path.substr(7);
        auto slash = rest.find('/');
        std::string name = slash == std::string::npos ? rest : rest.substr(0, slash);
        inner = slash == std::string::npos ? "" : rest.substr(slash + 1);
        if (name.empty() || hasPrefix(name, ".") || f.layers.empty()) return notFound(w);
        dir = pathJoin(f.layers, name);
        bridge = inner == "index.html";
    } else if (hasPrefix(path, "/core/") || hasPrefix(path, "/node_modules/") || hasPrefix(path, "/styles/")) {
        dir = f.library;
        inner = path.substr(1);
    } else {
        return notFound(w);
    }
    if (dir.empty()) return notFound(w);
    auto rel = safeJoin(inner);
    if (!rel) return httpError(w, "fuera de la carpeta", 403);
    // Reached without following a link: a link planted in a folder leads
    // nowhere outside it.
    auto file = OpenFile::openBeneath(pathDir(dir), pathBase(dir) + "/" + *rel);
    if (!file) return notFound(w);
    auto body = file->readAll(dir + "/" + *rel);
    if (!body) return notFound(w);
    std::string out = bridge ? withBridge(*body) : std::move(*body);
    w.setHeader("Content-Type", previewType(*rel));
    w.setHeader("Content-Length", std::to_string(out.size()));
    w.writeHeader(200);
    w.write(out);
}

Films::Films(Core& core) : core_(core) {}

Films::~Films() {
    if (http_) http_->shutdown(1);
}

Result<previewServer*> Films::preview() {
    {
        std::lock_guard<std::mutex> lock(renderMu_);
        if (!srv_) {
            auto srv = std::make_unique<previewServer>();
            previewServer* raw = srv.get();
            auto http = std::make_unique<HttpServer>([raw](Response& w, Request& r) { raw->ServeHTTP(w, r); });
            srv->port = TRY(http->bind("127.0.0.1", 0));
            http->start([](const Error& e) { logError("servidor de vistas previas: %s", e.text()); });
            srv_ = std::move(srv);
            http_ = std::move(http);
        }
    }
    previewFolders f = srv_->folders();
    if (f.library.empty()) f.library = trimSpace(core_.Store->Config().ExplainerLib);
    f.layers = pathJoin(core_.WS.Folder("claude"), "capas");
    srv_->setFolders(f);
    return srv_.get();
}

Result<std::string> Films::LayerURL(std::string_view name, int64_t w, int64_t h) {
    if (name.empty() || contains(name, "/") || contains(name, "\\") || hasPrefix(name, "."))
        return fail("capa inválida");
    previewServer* srv = TRY(preview());
    return Sprintf("http://127.0.0.1:%d/@capa/%s/index.html?w=%d&h=%d", srv->port, pathEscape(name), w, h);
}

}  // namespace studio
