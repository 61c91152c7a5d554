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
// The community lives below "/api/app/comunidad" in memory: results with
// their record, cover and video (media answered with byte ranges), likes,
// views, comments, reports, figures and DELETE; profiles and photos; threads
// with answers, votes, a solution and attachments; the person's content
// filter; and "/api/app/mensajes" with its unread count. Uploads are kept and
// media bodies are logged by size and type only.
//
// A test seeds results: POST /_prueba/sembrar {"titulo": "...", "video":
// FILE, "portada": FILE, "id": optional} answers {"id"}; GET /_prueba/subido?ruta=PATH gives
// the bytes last uploaded to PATH.
//
// The version feed is GET /version.json, whose document a test sets with
// POST /_prueba/versiones (the body as it is); reports go to POST
// /api/app/feedback, which answers {"ok":true} to a signed-in caller.
//
// A test chooses refusals: POST /_prueba/rechazar {"ruta": "/api/app/perfil",
// "estado": 403, "cuerpo": "{\"error\":\"x\"}"} answers every later request to
// that path so (estado 0 ends it). Requests below /_prueba are not logged.
#include <httplib.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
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

// Runs a small HTTP server whose handlers, set up as lambdas in main, share maps and vectors held
// in memory under one mutex, mu. Handlers wrapped by conRechazos first log the request and look
// for a chosen refusal, then run with mu released, so each takes the lock itself; helpers such as
// portador, clasesDe and comunidad expect it held. A sign-in passes through that state in order:
// /entrar stores a challenge under a fresh code, canjear spends the code and opens a session, and
// later calls find their profile by its token. Structs with jsonFields are the JSON forms of
// bodies and answers, while community records stay as loose Json.
struct Redes {
    std::string instagram, tiktok, youtube, web;
    static constexpr auto jsonFields() {
        return std::tuple{field("instagram", &Redes::instagram), field("tiktok", &Redes::tiktok),
                          field("youtube", &Redes::youtube), field("web", &Redes::web)};
    }
};

// correo is the identity of the account: it keys perfiles and fotos and marks a seat in
// ClaseFalsa::asistentes. A profile edit therefore has to leave it unchanged.
struct Perfil {
    std::string correo, nombre;
    Redes redes;
    static constexpr auto jsonFields() {
        return std::tuple{field("correo", &Perfil::correo), field("nombre", &Perfil::nombre),
                          field("redes", &Perfil::redes)};
    }
};

// A class as one caller sees it. libres and mia are not stored anywhere; clasesDe works them out
// from ClaseFalsa for each answer.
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

// Serves both as the body of /_prueba/rechazar and as the value kept in rechazos; estado becomes
// the HTTP status and cuerpo is sent as it stands.
struct Rechazo {
    std::string ruta;
    int64_t estado = 0;
    std::string cuerpo;
    static constexpr auto jsonFields() {
        return std::tuple{field("ruta", &Rechazo::ruta), field("estado", &Rechazo::estado),
                          field("cuerpo", &Rechazo::cuerpo)};
    }
};

// anotar fills this by position, so the order of the members must match its initializer list; a
// new field goes at the same place in both.
struct Linea {
    std::string metodo, ruta, consulta, autorizacion, cuerpo;
    std::string tipo, rango;  // Content-Type and Range as sent
    int64_t largo = 0;        // the body's length (media bodies are not copied into cuerpo)
    std::string agente, cache;  // User-Agent and Cache-Control as sent
    static constexpr auto jsonFields() {
        return std::tuple{field("metodo", &Linea::metodo), field("ruta", &Linea::ruta),
                          field("consulta", &Linea::consulta), field("autorizacion", &Linea::autorizacion),
                          field("cuerpo", &Linea::cuerpo),   field("tipo", &Linea::tipo),
                          field("rango", &Linea::rango),     field("largo", &Linea::largo),
                          field("agente", &Linea::agente),   field("cache", &Linea::cache)};
    }
};

// video and portada are paths on disk, left empty for a result without that medium; an empty id
// asks for one from nuevoId.
struct Siembra {
    std::string titulo, video, portada, id;
    static constexpr auto jsonFields() {
        return std::tuple{field("titulo", &Siembra::titulo), field("video", &Siembra::video),
                          field("portada", &Siembra::portada), field("id", &Siembra::id)};
    }
};

