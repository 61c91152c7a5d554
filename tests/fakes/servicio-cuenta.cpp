// A stand-in for the maker's online account service, for the tests: an HTTP
// server on 127.0.0.1 at a free port, written on its first output line.
//
//   servicio-cuenta [--registro FILE]
//
// It speaks what the studio relies on: "/entrar" sends the browser back to
// http://127.0.0.1:<puerto>/cuenta/volver with a one-time code and the state;
// "/api/app/canjear" checks the verifier against the challenge it saw and
// gives a token and the profile; the calls below "/api/app" want that token
// as a bearer (401 otherwise); profiles and classes live in memory; "/listo"
// is the page after a sign-in. Every request is one JSON line in the log
// (FILE, or standard output after the port): metodo, ruta, consulta,
// autorizacion, cuerpo.
//
// A test chooses refusals: POST /_prueba/rechazar {"ruta": "/api/app/perfil",
// "estado": 403, "cuerpo": "{\"error\":\"x\"}"} answers every later request to
// that path so (estado 0 ends it). Requests below /_prueba are not logged.
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/json.h"

using namespace studio;

namespace {

struct Redes {
    std::string instagram, tiktok, youtube, web;
    static constexpr auto jsonFields() {
        return std::tuple{field("instagram", &Redes::instagram), field("tiktok", &Redes::tiktok),
                          field("youtube", &Redes::youtube), field("web", &Redes::web)};
    }
};

struct Perfil {
    std::string correo, nombre;
    Redes redes;
    static constexpr auto jsonFields() {
        return std::tuple{field("correo", &Perfil::correo), field("nombre", &Perfil::nombre),
                          field("redes", &Perfil::redes)};
    }
};

struct Clase {
    std::string id, cuando;
    int64_t cupos = 0, libres = 0;
    bool mia = false;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Clase::id), field("cuando", &Clase::cuando), field("cupos", &Clase::cupos),
                          field("libres", &Clase::libres), field("mia", &Clase::mia)};
    }
};

struct Canje {
    std::string codigo, verificador;
    static constexpr auto jsonFields() {
        return std::tuple{field("codigo", &Canje::codigo), field("verificador", &Canje::verificador)};
    }
};

struct Rechazo {
    std::string ruta;
    int64_t estado = 0;
    std::string cuerpo;
    static constexpr auto jsonFields() {
        return std::tuple{field("ruta", &Rechazo::ruta), field("estado", &Rechazo::estado),
                          field("cuerpo", &Rechazo::cuerpo)};
    }
};

struct Linea {
    std::string metodo, ruta, consulta, autorizacion, cuerpo;
    static constexpr auto jsonFields() {
        return std::tuple{field("metodo", &Linea::metodo), field("ruta", &Linea::ruta),
                          field("consulta", &Linea::consulta), field("autorizacion", &Linea::autorizacion),
                          field("cuerpo", &Linea::cuerpo)};
    }
};

// A class as held here: who has a seat (by e-mail), besides the others.
struct ClaseFalsa {
    std::string id, cuando;
    int64_t cupos, otros;
    std::set<std::string> asistentes;
};

std::mutex mu;
std::map<std::string, std::string> retos;      // code → challenge
std::map<std::string, Perfil> sesiones;        // token → the account's profile
std::map<std::string, Perfil> perfiles;        // e-mail → profile, across sign-ins
std::map<std::string, Rechazo> rechazos;       // path → the refusal chosen by the test
std::vector<ClaseFalsa> clases{
    {"c1", "2027-01-14T18:00:00-05:00", 20, 17, {}},
    {"c2", "2027-01-21T18:00:00-05:00", 20, 0, {}},
};
std::string registro;

void json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void error(httplib::Response& res, int status, const std::string& texto) {
    json(res, status, "{\"error\":" + jsonQuote(texto) + "}");
}

std::string clasesDe(const std::string& correo) {
    std::vector<Clase> out;
    for (const auto& c : clases) {
        int64_t ocupados = c.otros + int64_t(c.asistentes.size());
        out.push_back({c.id, c.cuando, c.cupos, c.cupos - ocupados, c.asistentes.count(correo) > 0});
    }
    return "{\"clases\":" + encodeValue(out).value() + "}";
}

// The profile of the bearer, or nothing after a 401.
const Perfil* portador(const httplib::Request& req, httplib::Response& res) {
    std::string a = req.get_header_value("Authorization");
    auto it = a.starts_with("Bearer ") ? sesiones.find(a.substr(7)) : sesiones.end();
    if (it == sesiones.end()) {
        error(res, 401, "sesión no válida");
        return nullptr;
    }
    return &it->second;
}

