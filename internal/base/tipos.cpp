/*
 * Maps a file name to the content type it is served with. previewType takes the extension, lowers
 * it and looks it up in the table held by pageTypes, so a new type needs only a new row there.
 */
#include "base/tipos.h"

#include "base/filepath.h"
#include "base/strings.h"

namespace studio {

const std::map<std::string, std::string, std::less<>>& pageTypes() {
    // Built on the first call and never changed after, so the returned reference stays good and
    // threads may read it together. Keys must be lower case with their dot, or previewType cannot
    // match them.
    static const std::map<std::string, std::string, std::less<>> t = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".cjs", "text/javascript; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".hdr", "application/octet-stream"},
        {".bin", "application/octet-stream"},
        {".gltf", "model/gltf+json"},
        {".glb", "model/gltf-binary"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
        {".m4a", "audio/mp4"},
        {".mp4", "video/mp4"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    };
    return t;
}

std::string previewType(std::string_view name) {
    // "Scene.GLB" gives ".glb", hence "model/gltf-binary".
    auto it = pageTypes().find(toLowerASCII(pathExt(name)));
    return it == pageTypes().end() ? "application/octet-stream" : it->second;
}

}  // namespace studio