// A piece of media: bytes uploaded, or a file a test seeded (read as asked).
struct Medio {
    std::string tipo;
    // Shared so that copies of a Medio point at one buffer: an upload sits both in its record and
    // in subidos, and an answer still being sent keeps the bytes alive after the record is
    // replaced or deleted.
    std::shared_ptr<std::string> bytes;
    std::string archivo;
    // Uploaded bytes win over the file, even when there are none of them. A seeded file is
    // measured at each call, and one that can't be read counts as 0 bytes.
    int64_t largo() const {
        if (bytes) return int64_t(bytes->size());
        struct stat st{};
        return ::stat(archivo.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
    }
};

// Built by position in two places (the POST of a result and the seed), so the member order matters
// there: the three zeros are gustas, vistas and referencias, and the false is meGusta.
struct Resultado {
    std::string id;
    Json registro;  // what POST /resultados sent, or the seed's title
    std::map<std::string, Medio> medios;  // "video", "portada"
    int64_t gustas = 0, vistas = 0, referencias = 0;
    bool meGusta = false;
    // Starts as an array so that a result without comments answers [] and not null.
    Json comentarios = Json::array();
};

// datos keeps the body that opened the thread; resumenHilo lays the other members over it when
// answering.
struct Hilo {
    std::string id;
    Json datos;
    Json respuestas = Json::array();
    int64_t votos = 0;
    // The "respuesta" value last posted to the thread's solucion path; empty while there is none
    // or after it is cleared.
    std::string solucion;
};

// A class as held here: who has a seat (by e-mail), besides the others.
struct ClaseFalsa {
    std::string id, cuando;
    // otros counts seats taken by people with no e-mail here, so the taken seats are otros plus
    // the size of asistentes.
    int64_t cupos, otros;
    std::set<std::string> asistentes;
};

// Guards the maps and vectors below, the community's included, because the HTTP library runs
// handlers on several threads. It is not recursive: a helper called from a handler must not lock
// it again.
std::mutex mu;
std::map<std::string, std::string> retos;      // code → challenge
std::map<std::string, Perfil> sesiones;        // token → the account's profile
std::map<std::string, Perfil> perfiles;        // e-mail → profile, across sign-ins
std::map<std::string, Rechazo> rechazos;       // path → the refusal chosen by the test
// The first class starts with 20 - 17 = 3 free seats, and the second with all 20.
std::vector<ClaseFalsa> clases{
    {"c1", "2027-01-14T18:00:00-05:00", 20, 17, {}},
    {"c2", "2027-01-21T18:00:00-05:00", 20, 0, {}},
};
// Path of the request log; empty means standard output. It is set in main before the server
// listens and only read afterwards, so it needs no lock.
std::string registro;
std::string versiones;  // the version feed's document


void json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void error(httplib::Response& res, int status, const std::string& texto) {
    json(res, status, "{\"error\":" + jsonQuote(texto) + "}");
}

// Lists the classes from the point of view of one e-mail. The caller holds mu.
std::string clasesDe(const std::string& correo) {
    std::vector<Clase> out;
    for (const auto& c : clases) {
        // With 20 cupos, 17 otros and one asistente, 18 seats are taken and libres is 2.
        int64_t ocupados = c.otros + int64_t(c.asistentes.size());
        out.push_back({c.id, c.cuando, c.cupos, c.cupos - ocupados, c.asistentes.count(correo) > 0});
    }
    return "{\"clases\":" + encodeValue(out).value() + "}";
}

// The profile of the bearer, or nothing after a 401.
const Perfil* portador(const httplib::Request& req, httplib::Response& res) {
    std::string a = req.get_header_value("Authorization");
    // The prefix is matched with its exact case and is seven characters long, so substr(7) is the
    // bare token. A missing header, another scheme and an unknown token all end at the same 401.
    auto it = a.starts_with("Bearer ") ? sesiones.find(a.substr(7)) : sesiones.end();
    if (it == sesiones.end()) {
        error(res, 401, "sesión no válida");
        return nullptr;
    }
    // Points into sesiones, so it holds only while the caller keeps mu and the session is not
    // erased.
    return &it->second;
}

// Tells which bodies stay out of the log; anotar still records their type and length.
bool esMedio(const std::string& tipo) {
    return tipo.starts_with("image/") || tipo.starts_with("video/") || tipo == "application/octet-stream";
}

// One line of the request log. Written before the answer goes out, so that a
// test that got the answer finds the line.
void anotar(const httplib::Request& req) {
    // The query is cut from the raw target, so it is logged as the client encoded it:
    // "/entrar?app=1" gives "app=1".
    size_t q = req.target.find('?');
    std::string tipo = req.get_header_value("Content-Type");
    Linea l{req.method, req.path, q == std::string::npos ? "" : req.target.substr(q + 1),
            req.get_header_value("Authorization"), esMedio(tipo) ? "" : req.body, tipo,
            req.get_header_value("Range"), int64_t(req.body.size()), req.get_header_value("User-Agent"),
            req.get_header_value("Cache-Control")};
    std::string linea = encodeValue(l).value() + "\n";
    // A lock of its own keeps lines from different threads whole. No caller holds mu while in
    // anotar, so the two locks are not nested.
    static std::mutex escribir;
    std::lock_guard lk(escribir);
    if (registro.empty()) {
        std::fwrite(linea.data(), 1, linea.size(), stdout);
        // Flushed line by line, since a test reading through a pipe would otherwise not see the
        // line until the buffer filled.
        std::fflush(stdout);
    } else {
        (void)appendFile(registro, linea);
    }
}

// The handler behind a refusal the test chose for its path.
httplib::Server::Handler conRechazos(httplib::Server::Handler h) {
    // h is captured by value because the wrapper outlives the call that made it; the server keeps
    // it for as long as it runs.
    return [h](const httplib::Request& req, httplib::Response& res) {
        anotar(req);
        // Marks the request as noted, so that the logger set in main does not write it a second
        // time.
        res.set_header("X-Anotado", "1");
        std::unique_lock lk(mu);
        // The key is the path without its query, and the method plays no part: a refusal for a
        // path covers GET, POST, PUT and DELETE alike.
        auto it = rechazos.find(req.path);
        if (it != rechazos.end()) {
            res.status = int(it->second.estado);
            res.set_content(it->second.cuerpo, "application/json");
            return;
        }
        // Released before the handler runs, because the handler locks mu itself and would
        // otherwise block on its own thread.
        lk.unlock();
        h(req, res);
    };
}

// The community, in memory.
int64_t siguiente = 1;
// Kept oldest first; lists walk it backwards. Adding or erasing an element can move the others, so
// pointers from resultado() must not be used after that.
std::vector<Resultado> resultados;
std::vector<Hilo> hilos;
std::map<std::string, Medio> adjuntos;  // id → attachment
std::map<std::string, Medio> subidos;   // service path → the bytes last PUT there
std::map<std::string, Medio> fotos;     // e-mail → photo
// One setting for the whole process, not one per account.
bool adultos = false;
// Shared by all sessions. Two of the three messages are unread, so sinLeer begins at 2 and drops
// to 0 after /api/app/mensajes/leidos.
Json mensajes = Json::parse(R"([
  {"de":"Tolvane","titulo":"Clase en vivo","creado":1767225600,"texto":"Trae un video tuyo.","leido":false,
   "clase":{"cuando":"2027-01-14T18:00:00-05:00","enlace":"https://meet.ejemplo.org/clase"}},
  {"de":"Lía","titulo":"Me gustó tu video","creado":1767139200,"texto":"¡Qué buen ritmo!","leido":false},
  {"de":"Tolvane","titulo":"Bienvenida","creado":1767052800,"texto":"Ya eres parte de la comunidad.","leido":true}
])");

