/*
 * Runs the fake account service as a child process and controls it from the test. The constructor
 * blocks until the child has printed its port, from which url() is built. The test then steers the
 * service through its /_prueba/ paths, while registro() reads the log file the child was told to
 * write. Failures to start or steer it throw, so a test doesn't go on with a service in the wrong
 * state.
 */
#include "support/servicio_cuenta.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "account/cuenta.h"
#include "base/files.h"
#include "base/httpclient.h"
#include "base/strings.h"
#include "support/fakes.h"

namespace studio::testing {

ServicioCuenta::ServicioCuenta() : tmp_("servicio-cuenta") {
    std::mutex mu;
    std::condition_variable cv;
    int port = 0;
    ProcessSpec spec;
    spec.path = fakesDir() + "/servicio-cuenta";
    spec.args = {"--registro", tmp_.join("registro.jsonl")};
    // Its first line is the port; the shared state outlives the wait below
    // only until the port is known, so later lines touch nothing.
    auto shared = std::make_shared<std::function<void(std::string_view)>>([&](std::string_view line) {
        std::lock_guard lk(mu);
        // Text that is no number gives 0 and leaves port open for the next line; once set, it
        // stays.
        if (port == 0) port = std::atoi(std::string(line).c_str());
        cv.notify_all();
    });
    // The process keeps its line callback after this constructor returns, but mu, cv and port are
    // locals caught by reference. The callback therefore owns holder and live, and checks live
    // under the lock. Clearing live under the same lock waits for a line in progress and shuts out
    // later ones.
    auto holder = std::make_shared<std::mutex>();
    auto live = std::make_shared<bool>(true);
    spec.out = Output::lines([shared, holder, live](std::string_view line) {
        std::lock_guard lk(*holder);
        if (*live) (*shared)(line);
    });
    auto p = startProcess(Context::background(), spec);
    if (!p) throw std::runtime_error("servicio-cuenta: " + p.error().text());
    proc_ = std::move(*p);
    {
        std::unique_lock lk(mu);
        // The condition covers a port that arrived before the wait began. After 30 s without one,
        // port_ becomes 0 and the check below throws.
        cv.wait_for(lk, std::chrono::seconds(30), [&] { return port != 0; });
        port_ = port;
    }
    {
        std::lock_guard lk(*holder);
        *live = false;
    }
    if (port_ <= 0) throw std::runtime_error("servicio-cuenta: no port on its first line");
}

ServicioCuenta::~ServicioCuenta() {
    parar();
}

void ServicioCuenta::parar() {
    if (!proc_) return;
    (void)KillTree(&proc_);
    (void)proc_.wait();
    // An empty Process makes a second call, such as the destructor's, do nothing. port_ is kept,
    // so url() still names the old address.
    proc_ = Process();
}

std::vector<Json> ServicioCuenta::registro() const {
    std::vector<Json> out;
    auto text = readFile(tmp_.join("registro.jsonl"));
    if (!text) return out;
    for (const auto& line : split(trimSpace(*text), "\n")) {
        // Lines that don't parse are left out, such as one still being written; a log that can't
        // be read gives an empty list.
        if (auto j = parseJson(line)) out.push_back(*j);
    }
    return out;
}

void ServicioCuenta::rechazar(const std::string& ruta, int estado, const std::string& cuerpo) {
    HttpRequest req{.method = "POST", .url = url() + "/_prueba/rechazar"};
    Json body{{"ruta", ruta}, {"estado", estado}, {"cuerpo", cuerpo}};
    req.body = encodeJson(body).value();
    auto r = HttpClient(10).send(Context::background(), req);
    if (!r || r->status != 200) throw std::runtime_error("servicio-cuenta: the refusal was not taken");
}

void ServicioCuenta::versiones(const std::string& documento) {
    HttpRequest req{.method = "POST", .url = url() + "/_prueba/versiones", .body = documento};
    auto r = HttpClient(10).send(Context::background(), req);
    if (!r || r->status != 200) throw std::runtime_error("servicio-cuenta: the version document was not taken");
}

void ServicioCuenta::firmar(Cuenta& c) {
    std::string url;
    // The opener is replaced by one that only records the address, so no browser starts.
    auto abrir = c.abrir;
    c.abrir = [&url](const std::string& u) -> Result<void> {
        url = u;
        return {};
    };
    auto entrada = c.Entrar(1);
    // Put back before the result is checked: a throw would otherwise leave c with an opener that
    // refers to the dead local url.
    c.abrir = abrir;
    if (!entrada) throw std::runtime_error("servicio-cuenta: " + entrada.error().text());
    HttpRequest req{.url = url};
    // The redirect is itself the answer wanted, as its Location carries the code and the state;
    // following it would lose both.
    req.followRedirects = false;
    auto r = HttpClient(10).send(Context::background(), req);
    if (!r || r->status != 302) throw std::runtime_error("servicio-cuenta: no way back from " + url);
    std::string vuelta = r->header("Location");
    std::string codigo, estado;
    // From "x?codigo=ab&estado=cd" come "codigo=ab" and "estado=cd", and substr(7) drops either
    // name with its "=". Without a "?", npos + 1 wraps to 0 and the whole text is searched.
    for (const auto& par : split(vuelta.substr(vuelta.find('?') + 1), "&")) {
        // Both are hexadecimal or URL-safe Base64: nothing to unescape.
        if (par.starts_with("codigo=")) codigo = par.substr(7);
        if (par.starts_with("estado=")) estado = par.substr(7);
    }
    if (auto v = c.Volver(Context::background(), codigo, estado); !v)
        throw std::runtime_error("servicio-cuenta: " + v.error().text());
}

std::string ServicioCuenta::sembrar(const std::string& titulo, const std::string& video, const std::string& portada,
                                    const std::string& id) {
    HttpRequest req{.method = "POST", .url = url() + "/_prueba/sembrar"};
    req.body = encodeJson(Json{{"titulo", titulo}, {"video", video}, {"portada", portada}, {"id", id}}).value();
    auto r = HttpClient(10).send(Context::background(), req);
    if (!r || r->status != 200) throw std::runtime_error("servicio-cuenta: the seed was not taken");
    // The id is taken from the answer, since the argument may be empty.
    return parseJson(r->body).value()["id"].get<std::string>();
}

std::string ServicioCuenta::subido(const std::string& ruta) const {
    HttpRequest req{.url = url() + "/_prueba/subido?" + encodeQuery({{"ruta", ruta}})};
    auto r = HttpClient(30).send(Context::background(), req);
    // A failed request gives "" too, so an empty upload looks the same as none.
    return r && r->status == 200 ? r->body : "";
}

}  // namespace studio::testing
