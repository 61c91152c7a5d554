#pragma once
// The film preview server: a second loopback HTTP server of the desktop
// program, without the access token, from which the window's frames load
// film pages and animated layer pages with everything they load by relative
// addresses. It serves
//   /@film/<id>/...                   each film a view asked for (PreviewURL of
//                                     Films), so two open views keep their own,
//   /@capa/<name>/...                 the folders of animated layers,
//   /core/, /node_modules/, /styles/  the library film pages load (film/motor.h),
//   /__brenk/bridge.js                the bridge put into every index.html it
//                                     serves (web/film/bridge.js), through
//                                     which the window drives the page.
// It listens on 127.0.0.1 at a port the system picks, from the first
// address asked of it until the process ends; every answer says "no-store".
// Only the window may frame its pages and talk to their bridge: the answers
// name the window's origins as the only frame ancestors, and the bridge posts
// to those origins alone and obeys only messages from them.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"

namespace studio {

// The folders a preview server answers from: every film a view asked for
// (film id to folder), the library of the film asked for last, the layers.
struct previewFolders {
    std::map<std::string, std::string, std::less<>> films;
    std::string library, layers;
};

class previewServer {
public:
    void ServeHTTP(Response& w, Request& r);

    previewFolders folders() const;
    void setFolders(const previewFolders& f);
    // The origins of the window that frames the pages ("http://127.0.0.1:P",
    // "http://localhost:P"); none: no one may frame them.
    std::vector<std::string> origins() const;
    void setOrigins(std::vector<std::string> o);
    int port = 0;

private:
    mutable std::mutex mu_;
    previewFolders folders_;
    std::vector<std::string> origins_;
};

// The script tag put into the pages.
inline constexpr std::string_view kBridgeTag = "<script src=\"/__brenk/bridge.js\"></script>";

// The page with the bridge's tag right after its <head> (in any case), or
// at its start without one.
std::string withBridge(std::string_view page);
// The origins the window is reached at, by the main server's host check:
// 127.0.0.1 and localhost with its port.
std::vector<std::string> windowOrigins(int port);

}  // namespace studio
