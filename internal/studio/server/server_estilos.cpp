#include "server/server_estilos.h"

#include <cstring>

#include "base/strings.h"
#include "server/helpers.h"
#include "server/server.h"
#include "styles/estilos.h"

namespace studio {

void rutasEstilos(Server& s) {
    if (!s.svc().estilos) return;
    s.route("GET /estilos/{rest...}", Access::Open, estiloArchivo);
    s.route("GET /api/estilos/{slug}", Access::Token, estiloVer);
}

void estiloArchivo(Server& s, Response& w, Request& r) {
    std::string rest = r.pathValue("rest");
    auto data = s.svc().estilos->Archivo(rest);
    if (!data) {
        notFound(w);
        return;
    }
    std::string type = hasSuffix(toLowerASCII(rest), ".md") ? "text/plain; charset=utf-8" : serveFileType(rest);
    w.setHeader("Content-Type", type.empty() ? "application/octet-stream" : type);
    w.setHeader("Cache-Control", "no-store");
    auto bytes = std::make_shared<std::string>(std::move(*data));
    ContentSource src;
    src.size = int64_t(bytes->size());
    src.read = [bytes](int64_t off, char* buf, int64_t n) -> int64_t {
        if (off >= int64_t(bytes->size())) return 0;
        int64_t k = std::min<int64_t>(n, int64_t(bytes->size()) - off);
        std::memcpy(buf, bytes->data() + off, size_t(k));
        return k;
    };
    serveContent(w, r, rest, Time(), std::move(src));
}

void estiloVer(Server& s, Response& w, Request& r) {
    Estilos& est = *s.svc().estilos;
    std::string slug = r.pathValue("slug");
    auto info = est.Info(slug);
    if (!info) {
        writeErr(w, 404, info.error());
        return;
    }
    auto fs = est.fsDe(slug);
    if (!fs) {
        writeErr(w, 404, fs.error());
        return;
    }
    auto estilo = leerEstiloJSON(*fs);
    if (!estilo) {
        writeErr(w, 400, estilo.error());
        return;
    }
    Json archivos = Json::array();
    for (const auto& e : fs->recorrer()) {
        size_t slash = e.path.rfind('/');
        std::string_view name = std::string_view(e.path).substr(slash == std::string::npos ? 0 : slash + 1);
        if (!e.carpeta && !hasPrefix(name, ".")) archivos.push_back(e.path);
    }
    Json j = Json::object();
    j["archivos"] = std::move(archivos);
    j["estilo"] = sortedKeys(*estilo);
    j["info"] = toJson(*info);
    writeJSONText(w, 200, encodeJson(j));
}

}  // namespace studio
