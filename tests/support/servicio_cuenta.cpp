#include "support/servicio_cuenta.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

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
        if (port == 0) port = std::atoi(std::string(line).c_str());
        cv.notify_all();
    });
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
    proc_ = Process();
}

std::vector<Json> ServicioCuenta::registro() const {
    std::vector<Json> out;
    auto text = readFile(tmp_.join("registro.jsonl"));
    if (!text) return out;
    for (const auto& line : split(trimSpace(*text), "\n")) {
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

}  // namespace studio::testing