// One counter numbers results, threads, answers, comments and attachments, so the ids it gives out
// do not repeat across those kinds. The caller holds mu.
std::string nuevoId() {
    return std::to_string(siguiente++);
}


// Answers a piece of media whole or by the range asked (the HTTP library
// cuts the range from the provider and writes 206 and Content-Range).
void servirMedio(httplib::Response& res, const Medio& m) {
    int64_t largo = m.largo();
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Cache-Control", "private, max-age=60");
    // The provider below runs after the handler has returned and released mu, so it captures
    // copies and not the Medio, which may have been changed by then.
    auto bytes = m.bytes;
    std::string archivo = m.archivo;
    res.set_content_provider(size_t(largo), m.tipo, [bytes, archivo](size_t off, size_t n, httplib::DataSink& sink) {
        // Sends all that is left of the asked piece in one write; off is counted from the start of
        // the whole medium, also for a range.
        if (bytes) return sink.write(bytes->data() + off, std::min(n, bytes->size() - off));
        FILE* f = std::fopen(archivo.c_str(), "rb");
        if (!f) return false;
        std::fseek(f, long(off), SEEK_SET);
        // At most 1 MiB is read per call, and the library calls again with a higher offset until
        // the length is reached: a file of 2.5 MiB takes three calls, of 1, 1 and 0.5 MiB.
        std::string buf(std::min<size_t>(n, 1 << 20), '\0');
        size_t got = std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
        // Reading nothing returns false, which ends the transfer; otherwise a file that became
        // shorter meanwhile would be asked for the same offset again and again.
        return got > 0 && sink.write(buf.data(), got);
    });
}

