// The account routes over loopback against the fake account service: the
// browser sign-in from "entrar" to the service's done page, the return's
// error page, signing out, the profile, the classes and the poll's "cuenta".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "account/cuenta.h"
#include "base/files.h"
#include "base/strings.h"
#include "support/http_test.h"
#include "support/servicio_cuenta.h"
#include "support/tempapp.h"
#include "support/tempdir.h"

using namespace studio;

namespace {

struct RutasCuenta : ::testing::Test {
    studio::testing::TempApp app{"gui"};
    studio::testing::ServicioCuenta svc;
    std::vector<std::string> abiertos;
    std::mutex mu;
    bool listo = conectar();
    testsupport::LiveServer srv{app.app.get()};

    // The App's account client on the fake service, its browser a list.
    bool conectar() {
        App* a = app.app.get();
        a->Cuenta = std::make_unique<Cuenta>(app.home, svc.url(), [a] { a->Bump(); });
        a->Cuenta->abrir = [this](const std::string& url) -> Result<void> {
            std::lock_guard lk(mu);
            abiertos.push_back(url);
            return {};
        };
        return true;
    }
    testsupport::HttpAnswer api(const std::string& method, const std::string& target, const std::string& body = "") {
        return testsupport::call(srv.port(), {method, target, {{"X-Token", srv.token()}}, body, ""});
    }
    static Json json(const testsupport::HttpAnswer& a) { return parseJson(a.body).value_or(Json()); }
    std::string ultimo() {
        std::lock_guard lk(mu);
        return abiertos.empty() ? "" : abiertos.back();
    }
    // What the browser does with the address the studio opened: the
    // service's answer, followed back to the studio's return route.
    testsupport::HttpAnswer navegar(const std::string& url) {
        std::string target = url.substr(svc.url().size());
        auto a = testsupport::get(svc.port(), target);
        EXPECT_EQ(a.status, 302) << a.body;
        std::string vuelta = a.header("Location");
        std::string local = "http://127.0.0.1:" + std::to_string(srv.port());
        EXPECT_TRUE(vuelta.starts_with(local + "/cuenta/volver?")) << vuelta;
        return testsupport::get(srv.port(), vuelta.substr(local.size()));
    }
    // A whole sign-in through the routes.
    void firmar() {
        auto e = api("POST", "/api/cuenta", R"({"accion":"entrar"})");
        ASSERT_EQ(e.status, 200) << e.body;
        auto v = navegar(ultimo());
        ASSERT_EQ(v.status, 303) << v.body;
    }
    std::string archivo() const { return app.home + "/cuenta.json"; }
};

}  // namespace

TEST_F(RutasCuenta, BrowserSignInFromEntrarToTheDonePage) {
    const Json fuera = parseJson(R"({"con":false,"entrando":false,"redes":{"instagram":"","tiktok":"","youtube":"","web":""}})").value();
    EXPECT_EQ(json(api("GET", "/api/cuenta")), fuera);
    EXPECT_EQ(json(api("GET", "/api/state"))["cuenta"], fuera);
    EXPECT_EQ(json(api("GET", "/api/state"))["config"]["cuentaEnLinea"], true);

    auto e = api("POST", "/api/cuenta", R"({"accion":"entrar"})");
    ASSERT_EQ(e.status, 200) << e.body;
    EXPECT_EQ(json(e)["entrando"], true);
    EXPECT_EQ(json(api("GET", "/api/state"))["cuenta"]["entrando"], true);
    std::string url = ultimo();
    ASSERT_TRUE(url.starts_with(svc.url() + "/entrar?app=1&estado=")) << url;
    EXPECT_NE(url.find("&puerto=" + std::to_string(srv.port()) + "&reto="), std::string::npos) << url;

    int64_t rev = app->Rev();
    auto v = navegar(url);
    EXPECT_EQ(v.status, 303) << v.body;
    EXPECT_EQ(v.header("Location"), svc.url() + "/listo");
    EXPECT_EQ(v.header("Cache-Control"), "no-store");
    EXPECT_GE(app->Rev(), rev + 2);

    // The redemption went without a bearer; the record is the protected one.
    auto reg = svc.registro();
    ASSERT_GE(reg.size(), 2u);
    EXPECT_EQ(reg[1]["ruta"], "/api/app/canjear");
    EXPECT_EQ(reg[1]["autorizacion"], "");
    EXPECT_EQ(modeOf(archivo()), 0600);
    // Nothing of the profile in the clear. The protected form is Base64, so
    // only texts with characters Base64 never writes (or too long to turn up
    // by chance) say so; a short word like "Ana" can be part of it.
    auto text = readFile(archivo()).value();
    for (const char* claro : {"Ana Ríos", "ana@ejemplo.org", "\"nombre\"", "correo"})
        EXPECT_EQ(text.find(claro), std::string::npos) << claro;

    Json c = json(api("GET", "/api/cuenta"));
    EXPECT_EQ(c["con"], true);
    EXPECT_EQ(c["entrando"], false);
    EXPECT_EQ(c["nombre"], "Ana Ríos");
    EXPECT_EQ(c["correo"], "ana@ejemplo.org");
    EXPECT_EQ(c["redes"]["web"], "");
    EXPECT_EQ(c["desde"].get<std::string>().size(), 10u);
    EXPECT_EQ(json(api("GET", "/api/state"))["cuenta"], c);
    // The service's done page.
    EXPECT_EQ(testsupport::get(svc.port(), "/listo").status, 200);
}

