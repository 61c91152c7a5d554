#include "server/server_estilos.h"

#include <cstring>

#include "base/strings.h"
#include "project/componentes.h"
#include "server/helpers.h"
#include "server/server.h"
#include "server/state.h"
#include "styles/estilos.h"

namespace studio {

namespace {

// Raw bodies are read up to their limit and one byte more, so that the
// operation sees (and refuses) one that is too long without holding more.
constexpr int64_t kFuenteMax = 8388608;
constexpr int64_t kPaqueteMax = 41943040;
constexpr int64_t kLaminaMax = 12582912;

struct duplicarBody {
    std::string slug, nombre;
    static constexpr auto jsonFields() {
        return std::tuple{field("slug", &duplicarBody::slug), field("nombre", &duplicarBody::nombre)};
    }
};

// A summary, or the operation's error with status 400.
void writeInfo(Response& w, const Result<EstiloInfo>& in) {
    if (!in) {
        writeErr(w, 400, in.error());
        return;
    }
    writeJSON(w, 200, *in);
}

void writeOk(Response& w, const Result<void>& done) {
    if (!done) {
        writeErr(w, 400, done.error());
        return;
    }
    writeJSON(w, 200, Json{{"ok", true}});
}

}  // namespace

void rutasEstilos(Server& s) {
    if (!s.svc().estilos) return;
    s.route("GET /estilos/{rest...}", Access::Open, estiloArchivo);
    s.route("GET /api/estilos", Access::Token, estilosLista);
    s.route("GET /api/estilos/{slug}", Access::Token, estiloVer);
    s.route("POST /api/estilos/duplicar", Access::Token, estiloDuplicar);
    s.route("PUT /api/estilos/{slug}", Access::Token, estiloGuardar);
    s.route("DELETE /api/estilos/{slug}", Access::Token, estiloBorrar);
    s.route("POST /api/estilos/{slug}/fuente", Access::Token, kFuenteMax + 1, estiloFuente);
    s.route("GET /api/estilos/{slug}/exportar", Access::Token, estiloExportar);
    s.route("POST /api/estilos/importar", Access::Token, kPaqueteMax + 1, estiloImportar);
    s.route("PUT /api/estilos/{slug}/lamina", Access::Token, kLaminaMax + 1, estiloLamina);
    s.route("POST /api/estilos/{slug}/lamina", Access::Token, kLaminaMax + 1, estiloLamina);
}

Json snapshotLaminaJobs(Snapshot& snap) {
    Estilos* est = snap.server.svc().estilos;
    return est ? Json(est->LaminasPendientes()) : Json::array();
}

void estilosLista(Server& s, Response& w, Request&) {
    Estilos& est = *s.svc().estilos;
    Json j = Json::object();
    j["adornos"] = Json(std::vector<std::string>(adornosEstilo.begin(), adornosEstilo.end()));
    j["componentes"] = toJson(defsComponentes());
    j["entradas"] = Json(std::vector<std::string>(entradasEstilo.begin(), entradasEstilo.end()));
    j["estilos"] = toJson(est.List());
    j["pendientes"] = Json(est.LaminasPendientes());
    j["salidas"] = Json(std::vector<std::string>(salidasEstilo.begin(), salidasEstilo.end()));
    writeJSONText(w, 200, encodeJson(j));
}

void estiloDuplicar(Server& s, Response& w, Request& r) {
    duplicarBody body;
    if (auto read = readBody(r, body); !read) {
        writeErr(w, 400, read.error());
        return;
    }
    writeInfo(w, s.svc().estilos->Duplicar(body.slug, body.nombre));
}

void estiloGuardar(Server& s, Response& w, Request& r) {
    auto body = readBodyJson(r);
    if (!body) {
        writeErr(w, 400, body.error());
        return;
    }
    Json estilo = nullptr;
    if (body->is_object()) {
        if (auto it = body->find("estilo"); it != body->end()) estilo = *it;
    }
    writeInfo(w, s.svc().estilos->Guardar(r.pathValue("slug"), estilo));
}

void estiloBorrar(Server& s, Response& w, Request& r) {
    writeOk(w, s.svc().estilos->Borrar(r.pathValue("slug")));
}

void estiloFuente(Server& s, Response& w, Request& r) {
    auto bytes = r.readUpTo(r.bodyLimit());
    if (!bytes) {
        writeErr(w, 400, bytes.error());
        return;
    }
    auto rel = s.svc().estilos->SubirFuente(r.pathValue("slug"), r.query("nombre"), *bytes);
    if (!rel) {
        writeErr(w, 400, rel.error());
        return;
    }
    writeJSON(w, 200, Json{{"archivo", *rel}});
}

void estiloExportar(Server& s, Response& w, Request& r) {
    std::string slug = r.pathValue("slug");
    auto zip = s.svc().estilos->Exportar(slug);
    if (!zip) {
        writeErr(w, 400, zip.error());
        return;
    }
    w.setHeader("Content-Type", "application/zip");
    w.setHeader("Content-Disposition", "attachment; filename=\"" + slug + ".brenkestilo\"");
    w.setHeader("Cache-Control", "no-store");
    w.writeHeader(200);
    w.write(*zip);
}

void estiloImportar(Server& s, Response& w, Request& r) {
    auto bytes = r.readUpTo(r.bodyLimit());
    if (!bytes) {
        writeErr(w, 400, bytes.error());
        return;
    }
    writeInfo(w, s.svc().estilos->Importar(*bytes));
}

void estiloLamina(Server& s, Response& w, Request& r) {
    auto bytes = r.readUpTo(r.bodyLimit());
    if (!bytes) {
        writeErr(w, 400, bytes.error());
        return;
    }
    writeOk(w, s.svc().estilos->GuardarLamina(r.pathValue("slug"), *bytes, r.query("error")));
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