// The handler behind a refusal the test chose for its path.
httplib::Server::Handler conRechazos(httplib::Server::Handler h) {
    return [h](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lk(mu);
        auto it = rechazos.find(req.path);
        if (it != rechazos.end()) {
            res.status = int(it->second.estado);
            res.set_content(it->second.cuerpo, "application/json");
            return;
        }
        lk.unlock();
        h(req, res);
    };
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i++) {
        if (std::string(argv[i]) == "--registro") registro = argv[i + 1];
    }
    httplib::Server srv;

    srv.Get("/entrar", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::string estado = req.get_param_value("estado"), puerto = req.get_param_value("puerto");
        std::string reto = req.get_param_value("reto");
        if (req.get_param_value("app") != "1" || estado.empty() || reto.size() != 43 || puerto.empty() ||
            puerto.find_first_not_of("0123456789") != std::string::npos) {
            res.status = 400;
            res.set_content("<p>Falta algo en la dirección de entrada.</p>", "text/html; charset=utf-8");
            return;
        }
        std::string codigo = randHex(16);
        {
            std::lock_guard lk(mu);
            retos[codigo] = reto;
        }
        res.status = 302;
        res.set_header("Location", "http://127.0.0.1:" + puerto + "/cuenta/volver?codigo=" + codigo +
                                       "&estado=" + httplib::detail::encode_query_param(estado));
    }));
    srv.Get("/listo", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>Listo</title><h1>Listo</h1><p>Ya entraste. Vuelve a Tolvane.</p>",
                        "text/html; charset=utf-8");
    });
    srv.Post("/api/app/canjear", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Authorization")) return error(res, 400, "el canje no lleva token");
        Canje c;
        if (!decodeJsonInto(req.body, c)) return error(res, 400, "cuerpo ilegible");
        std::lock_guard lk(mu);
        auto it = retos.find(c.codigo);
        if (it == retos.end()) return error(res, 400, "código desconocido");
        std::string reto = it->second;
        retos.erase(it);  // a code is spent by its first use
        if (base64URLEncode(sha256Sum(c.verificador)) != reto) return error(res, 400, "el verificador no corresponde");
        std::string correo = "ana@ejemplo.org";
        if (!perfiles.count(correo)) perfiles[correo] = Perfil{correo, "Ana Ríos", {}};
        std::string token = randHex(24);
        sesiones[token] = perfiles[correo];
        json(res, 200, "{\"token\":" + jsonQuote(token) + ",\"perfil\":" + encodeValue(perfiles[correo]).value() + "}");
    }));
    srv.Post("/api/app/salir", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        if (!portador(req, res)) return;
        sesiones.erase(req.get_header_value("Authorization").substr(7));
        json(res, 200, "{}");
    }));
    srv.Put("/api/app/perfil", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        const Perfil* p = portador(req, res);
        if (!p) return;
        Perfil nuevo = *p;
        if (!decodeJsonInto(req.body, nuevo)) return error(res, 400, "cuerpo ilegible");
        nuevo.correo = p->correo;
        perfiles[nuevo.correo] = nuevo;
        for (auto& [t, s] : sesiones) {
            if (s.correo == nuevo.correo) s = nuevo;
        }
        json(res, 200, "{\"perfil\":" + encodeValue(nuevo).value() + "}");
    }));
    srv.Get("/api/app/clases", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        if (const Perfil* p = portador(req, res)) json(res, 200, clasesDe(p->correo));
    }));
    srv.Post(R"(/api/app/clases/([^/]+)/reservar)", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        const Perfil* p = portador(req, res);
        if (!p) return;
        std::string id = req.matches[1];
        auto it = std::find_if(clases.begin(), clases.end(), [&](const ClaseFalsa& c) { return c.id == id; });
        if (it == clases.end()) return error(res, 404, "esa clase no existe");
        if (!it->asistentes.count(p->correo)) {
            if (it->otros + int64_t(it->asistentes.size()) >= it->cupos) return error(res, 409, "esa clase ya no tiene cupos");
            // One seat per account: booking another date moves it.
            for (auto& c : clases) c.asistentes.erase(p->correo);
            it->asistentes.insert(p->correo);
        }
        json(res, 200, clasesDe(p->correo));
    }));
    srv.Post("/_prueba/rechazar", [](const httplib::Request& req, httplib::Response& res) {
        Rechazo r;
        if (!decodeJsonInto(req.body, r)) return error(res, 400, "cuerpo ilegible");
        std::lock_guard lk(mu);
        if (r.estado == 0) rechazos.erase(r.ruta);
        else rechazos[r.ruta] = r;
        json(res, 200, "{}");
    });

    srv.set_logger([](const httplib::Request& req, const httplib::Response&) {
        if (req.path.starts_with("/_prueba/")) return;
        size_t q = req.target.find('?');
        Linea l{req.method, req.path, q == std::string::npos ? "" : req.target.substr(q + 1),
                req.get_header_value("Authorization"), req.body};
        std::string linea = encodeValue(l).value() + "\n";
        if (registro.empty()) {
            std::fwrite(linea.data(), 1, linea.size(), stdout);
            std::fflush(stdout);
        } else {
            (void)appendFile(registro, linea);
        }
    });

    int port = srv.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "servicio-cuenta: no pude escuchar en 127.0.0.1\n");
        return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    srv.listen_after_bind();
    return 0;
}