TEST_F(RutasCuenta, TheReturnRouteIsOpenButHostChecked) {
    ASSERT_EQ(api("POST", "/api/cuenta", R"({"accion":"entrar"})").status, 200);
    std::string url = ultimo();
    auto a = testsupport::get(svc.port(), url.substr(svc.url().size()));
    std::string vuelta = a.header("Location");
    std::string target = vuelta.substr(vuelta.find("/cuenta/volver"));
    // Another host never reaches the handler, and the sign-in stays open.
    auto ajeno = testsupport::call(srv.port(), {"GET", target, {}, "", "cuentas.example"});
    EXPECT_EQ(ajeno.status, 403);
    EXPECT_EQ(json(api("GET", "/api/cuenta"))["entrando"], true);
    // No token needed for the return, while the account routes want it.
    EXPECT_EQ(testsupport::get(srv.port(), "/api/cuenta").status, 401);
    auto v = testsupport::get(srv.port(), target);
    EXPECT_EQ(v.status, 303) << v.body;
}

TEST_F(RutasCuenta, FailedReturnsShowTheErrorPage) {
    auto v = testsupport::get(srv.port(), "/cuenta/volver?codigo=x&estado=y");
    EXPECT_EQ(v.status, 400);
    EXPECT_EQ(v.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(v.header("Cache-Control"), "no-store");
    EXPECT_NE(v.body.find("<h1>No pudimos entrar</h1>"), std::string::npos);
    EXPECT_NE(v.body.find("esta entrada ya no vale. Vuelve a Tolvane y elige «Entrar» otra vez"), std::string::npos);
    EXPECT_NE(v.body.find("\"Segoe UI\",system-ui,sans-serif"), std::string::npos);
    EXPECT_NE(v.body.find("<html lang=\"es\">"), std::string::npos);

    // The service's own words are shown as text.
    svc.rechazar("/api/app/canjear", 400, R"({"error":"<b>código vencido</b>"})");
    ASSERT_EQ(api("POST", "/api/cuenta", R"({"accion":"entrar"})").status, 200);
    auto p = navegar(ultimo());
    EXPECT_EQ(p.status, 400);
    EXPECT_NE(p.body.find("&lt;b&gt;código vencido&lt;/b&gt;"), std::string::npos) << p.body;
    EXPECT_EQ(p.body.find("<b>"), std::string::npos);
    EXPECT_FALSE(fileExists(archivo()));
    EXPECT_EQ(json(api("GET", "/api/cuenta"))["entrando"], false);
}

TEST_F(RutasCuenta, Actions) {
    struct Caso {
        std::string body;
        int status;
        std::string error;
    };
    const std::vector<Caso> casos{
        {R"({"accion":"x"})", 400, "acción desconocida"},
        {R"({"accion":"pagina","pagina":"x"})", 400, "página desconocida"},
        {R"({"accion":"cancelar"})", 200, ""},
        {R"({"accion":"pagina","pagina":"borrar"})", 200, ""},
        {R"({"accion":"salir"})", 200, ""},
    };
    for (const auto& k : casos) {
        auto a = api("POST", "/api/cuenta", k.body);
        EXPECT_EQ(a.status, k.status) << k.body << " " << a.body;
        if (!k.error.empty()) {
            EXPECT_EQ(json(a)["error"], k.error);
        } else {
            EXPECT_EQ(json(a)["con"], false);
        }
    }
    EXPECT_EQ(ultimo(), svc.url() + "/cuenta/borrar");
    auto roto = api("POST", "/api/cuenta", "{");
    EXPECT_EQ(roto.status, 400);
    EXPECT_FALSE(json(roto).value("error", "").empty());
    // "cancelar" ends a pending sign-in.
    ASSERT_EQ(json(api("POST", "/api/cuenta", R"({"accion":"entrar"})"))["entrando"], true);
    EXPECT_EQ(json(api("POST", "/api/cuenta", R"({"accion":"cancelar"})"))["entrando"], false);
}

TEST_F(RutasCuenta, SalirWithTheServiceDown) {
    firmar();
    EXPECT_TRUE(fileExists(archivo()));
    svc.parar();
    auto a = api("POST", "/api/cuenta", R"({"accion":"salir"})");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(json(a)["con"], false);
    EXPECT_FALSE(fileExists(archivo()));
}

TEST_F(RutasCuenta, SalirTellsTheService) {
    firmar();
    ASSERT_EQ(api("POST", "/api/cuenta", R"({"accion":"salir"})").status, 200);
    auto reg = svc.registro();
    ASSERT_FALSE(reg.empty());
    EXPECT_EQ(reg.back()["ruta"], "/api/app/salir");
    EXPECT_TRUE(reg.back()["autorizacion"].get<std::string>().starts_with("Bearer "));
}

TEST_F(RutasCuenta, Profile) {
    auto fuera = api("PUT", "/api/cuenta/perfil", R"({"nombre":"Ana"})");
    EXPECT_EQ(fuera.status, 400);
    EXPECT_EQ(json(fuera)["error"], "primero entra con tu cuenta");
    firmar();
    auto a = api("PUT", "/api/cuenta/perfil",
                 R"({"nombre":"  Ana del Mar ","redes":{"instagram":" @ana ","tiktok":"","youtube":"","web":"https://ana.example"}})");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(json(a)["nombre"], "Ana del Mar");
    EXPECT_EQ(json(a)["redes"]["instagram"], "@ana");
    auto reg = svc.registro();
    EXPECT_EQ(reg.back()["ruta"], "/api/app/perfil");
    auto cuerpo = parseJson(reg.back()["cuerpo"].get<std::string>()).value();
    EXPECT_EQ(cuerpo["nombre"], "Ana del Mar");
    EXPECT_EQ(cuerpo["redes"]["instagram"], "@ana");
    auto mal = api("PUT", "/api/cuenta/perfil", R"({"nombre":"Ana","redes":{"web":"http://ana.example"}})");
    EXPECT_EQ(mal.status, 400);
    EXPECT_EQ(json(mal)["error"], "el sitio web empieza por https://");
    EXPECT_EQ(api("PUT", "/api/cuenta/perfil", "[").status, 400);

    // A 403 ends the sign-in, and the next poll shows it.
    svc.rechazar("/api/app/perfil", 403, R"({"error":"token revocado"})");
    int64_t rev = app->Rev();
    auto r = api("PUT", "/api/cuenta/perfil", R"({"nombre":"Ana"})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(json(r)["error"], "tu sesión se cerró. Entra otra vez");
    EXPECT_GT(app->Rev(), rev);
    EXPECT_FALSE(fileExists(archivo()));
    EXPECT_EQ(json(api("GET", "/api/state"))["cuenta"]["con"], false);
}

TEST_F(RutasCuenta, ClassesAndBooking) {
    EXPECT_EQ(json(api("GET", "/api/cuenta/clases"))["error"], "primero entra con tu cuenta");
    firmar();
    auto l = api("GET", "/api/cuenta/clases");
    ASSERT_EQ(l.status, 200) << l.body;
    auto clases = json(l)["clases"];
    ASSERT_EQ(clases.size(), 2u);
    EXPECT_EQ(clases[0]["id"], "c1");
    EXPECT_EQ(clases[0]["libres"], 3);
    EXPECT_EQ(clases[0]["mia"], false);

    auto b = api("POST", "/api/cuenta/clases/c1");
    ASSERT_EQ(b.status, 200) << b.body;
    EXPECT_EQ(json(b)["clases"][0]["libres"], 2);
    EXPECT_EQ(json(b)["clases"][0]["mia"], true);
    // Booking another date moves the seat.
    auto m = json(api("POST", "/api/cuenta/clases/c2"))["clases"];
    EXPECT_EQ(m[0]["libres"], 3);
    EXPECT_EQ(m[0]["mia"], false);
    EXPECT_EQ(m[1]["libres"], 19);
    EXPECT_EQ(m[1]["mia"], true);
    // The service's refusal is the route's error.
    auto x = api("POST", "/api/cuenta/clases/c9");
    EXPECT_EQ(x.status, 400);
    EXPECT_EQ(json(x)["error"], "esa clase no existe");

    // Ids that would leave the class's path are refused before anything is sent.
    size_t antes = svc.registro().size();
    const std::vector<std::string> malos{"a%2Fb", "a/b", "a%3Fb", "a%23b", "a%25b", "a%5Cb", "", std::string(65, 'x')};
    for (const auto& id : malos) {
        auto r = api("POST", "/api/cuenta/clases/" + id);
        EXPECT_EQ(r.status, 400) << id << " " << r.body;
        EXPECT_EQ(json(r)["error"], "fecha desconocida") << id;
    }
    // A dot segment never reaches the handler: the server sends the cleaned path.
    EXPECT_EQ(api("POST", "/api/cuenta/clases/%2E%2E").status, 301);
    EXPECT_EQ(svc.registro().size(), antes);
}
