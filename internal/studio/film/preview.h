#pragma once
// The film preview server: a second loopback HTTP server of the desktop
// program, without the access token, from which the window's frames load
// film pages and animated layer pages with everything they load by relative
// addresses. It serves
//   /@film/...                        the film picked last,
//   /@capa/<name>/...                 the folders of animated layers,
//   /core/, /node_modules/, /styles/  the library film pages load,
//   /__brenk/bridge.js                the bridge put into every index.html it
//                                     serves (web/film/bridge.js), through
//                                     which the window drives the page.
// It listens on 127.0.0.1 at a port the system picks, from the first
// address asked of it until the process ends; every answer says "no-store".
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "server/http.h"

namespace studio {

class Core;

// The folders a preview server answers from.
struct previewFolders {
    std::string film, library, layers;
};

class previewServer {
public:
    void ServeHTTP(Response& w, Request& r);

    previewFolders folders() const;
    void setFolders(const previewFolders& f);
    int port = 0;

private:
    mutable std::mutex mu_;
    previewFolders folders_;
};

// The script tag put into the pages.
inline constexpr std::string_view kBridgeTag = "<script src=\"/__brenk/bridge.js\"></script>";

// The page with the bridge's tag right after its <head> (in any case), or
// at its start without one.
std::string withBridge(std::string_view page);
// The content type the preview server gives a file name.
std::string previewType(std::string_view name);

// The film service's preview part: the server, started on first use.
class Films {
public:
    explicit Films(Core& core);
    ~Films();
    Films(const Films&) = delete;
    Films& operator=(const Films&) = delete;

    // The server, started when it does not run yet, its layers folder set.
    Result<previewServer*> preview();
    // The address of an animated layer's page drawn at w × h.
    Result<std::string> LayerURL(std::string_view name, int64_t w, int64_t h);

private:
    Core& core_;
    std::mutex renderMu_;
    std::unique_ptr<previewServer> srv_;
    std::unique_ptr<HttpServer> http_;
};

}  // namespace studio