// Returns a pointer into resultados, or null for an unknown id. It is good only under mu and until
// the vector next changes.
Resultado* resultado(const std::string& id) {
    for (auto& r : resultados) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

Hilo* hilo(const std::string& id) {
    for (auto& h : hilos) {
        if (h.id == id) return &h;
    }
    return nullptr;
}

// The form of a result in lists and profiles. Fields the record lacks get a default, which a
// seeded result relies on, as its record holds only titulo, ancho and alto.
Json resumen(const Resultado& r) {
    Json j = Json::object();
    j["id"] = r.id;
    j["titulo"] = r.registro.value("titulo", "");
    j["descripcion"] = r.registro.value("descripcion", "");
    j["autor"] = {{"id", "ana"}, {"nombre", "Ana Ríos"}};
    j["ancho"] = r.registro.value("ancho", 0);
    j["alto"] = r.registro.value("alto", 0);
    j["duracion"] = r.registro.value("duracion", 0.0);
    j["receta"] = r.registro.contains("receta") ? r.registro["receta"] : Json();
    j["estilo"] = r.registro.value("estilo", "");
    j["gustas"] = r.gustas;
    j["meGusta"] = r.meGusta;
    j["vistas"] = r.vistas;
    // portada and video say only whether the medium exists; its bytes come from the result's own
    // /portada and /video paths.
    j["portada"] = r.medios.count("portada") > 0;
    j["video"] = r.medios.count("video") > 0;
    j["mio"] = true;
    return j;
}

Json resumenHilo(const Hilo& h) {
    // Begins with the body as sent and then overwrites, so an "id", "votos" or "respuestas" in
    // that body does not reach the answer.
    Json j = h.datos;
    j["id"] = h.id;
    j["votos"] = h.votos;
    j["solucion"] = h.solucion;
    j["respuestas"] = h.respuestas;
    j["autor"] = {{"id", "ana"}, {"nombre", "Ana Ríos"}};
    return j;
}

// Everything below "/api/app/comunidad" (resto is the path after it).
void comunidad(const httplib::Request& req, httplib::Response& res, const Perfil& yo) {
    std::string resto = req.matches[1];
    std::vector<std::string> seg;
    // Starts at 1 to skip the leading slash: "/resultados/7/video" gives "resultados", "7" and
    // "video", so n is 3. An empty resto gives n = 0, and a trailing slash adds an empty segment,
    // which makes "/filtro/" miss the filter's branch.
    for (size_t i = 1; i <= resto.size();) {
        size_t j = resto.find('/', i);
        if (j == std::string::npos) j = resto.size();
        seg.push_back(resto.substr(i, j - i));
        i = j + 1;
    }
    const std::string& m = req.method;
    auto n = seg.size();
    auto ok = [&] { json(res, 200, "{\"ok\":true}"); };
    // Parses without throwing; broken JSON comes back as a discarded value, which callers must
    // test before reading fields. An empty body counts as {}, so requests without one work too.
    auto cuerpo = [&]() { return Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false); };
    if (n == 0 && m == "GET") return json(res, 200, Json{{"filtro", {{"adultos", adultos}}}}.dump());
    if (n == 1 && seg[0] == "filtro" && m == "PUT") {
        Json b = cuerpo();
        if (b.is_discarded()) return error(res, 400, "cuerpo ilegible");
        adultos = b.value("adultos", false);
        return json(res, 200, Json{{"filtro", {{"adultos", adultos}}}}.dump());
    }
    if (n == 1 && seg[0] == "resultados" && m == "GET") {
        Json lista = Json::array();
        std::string q = req.get_param_value("q"), antes = req.get_param_value("antes");
        // With no "antes" the page starts at the newest result. Otherwise results are skipped up
        // to and including that id, and an id that isn't found gives an empty page.
        bool desde = antes.empty();
        int cuenta = 0;
        std::string sigue;
        for (auto it = resultados.rbegin(); it != resultados.rend(); ++it) {
            if (!desde) {
                if (it->id == antes) desde = true;
                continue;
            }
            // Plain substring search on the title, sensitive to case. It comes after the cursor
            // check, so "antes" may name a result that doesn't match the search.
            if (!q.empty() && resumen(*it)["titulo"].get<std::string>().find(q) == std::string::npos) continue;
            // Tested on meeting a thirteenth match, so sigue is set only when more follows. With
            // ids 1 to 30 the first page holds 30 to 19 and sigue is "19"; asking with antes=19
            // goes on from 18. Exactly 12 matches leave sigue empty.
            if (cuenta == 12) {
                sigue = lista.back()["id"];
                break;
            }
            lista.push_back(resumen(*it));
            cuenta++;
        }
        return json(res, 200, Json{{"resultados", lista}, {"sigue", sigue}, {"filtro", {{"adultos", adultos}}}}.dump());
    }
    if (n == 1 && seg[0] == "resultados" && m == "POST") {
        Json b = cuerpo();
        if (b.is_discarded() || !b.is_object()) return error(res, 400, "cuerpo ilegible");
        Resultado r{nuevoId(), b, {}, 0, 0, 0, false, Json::array()};
        resultados.push_back(r);
        return json(res, 200, Json{{"id", r.id}}.dump());
    }
    if (n >= 2 && seg[0] == "resultados") {
        Resultado* r = resultado(seg[1]);
        if (!r) return error(res, 404, "ese resultado no existe");
        if (n == 2 && m == "DELETE") {
            // Turns the pointer back into an index to get an iterator. r is no longer valid after
            // this, hence the immediate return.
            resultados.erase(resultados.begin() + (r - resultados.data()));
            return ok();
        }
        if (n == 3 && (seg[2] == "video" || seg[2] == "portada")) {
            if (m == "PUT") {
                r->medios[seg[2]] = Medio{req.get_header_value("Content-Type"), std::make_shared<std::string>(req.body), ""};
                // Keyed by the full request path, such as /api/app/comunidad/resultados/7/video,
                // which is what a test passes as ruta. The entry stays after the result is
                // deleted.
                subidos[req.path] = r->medios[seg[2]];
                return ok();
            }
            auto it = r->medios.find(seg[2]);
            if (it == r->medios.end()) return error(res, 404, "no hay " + seg[2]);
            return servirMedio(res, it->second);
        }
        if (n == 3 && seg[2] == "me-gusta") {
            // The meGusta flag makes repeats harmless: two POSTs count 1, and a DELETE then brings
            // it back to 0. A GET changes nothing and reads the figures.
            if (m == "POST" && !r->meGusta) r->gustas++, r->meGusta = true;
            if (m == "DELETE" && r->meGusta) r->gustas--, r->meGusta = false;
            return json(res, 200, Json{{"gustas", r->gustas}, {"meGusta", r->meGusta}}.dump());
        }
        if (n == 3 && seg[2] == "visto" && m == "POST") {
            r->vistas++;
            return ok();
        }
        if (n == 3 && seg[2] == "comentarios") {
            if (m == "POST") {
                Json b = cuerpo();
                // The discarded test must come first, as value() works only on an object.
                if (b.is_discarded() || b.value("texto", "").empty()) return error(res, 400, "escribe algo");
                Json c{{"id", nuevoId()}, {"texto", b.value("texto", "")}, {"hilo", b.value("hilo", "")},
                       {"autor", {{"id", "ana"}, {"nombre", yo.nombre}}}, {"creado", 1767225600}, {"mio", true}};
                r->comentarios.push_back(c);
                return json(res, 200, c.dump());
            }
            return json(res, 200, Json{{"comentarios", r->comentarios}}.dump());
        }
        if (n == 3 && seg[2] == "reportar" && m == "POST") return ok();
        if (n == 3 && seg[2] == "cifras" && m == "GET")
            return json(res, 200, Json{{"vistas", r->vistas}, {"gustas", r->gustas}, {"comentarios", r->comentarios.size()},
                                       {"referencias", r->referencias}}.dump());
        if (n == 3 && seg[2] == "referencia" && m == "POST") {
            r->referencias++;
            return ok();
        }
    }
    if (n == 2 && seg[0] == "comentarios" && m == "DELETE") {
        // The path doesn't name the result, so all of them are searched. Comment ids come from
        // nuevoId, so the first match is the one, and returning at once avoids going on with an
        // index that the erase has shifted.
        for (auto& r : resultados) {
            auto& cs = r.comentarios;
            for (size_t i = 0; i < cs.size(); i++) {
                if (cs[i]["id"] == seg[1]) {
                    cs.erase(i);
                    return ok();
                }
            }
        }
        return error(res, 404, "ese comentario no existe");
    }
    if (n == 2 && seg[0] == "perfiles" && m == "GET") {
        // The id asked for is only echoed: name, networks and photo are those of the caller, and
        // the list holds all results.
        Json lista = Json::array();
        for (const auto& r : resultados) lista.push_back(resumen(r));
        return json(res, 200, Json{{"id", seg[1]}, {"nombre", yo.nombre}, {"redes", toJson(yo.redes)},
                                   {"resultados", lista}, {"foto", fotos.count(yo.correo) > 0}}.dump());
    }
    if (n == 2 && seg[0] == "fotos" && m == "GET") {
        // Looks up the caller's own photo, whatever id the path names.
        auto it = fotos.find(yo.correo);
        if (it == fotos.end()) return error(res, 404, "sin foto");
        return servirMedio(res, it->second);
    }
    if (n == 1 && seg[0] == "foto" && m == "PUT") {
        fotos[yo.correo] = Medio{req.get_header_value("Content-Type"), std::make_shared<std::string>(req.body), ""};
        subidos[req.path] = fotos[yo.correo];
        return ok();
    }
    if (n == 2 && seg[0] == "adjuntos" && m == "GET") {
        auto it = adjuntos.find(seg[1]);
        if (it == adjuntos.end()) return error(res, 404, "ese adjunto no existe");
        return servirMedio(res, it->second);
    }
    if (n == 1 && seg[0] == "hilos") {
        if (m == "POST") {
            Json b = cuerpo();
            if (b.is_discarded() || b.value("titulo", "").empty()) return error(res, 400, "ponle un título");
            Hilo h{nuevoId(), b};
            // Attachments named in the body are dropped; the list fills only through PUTs to the
            // thread's adjuntos path.
            h.datos["adjuntos"] = Json::array();
            hilos.push_back(h);
            return json(res, 200, resumenHilo(h).dump());
        }
        Json lista = Json::array();
        for (auto it = hilos.rbegin(); it != hilos.rend(); ++it) lista.push_back(resumenHilo(*it));
        return json(res, 200, Json{{"hilos", lista}, {"paginas", 1}}.dump());
    }
    // Threads and answers share these operations. h is the thread in both cases, and respuesta is
    // set only when the path names an answer: "/respuestas/9/voto" finds the thread that holds
    // answer 9.
    if (n >= 2 && (seg[0] == "hilos" || seg[0] == "respuestas")) {
        Hilo* h = nullptr;
        Json* respuesta = nullptr;
        if (seg[0] == "hilos") {
            h = hilo(seg[1]);
        } else {
            for (auto& x : hilos) {
                for (auto& a : x.respuestas) {
                    // Both pointers lead into containers guarded by mu and serve until the
                    // branches below add to or erase from them.
                    if (a["id"] == seg[1]) h = &x, respuesta = &a;
                }
            }
        }
        if (!h) return error(res, 404, "no existe");
        // Where new attachments are listed: in the answer's own object or in the thread's datos.
        Json& datos = respuesta ? *respuesta : h->datos;
        // Asking for an answer gives the whole thread that contains it.
        if (n == 2 && m == "GET") return json(res, 200, resumenHilo(*h).dump());
        if (n == 2 && m == "DELETE") {
            if (respuesta) {
                auto& rs = h->respuestas;
                for (size_t i = 0; i < rs.size(); i++) {
                    if (rs[i]["id"] == seg[1]) rs.erase(i);
                }
            } else {
                hilos.erase(hilos.begin() + (h - hilos.data()));
            }
            return ok();
        }
        if (n == 3 && seg[2] == "respuestas" && m == "POST" && !respuesta) {
            Json b = cuerpo();
            if (b.is_discarded() || b.value("texto", "").empty()) return error(res, 400, "escribe algo");
            Json a{{"id", nuevoId()}, {"texto", b.value("texto", "")}, {"votos", 0}, {"adjuntos", Json::array()},
                   {"autor", {{"id", "ana"}, {"nombre", yo.nombre}}}};
            h->respuestas.push_back(a);
            return json(res, 200, a.dump());
        }
        if (n == 3 && seg[2] == "solucion" && !respuesta) {
            Json b = cuerpo();
            // A method other than POST clears the solution, as does a body that can't be parsed or
            // has no "respuesta".
            h->solucion = m == "POST" && !b.is_discarded() ? b.value("respuesta", "") : "";
            return ok();
        }
        if (n == 3 && seg[2] == "voto") {
            // Each request counts, unlike me-gusta: two POSTs and a DELETE leave +1.
            int64_t d = m == "POST" ? 1 : -1;
            // An answer is a Json object with its votes inside, while a thread counts them in a
            // member.
            if (respuesta) (*respuesta)["votos"] = respuesta->value("votos", 0) + d;
            else h->votos += d;
            return ok();
        }
        if (n == 3 && seg[2] == "reportar" && m == "POST") return ok();
        if (n == 3 && seg[2] == "adjuntos" && m == "PUT") {
            std::string id = nuevoId();
            Medio md{req.get_header_value("Content-Type"), std::make_shared<std::string>(req.body), ""};
            adjuntos[id] = md;
            subidos[req.path] = md;
            Json a{{"id", id}, {"tipo", md.tipo}};
            if (!datos.contains("adjuntos")) datos["adjuntos"] = Json::array();
            datos["adjuntos"].push_back(a);
            return json(res, 200, a.dump());
        }
    }
    // Reached by unknown paths and also by known ones with a method that no branch above accepts.
    error(res, 404, "no existe");
}

}  // namespace

