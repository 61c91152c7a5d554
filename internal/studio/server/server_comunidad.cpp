#include "server/server_comunidad.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include "account/comunidad.h"
#include "account/cuenta.h"
#include "base/httpclient.h"
#include "base/strings.h"
#include "core/core.h"
#include "http/helpers.h"
#include "http/http.h"
#include "platform/desktop.h"
#include "server/multipart.h"
#include "server/server.h"

namespace studio {

namespace {

// The most of a body the pass-through forwards: the window sends small JSON documents.
constexpr int64_t kMaxCuerpoPaso = 65536;
constexpr std::string_view kCuerpoPasoGrande =
    "el envío a la comunidad supera 64 KiB: acorta el texto y vuelve a enviarlo";
// The service's headers a pass-through answer keeps.
constexpr std::string_view kCabecerasPaso[] = {"Content-Type", "Content-Length", "Content-Range", "Accept-Ranges"};

struct pedidoAbrir {
    std::string que, enlace, cuando;
    static constexpr auto jsonFields() {
        return std::tuple{field("que", &pedidoAbrir::que), field("enlace", &pedidoAbrir::enlace),
                          field("cuando", &pedidoAbrir::cuando)};
    }
};

struct pedidoRed {
    std::string red, valor;
    static constexpr auto jsonFields() {
        return std::tuple{field("red", &pedidoRed::red), field("valor", &pedidoRed::valor)};
    }
};

struct pedidoReferencia {
    double momento = 0;
    std::string imagen;
    static constexpr auto jsonFields() {
        return std::tuple{field("momento", &pedidoReferencia::momento), field("imagen", &pedidoReferencia::imagen)};
    }
};

struct respuestaId {
    std::string id;
    static constexpr auto jsonFields() { return std::tuple{field("id", &respuestaId::id)}; }
};

struct respuestaPath {
    std::string path;
    static constexpr auto jsonFields() { return std::tuple{field("path", &respuestaPath::path)}; }
};

struct respuestaOk {
    bool ok = true;
    static constexpr auto jsonFields() { return std::tuple{field("ok", &respuestaOk::ok)}; }
};

Cuenta& cuenta(Server& s) {
    return *s.svc().cuenta;
}

void noExiste(Response& w) {
    writeErr(w, 404, Error("no existe"));
}

void malFormado(Response& w) {
    writeErr(w, 400, Error("pedido mal formado"));
}

// The pass-through's and the messages' answer to a failed call.
void errorDePaso(Response& w, const Error& e) {
    writeErr(w, e.is(kPrimeroEntra) ? 403 : 502, e);
}

// The path below the community root: every segment escaped again, as the
// window's path arrives decoded ("/" for the root itself becomes "").
std::string rutaDePaso(std::string_view resto) {
    std::string ruta;
    for (const auto& seg : split(resto, "/")) {
        if (seg.empty()) continue;
        ruta += "/" + pathEscape(seg);
    }
    return ruta;
}

// The window's query without the access token, keys sorted.
std::string consultaDePaso(const Request& r) {
    std::vector<std::pair<std::string, std::string>> valores;
    for (const auto& [k, v] : r.queryValues()) {
        if (k != "k") valores.emplace_back(k, v);
    }
    return encodeQuery(valores);
}

// Streams an open answer of the service to the window; the answer is closed
// when the window's request ends, which ends the service's transfer.
void pasarRespuesta(Response& w, std::unique_ptr<RespuestaAbierta> a) {
    for (auto nombre : kCabecerasPaso) {
        if (auto v = a->cabecera(nombre); !v.empty()) w.setHeader(nombre, v);
    }
    w.setHeader("Cache-Control", "no-store");
    w.setHeader("X-Content-Type-Options", "nosniff");
    // The answer stands on the window's own origin: an HTML or SVG item
    // opened as a page must not run with the window's rights.
    w.setHeader("Content-Security-Policy", "sandbox");
    w.writeHeader(a->estado());
    std::shared_ptr<RespuestaAbierta> abierta = std::move(a);
    std::string largo = abierta->cabecera("Content-Length");
    int64_t n = -1;
    if (!largo.empty() && largo.find_first_not_of("0123456789") == std::string::npos && largo.size() < 19)
        n = std::stoll(largo);
    if (n == 0) return;
    auto bombear = [abierta](int64_t max, const std::function<bool(const char*, size_t)>& out) -> int64_t {
        char buf[256 << 10];
        auto got = abierta->leer(buf, size_t(std::min<int64_t>(max, sizeof buf)));
        if (!got || *got == 0) return -1;
        return out(buf, *got) ? int64_t(*got) : -1;
    };
    if (n > 0) {
        w.stream(n, [bombear](int64_t, int64_t length, const std::function<bool(const char*, size_t)>& out) {
            return bombear(length, out) > 0;
        });
        return;
    }
    w.streamUnsized([abierta, bombear](const std::function<bool(const char*, size_t)>& out) {
        for (;;) {
            char buf[256 << 10];
            auto got = abierta->leer(buf, sizeof buf);
            if (!got) return false;
            if (*got == 0) return true;
            if (!out(buf, *got)) return false;
        }
    });
}

// An operation's failure with the status of estadoDeComunidad.
void errorDeComunidad(Response& w, const Error& e) {
    writeErr(w, estadoDeComunidad(e), e);
}

// The request's raw body as the operations read it, under the route's limit.
LectorBytes lectorDe(BodyReader& br) {
    return [&br](char* buf, size_t n) { return br.read(buf, n); };
}

}  // namespace

void comunidadPaso(Server& s, Response& w, Request& r) {
    std::string ruta = rutaDePaso(r.pathValue("resto"));
    const std::string& metodo = r.method();
    if ((metodo == "PUT" && ruta != "/filtro") || ruta.ends_with("/referencia")) return noExiste(w);
    std::string q = consultaDePaso(r);
    std::optional<std::string> cuerpo;
    std::string tipo;
    if (metodo == "POST" || metodo == "PUT") {
        // One byte past the limit tells a body that does not fit from one
        // that fills it: a cut document would reach the service as broken JSON.
        auto leido = r.readUpTo(kMaxCuerpoPaso + 1);
        if (!leido) return writeErr(w, 400, leido.error());
        if (int64_t(leido->size()) > kMaxCuerpoPaso)
            return writeErr(w, 413, Error(std::string(kCuerpoPasoGrande)));
        cuerpo = std::move(*leido);
        tipo = "application/json";
    }
    // The answer streams after the handler returns, when the request's own
    // context has ended: the transfer has one of its own, which the server's
    // shutdown ends while the handler waits, and closing the answer (the
    // window's request gone) ends after.
    auto [paso, cancelar] = withCancel(Context::background());
    uint64_t atado = r.context().onDone(cancelar);
    auto a = cuenta(s).pedirConSesion(paso, metodo, std::string(kRaizComunidad) + ruta + (q.empty() ? "" : "?" + q),
                                      cuerpo, tipo, r.header("Range"));
    r.context().removeOnDone(atado);
    if (!a) return errorDePaso(w, a.error());
    pasarRespuesta(w, std::move(*a));
}

void mensajes(Server& s, Response& w, Request& r) {
    bool leer = r.method() == "GET";
    auto a = cuenta(s).pedirConSesion(r.context(), leer ? "GET" : "POST",
                                      leer ? "/api/app/mensajes" : "/api/app/mensajes/leidos");
    if (!a) return errorDePaso(w, a.error());
    auto cuerpo = (*a)->leerHasta(kMaxJSONComunidad);
    int estado = (*a)->estado();
    (*a)->cerrar();
    if (!cuerpo) return writeErr(w, 502, cuerpo.error());
    w.setHeader("Content-Type", "application/json; charset=utf-8");
    w.setHeader("Cache-Control", "no-store");
    w.writeHeader(estado);
    w.write(*cuerpo);
}

void mensajesAbrir(Server&, Response& w, Request& r) {
    pedidoAbrir p;
    if (!readBody(r, p)) return malFormado(w);
    auto enlace = p.que == "calendario" ? enlaceCalendario(p.cuando, p.enlace) : enlaceDeRed("web", p.enlace);
    if (!enlace) return writeErr(w, 400, enlace.error());
    if (auto abierto = shellOpen(*enlace); !abierto) return writeErr(w, 400, abierto.error());
    writeJSON(w, 200, respuestaOk{});
}

void comunidadRed(Server&, Response& w, Request& r) {
    pedidoRed p;
    if (!readBody(r, p)) return malFormado(w);
    auto enlace = enlaceDeRed(p.red, p.valor);
    if (!enlace) return writeErr(w, 400, enlace.error());
    if (auto abierto = shellOpen(*enlace); !abierto) return writeErr(w, 400, abierto.error());
    writeJSON(w, 200, respuestaOk{});
}

void comunidadCompartir(Server& s, Response& w, Request& r) {
    CompartirPedido p;
    if (!readBody(r, p)) return malFormado(w);
    auto id = s.svc().comunidad.compartir(r.context(), p);
    if (!id) return errorDeComunidad(w, id.error());
    writeJSON(w, 200, respuestaId{*id});
}

void comunidadAdjuntar(Server& s, Response& w, Request& r) {
    BodyReader br(r, r.bodyLimit());
    auto hecho = s.svc().comunidad.adjuntar(r.context(), r.query("tipo"), r.query("id"), r.query("nombre"), lectorDe(br));
    if (!hecho) return errorDeComunidad(w, hecho.error());
    writeJSONText(w, 200, encodeJson(*hecho));
}

void comunidadFoto(Server& s, Response& w, Request& r) {
    BodyReader br(r, r.bodyLimit());
    auto hecho = s.svc().comunidad.cambiarFoto(r.context(), r.query("nombre"), lectorDe(br));
    if (!hecho) return errorDeComunidad(w, hecho.error());
    writeJSON(w, 200, respuestaOk{});
}

void comunidadReferencia(Server& s, Response& w, Request& r) {
    std::string id = r.pathValue("id");
    if (!segmentoDeId(id)) return noExiste(w);
    pedidoReferencia p;
    if (!readBody(r, p)) return malFormado(w);
    auto path = s.svc().comunidad.tomarReferencia(r.context(), id, p.imagen, p.momento);
    if (!path) return errorDeComunidad(w, path.error());
    writeJSON(w, 200, respuestaPath{*path});
}

void rutasComunidad(Server& s) {
    s.route("GET /api/comunidad", Access::Token, comunidadPaso);
    s.route("POST /api/comunidad", Access::Token, comunidadPaso);
    s.route("PUT /api/comunidad", Access::Token, comunidadPaso);
    s.route("DELETE /api/comunidad", Access::Token, comunidadPaso);
    s.route("GET /api/comunidad/{resto...}", Access::Token, comunidadPaso);
    s.route("POST /api/comunidad/{resto...}", Access::Token, comunidadPaso);
    s.route("PUT /api/comunidad/{resto...}", Access::Token, comunidadPaso);
    s.route("DELETE /api/comunidad/{resto...}", Access::Token, comunidadPaso);
    s.route("GET /api/mensajes", Access::Token, mensajes);
    s.route("POST /api/mensajes", Access::Token, mensajes);
    s.route("POST /api/mensajes/abrir", Access::Token, mensajesAbrir);
    s.route("POST /api/comunidad/red", Access::Token, comunidadRed);
    const ComunidadOps& ops = s.svc().comunidad;
    if (ops.compartir) s.route("POST /api/comunidad/compartir", Access::Token, comunidadCompartir);
    if (ops.adjuntar) s.route("POST /api/comunidad/adjuntar", Access::Token, kLimiteAdjunto, comunidadAdjuntar);
    if (ops.cambiarFoto) s.route("POST /api/comunidad/foto", Access::Token, kLimiteFoto, comunidadFoto);
    if (ops.tomarReferencia)
        s.route("POST /api/comunidad/resultados/{id}/referencia", Access::Token, comunidadReferencia);
}

}  // namespace studio
