// A 200 MB video from the fake community service, side by side: libcurl
// fetching it from the service directly, and the window's way, GET
// /api/comunidad/… through the loopback server's pass-through (which adds the
// token and streams the answer on). Prints each speed, their ratio (the goal
// is at least 0.9) and how much the peak memory of the process, which holds
// the server, grew while the pass-through ran (it should not follow the file).
#include <cstdio>
#include <fstream>
#include <string>

#include "account/cuenta.h"
#include "base/files.h"
#include "base/httpclient.h"
#include "base/timeutil.h"
#include "pico.h"
#include "support/http_test.h"
#include "support/servicio_cuenta.h"
#include "support/tempapp.h"

using namespace studio;
using bench::peak;
using bench::resetPeak;

namespace {

// Seconds to fetch url whole, and the bytes that came.
std::pair<double, int64_t> fetch(const std::string& url, const HttpHeaders& headers) {
    HttpRequest req{.url = url, .headers = headers};
    int64_t n = 0;
    req.sink = [&n](std::string_view piece) -> Result<void> {
        n += int64_t(piece.size());
        return {};
    };
    double t0 = monotonicSeconds();
    auto r = HttpClient(0).send(Context::background(), req);
    double t = monotonicSeconds() - t0;
    if (!r || r->status != 200)
        std::fprintf(stderr, "fetch %s failed: %s\n", url.c_str(), r ? std::to_string(r->status).c_str() : r.error().text().c_str());
    return {t, n};
}

}  // namespace

int main() {
    studio::testing::TempApp app{"gui"};
    studio::testing::ServicioCuenta svc;
    App* a = app.app.get();
    a->Cuenta = std::make_unique<Cuenta>(app.home, svc.url(), [a] { a->Bump(); });
    svc.firmar(*a->Cuenta);
    testsupport::LiveServer srv{a};

    constexpr int64_t kTamano = 200'000'000;
    std::string video = app.dir + "/grande.mp4";
    {
        std::string bloque(1 << 20, '\0');
        for (size_t i = 0; i < bloque.size(); i++) bloque[i] = char((i * 2654435761u) >> 13);
        std::ofstream out(video, std::ios::binary);
        for (int64_t w = 0; w < kTamano; w += int64_t(bloque.size()))
            out.write(bloque.data(), std::streamsize(std::min<int64_t>(int64_t(bloque.size()), kTamano - w)));
    }
    std::string id = svc.sembrar("grande", video);
    std::string ruta = "/api/app/comunidad/resultados/" + id + "/video";
    std::string token = a->Cuenta->leerSesion()->token;

    double directo = 1e9, paso = 1e9;
    long long crecio = 0;
    for (int ronda = 0; ronda < 3; ronda++) {
        auto d = fetch(svc.url() + ruta, {{"Authorization", "Bearer " + token}});
        resetPeak();
        long long antes = peak();
        auto p = fetch("http://127.0.0.1:" + std::to_string(srv.port()) + "/api/comunidad/resultados/" + id + "/video",
                       {{"X-Token", srv.token()}});
        crecio = std::max(crecio, peak() - antes);
        if (d.second != kTamano || p.second != kTamano) {
            std::fprintf(stderr, "short answer: %lld and %lld bytes\n", (long long)d.second, (long long)p.second);
            return 1;
        }
        directo = std::min(directo, d.first);
        paso = std::min(paso, p.first);
    }
    double mb = kTamano / 1e6;
    std::printf("200 MB video, best of 3: libcurl from the service %.0f MB/s, through /api/comunidad %.0f MB/s, "
                "ratio %.2f (goal >= 0.90)\n",
                mb / directo, mb / paso, directo / paso);
    std::printf("peak memory growth during the pass-through: %.1f MiB (the file is %.0f MiB)\n", crecio / 1048576.0,
                kTamano / 1048576.0);
    removeTree(video);
    return 0;
}
