#pragma once
// The fake account service of tests/fakes/servicio-cuenta, run as a child on
// a free loopback port for the length of a test, with its request log.
//
//   ServicioCuenta svc;
//   Cuenta c(dir, svc.url(), {});
//   svc.rechazar("/api/app/perfil", 403, R"({"error":"x"})");
//   EXPECT_EQ(svc.registro().back()["ruta"], "/api/app/perfil");
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/process.h"
#include "support/tempdir.h"

namespace studio {
class Cuenta;
}

namespace studio::testing {

class ServicioCuenta {
public:
    ServicioCuenta();  // listening once constructed
    ~ServicioCuenta();
    ServicioCuenta(const ServicioCuenta&) = delete;
    ServicioCuenta& operator=(const ServicioCuenta&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Every request so far, one object each (metodo, ruta, consulta, autorizacion, cuerpo).
    std::vector<Json> registro() const;
    // Answers every later request to ruta with this status and body (0: as before).
    void rechazar(const std::string& ruta, int estado, const std::string& cuerpo = "{}");
    // The document the version feed (url() + "/version.json") answers from now on.
    void versiones(const std::string& documento);
    // Ends the service (a later call finds nothing listening).
    void parar();
    // A whole browser sign-in of c (whose base is url()), as the browser
    // would go through it; c's opener is kept.
    void firmar(Cuenta& c);
    // A result seeded with a video and a cover from files (either may be
    // empty), under id when given; its id.
    std::string sembrar(const std::string& titulo, const std::string& video, const std::string& portada = "",
                        const std::string& id = "");
    // The bytes last uploaded to a service path ("" when none).
    std::string subido(const std::string& ruta) const;

private:
    studio::TempDir tmp_;
    Process proc_;
    int port_ = 0;
};

}  // namespace studio::testing