int main(int argc, char** argv) {
    // The bound leaves room for the value, so a final "--registro" without a file is ignored and
    // the log goes to standard output.
    for (int i = 1; i + 1 < argc; i++) {
        if (std::string(argv[i]) == "--registro") registro = argv[i + 1];
    }
    httplib::Server srv;

    srv.Get("/entrar", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::string estado = req.get_param_value("estado"), puerto = req.get_param_value("puerto");
        std::string reto = req.get_param_value("reto");
        // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits per base64url character that is 43
        // without padding. A challenge of another length could not match in canjear. The port must
        // be all digits, since it goes into the redirect address.
        if (req.get_param_value("app") != "1" || estado.empty() || reto.size() != 43 || puerto.empty() ||
            puerto.find_first_not_of("0123456789") != std::string::npos) {
            res.status = 400;
            res.set_content("<p>Falta algo en la dirección de entrada.</p>", "text/html; charset=utf-8");
            return;
        }
        std::string codigo = randHex(16);
        {
            // Locked only for the insertion; nothing else here touches shared state.
            std::lock_guard lk(mu);
            retos[codigo] = reto;
        }
        res.status = 302;
        // The library has already decoded estado, so it is encoded again to come back unchanged:
        // "a&b" travels as "a%26b" and does not break the query.
        res.set_header("Location", "http://127.0.0.1:" + puerto + "/cuenta/volver?codigo=" + codigo +
                                       "&estado=" + httplib::detail::encode_query_param(estado));
    }));
    // Registered without conRechazos, so refusals don't apply to it; the logger at the end of main
    // notes it.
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
        // Copied before the erase, which leaves the iterator invalid. Since the erase precedes the
        // check, a wrong verifier uses up the code as well.
        std::string reto = it->second;
        retos.erase(it);  // a code is spent by its first use
        if (base64URLEncode(sha256Sum(c.verificador)) != reto) return error(res, 400, "el verificador no corresponde");
        std::string correo = "ana@ejemplo.org";
        // Created at the first sign-in only, so that a name or networks changed later survive
        // signing out and in again.
        if (!perfiles.count(correo)) perfiles[correo] = Perfil{correo, "Ana Ríos", {}};
        std::string token = randHex(24);
        // Each session holds its own copy of the profile. A new sign-in adds a session and leaves
        // earlier tokens working.
        sesiones[token] = perfiles[correo];
        json(res, 200, "{\"token\":" + jsonQuote(token) + ",\"perfil\":" + encodeValue(perfiles[correo]).value() + "}");
    }));
    srv.Post("/api/app/salir", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        if (!portador(req, res)) return;
        // Ends this token only; other sessions of the account go on. portador has already
        // established the "Bearer " prefix that substr skips.
        sesiones.erase(req.get_header_value("Authorization").substr(7));
        json(res, 200, "{}");
    }));
    srv.Put("/api/app/perfil", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        const Perfil* p = portador(req, res);
        if (!p) return;
        // Decoding goes into a copy, so a body that is refused leaves the stored profile as it
        // was.
        Perfil nuevo = *p;
        if (!decodeJsonInto(req.body, nuevo)) return error(res, 400, "cuerpo ilegible");
        // Restores the e-mail in case the body carried another, since it is the key of the
        // account.
        nuevo.correo = p->correo;
        perfiles[nuevo.correo] = nuevo;
        // Sessions hold copies, so each one of this account is updated; otherwise another token
        // would go on showing the old profile.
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
        // Booking a class already held changes nothing and answers with the list, even when the
        // class is full.
        if (!it->asistentes.count(p->correo)) {
            // Checked before the old seat is given up, so a full class leaves the earlier booking
            // in place. With 17 otros, three asistentes make 20 >= 20, and the next account gets
            // 409.
            if (it->otros + int64_t(it->asistentes.size()) >= it->cupos) return error(res, 409, "esa clase ya no tiene cupos");
            // One seat per account: booking another date moves it.
            for (auto& c : clases) c.asistentes.erase(p->correo);
            it->asistentes.insert(p->correo);
        }
        json(res, 200, clasesDe(p->correo));
    }));
    // Holds mu for the whole of comunidad, which keeps the pointers it takes into resultados and
    // hilos valid.
    auto enComunidad = [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        if (const Perfil* p = portador(req, res)) comunidad(req, res, *p);
    };
    // The optional group takes the rest of the path with its slash and is empty for the bare path.
    // "/api/app/comunidadx" does not match.
    const char* rutaComunidad = R"(/api/app/comunidad(/.*)?)";
    srv.Get(rutaComunidad, conRechazos(enComunidad));
    srv.Post(rutaComunidad, conRechazos(enComunidad));
    srv.Put(rutaComunidad, conRechazos(enComunidad));
    srv.Delete(rutaComunidad, conRechazos(enComunidad));
    srv.Get("/api/app/mensajes", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        if (!portador(req, res)) return;
        int64_t sinLeer = 0;
        // A message without "leido" counts as unread.
        for (const auto& m : mensajes) sinLeer += m.value("leido", false) ? 0 : 1;
        json(res, 200, Json{{"mensajes", mensajes}, {"sinLeer", sinLeer}}.dump());
    }));
    srv.Post("/api/app/mensajes/leidos", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        if (!portador(req, res)) return;
        for (auto& m : mensajes) m["leido"] = true;
        json(res, 200, "{\"ok\":true,\"sinLeer\":0}");
    }));
    // Feedback reports: taken when signed in.
    srv.Post("/api/app/feedback", conRechazos([](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        if (portador(req, res)) json(res, 200, "{\"ok\":true}");
    }));
    // The version feed: the document a test set (404 before one).
    srv.Get("/version.json", conRechazos([](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lk(mu);
        if (versiones.empty()) return error(res, 404, "sin versiones");
        json(res, 200, versiones);
    }));
    // The /_prueba routes skip conRechazos, so a test can still lift a refusal or set a document
    // whatever it has refused. An empty body here brings back the 404 of /version.json.
    srv.Post("/_prueba/versiones", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        versiones = req.body;
        json(res, 200, "{}");
    });
    srv.Post("/_prueba/sembrar", [](const httplib::Request& req, httplib::Response& res) {
        Siembra sm;
        if (!decodeJsonInto(req.body, sm)) return error(res, 400, "cuerpo ilegible");
        std::lock_guard lk(mu);
        Resultado r{sm.id.empty() ? nuevoId() : sm.id, Json{{"titulo", sm.titulo}, {"ancho", 1280}, {"alto", 720}}, {}, 0, 0, 0, false,
                    Json::array()};
        // A null bytes pointer makes Medio read from the path; the file is not opened until
        // someone asks for it. Without a path the entry is left out, and asking for that medium
        // gives 404.
        if (!sm.video.empty()) r.medios["video"] = Medio{"video/mp4", nullptr, sm.video};
        if (!sm.portada.empty()) r.medios["portada"] = Medio{"image/jpeg", nullptr, sm.portada};
        resultados.push_back(r);
        json(res, 200, Json{{"id", r.id}}.dump());
    });
    srv.Get("/_prueba/subido", [](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        auto it = subidos.find(req.get_param_value("ruta"));
        if (it == subidos.end()) return error(res, 404, "nada subido ahí");
        // The pointer can be followed without a check because each PUT that fills subidos stores
        // its body in bytes; seeded files do not go in there.
        res.set_content(*it->second.bytes, it->second.tipo);
    });
    srv.Post("/_prueba/rechazar", [](const httplib::Request& req, httplib::Response& res) {
        Rechazo r;
        if (!decodeJsonInto(req.body, r)) return error(res, 400, "cuerpo ilegible");
        std::lock_guard lk(mu);
        // A later refusal for the same path replaces the earlier one.
        if (r.estado == 0) rechazos.erase(r.ruta);
        else rechazos[r.ruta] = r;
        json(res, 200, "{}");
    });

    // What no handler took is noted once answered; the handlers note theirs first.
    srv.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        if (!req.path.starts_with("/_prueba/") && !res.has_header("X-Anotado")) anotar(req);
    });

    // The system picks the port, so it is known only after binding; the number must be printed
    // before listen_after_bind, which blocks until the server stops.
    int port = srv.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "servicio-cuenta: no pude escuchar en 127.0.0.1\n");
        return 1;
    }
    std::printf("%d\n", port);
    // Output to a pipe is buffered, and without this flush a test waiting for the port would hang.
    // Coming before the first request also keeps the port ahead of any log line on standard
    // output.
    std::fflush(stdout);
    srv.listen_after_bind();
    return 0;
}
