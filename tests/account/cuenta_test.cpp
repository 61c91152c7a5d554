// The account client against a scripted service: the browser sign-in and its
// return, the protected record, the service's answers, the profile, the
// classes and the account pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "account/cuenta.h"
#include "base/base64.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/filepath.h"
#include "base/strings.h"
#include "core/secrets.h"
#include "platform/abrir.h"
#include "platform/desktop.h"
#include "support/fake_server.h"
#include "support/sandbox.h"
#include "support/tempdir.h"

namespace studio {
namespace {

using testing::FakeResponse;
using testing::FakeServer;
using testing::Sandbox;

constexpr const char* kCanje = R"({"token":"secreto-123","perfil":{"correo":"ana@ejemplo.org","nombre":"Ana",)"
                               R"("redes":{"instagram":"@ana","tiktok":"","youtube":"","web":"https://ana.example"}}})";

// The value of key in the query of an address.
std::string param(const std::string& url, const std::string& key) {
    auto q = url.substr(url.find('?') + 1);
    for (const auto& kv : split(q, "&")) {
        if (kv.starts_with(key + "=")) return kv.substr(key.size() + 1);
    }
    return "";
}

class CuentaTest : public ::testing::Test {
protected:
    Sandbox sb;
    FakeServer fake;
    std::string dir = sb.sub("datos");
    Time reloj = Time::fromUnix(1800000000);
    std::vector<std::string> abiertos;
    int avisos = 0;
    std::unique_ptr<Cuenta> c = nueva(fake.url());

    std::unique_ptr<Cuenta> nueva(const std::string& base) {
        auto n = std::make_unique<Cuenta>(dir, base, [this] { avisos++; });
        n->ahora = [this] { return reloj; };
        n->abrir = [this](const std::string& url) -> Result<void> {
            abiertos.push_back(url);
            return {};
        };
        return n;
    }
    // Starts a sign-in; its state value.
    std::string entrar() {
        EXPECT_TRUE(c->Entrar(5000));
        return param(abiertos.back(), "estado");
    }
    // A whole sign-in, with the service's answer to the redemption.
    void firmar(const std::string& canje = kCanje) {
        fake.script("POST", "/api/app/canjear", FakeResponse::json(200, canje));
        auto estado = entrar();
        ASSERT_TRUE(c->Volver(Context::background(), "c0de", estado));
        fake.clearRequests();
    }
    std::string archivo() const { return pathJoin(dir, "cuenta.json"); }
    std::string estadoJSON() { return encodeValue(c->Estado()).value(); }
};

TEST(CuentaBase, OnlyHttpsOrLoopbackHttpCarryTheToken) {
    const std::map<std::string, std::string> casos{
        {"https://cuentas.example", "https://cuentas.example"},
        {"https://cuentas.example/", "https://cuentas.example"},
        {"https://cuentas.example:8443", "https://cuentas.example:8443"},
        {"http://127.0.0.1:4100", "http://127.0.0.1:4100"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"http://cuentas.example", ""},
        {"http://localhost:4100", ""},
        {"http://127.0.0.1.cuentas.example", ""},
        {"http://127.0.0.1@cuentas.example", ""},
        {"http://127.0.0.1:4100@cuentas.example", ""},
        {"https://cuentas.example?x=1", ""},
        {"https://", ""},
        {"ftp://cuentas.example", ""},
        {"cuentas.example", ""},
        {"", ""},
    };
    for (const auto& [in, want] : casos) EXPECT_EQ(baseCuenta(in), want) << in;
}

TEST(CuentaBase, SmallFunctions) {
    EXPECT_EQ(azar(24).size(), 32u);
    EXPECT_EQ(azar(32).size(), 43u);
    EXPECT_NE(azar(24), azar(24));
    EXPECT_EQ(azar(300).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(retoDe("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(htmlEsc(R"(<b>"a" & 'b'</b>)"), "&lt;b&gt;&quot;a&quot; &amp; 'b'&lt;/b&gt;");
    EXPECT_EQ(recortar("  ñandú  ", 3), "ñan");
}

TEST_F(CuentaTest, EntrarSendsTheBrowserWithStateAndChallenge) {
    ASSERT_TRUE(c->Entrar(5000));
    ASSERT_EQ(abiertos.size(), 1u);
    const auto& url = abiertos[0];
    EXPECT_TRUE(url.starts_with(fake.url() + "/entrar?app=1&estado=")) << url;
    EXPECT_EQ(param(url, "estado").size(), 32u);
    EXPECT_EQ(param(url, "puerto"), "5000");
    EXPECT_EQ(param(url, "reto").size(), 43u);
    EXPECT_NE(url.find("&puerto=5000&reto="), std::string::npos);
    EXPECT_TRUE(c->Estado().entrando);
    EXPECT_EQ(fake.count(), 0u);
}

TEST_F(CuentaTest, ReturnRedeemsTheCodeAndSavesAProtectedRecord) {
    fake.script("POST", "/api/app/canjear", FakeResponse::json(200, kCanje));
    auto estado = entrar();
    auto reto = param(abiertos.back(), "reto");
    int antes = avisos;
    ASSERT_TRUE(c->Volver(Context::background(), "c0de", estado));
    EXPECT_GT(avisos, antes);

    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/api/app/canjear");
    EXPECT_FALSE(reqs[0].hasHeader("Authorization"));
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    auto body = parseJson(reqs[0].body).value();
    EXPECT_EQ(reqs[0].body, R"({"codigo":"c0de","verificador":)" + jsonQuote(body["verificador"].get<std::string>()) + "}");
    auto verificador = body["verificador"].get<std::string>();
    EXPECT_EQ(verificador.size(), 43u);
    EXPECT_EQ(base64URLEncode(sha256Sum(verificador)), reto);
    EXPECT_EQ(abiertos.back().find(verificador), std::string::npos);  // the verifier never left before

    // One line, 0600 in a 0700 folder, the token nowhere in the clear.
    auto text = readFile(archivo()).value();
    EXPECT_EQ(modeOf(archivo()), 0600);
    EXPECT_EQ(modeOf(dir), 0700);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(text.starts_with(R"({"sesion":")")) << text;
    EXPECT_EQ(text.find("secreto-123"), std::string::npos);
    auto s = c->leerSesion();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->token, "secreto-123");
    EXPECT_EQ(s->desde, reloj);
    EXPECT_EQ(s->comprobada, reloj);

    auto e = c->Estado();
    EXPECT_TRUE(e.con);
    EXPECT_FALSE(e.entrando);
    EXPECT_EQ(e.nombre, "Ana");
    EXPECT_EQ(e.correo, "ana@ejemplo.org");
    EXPECT_EQ(e.redes.instagram, "@ana");
    EXPECT_EQ(e.desde, reloj.local().format("2006-01-02"));
}

TEST_F(CuentaTest, ReturnsThatDoNotMatchLeaveOrSpendTheSignIn) {
    const std::string malo = "esta entrada ya no vale. Vuelve a Tolvane y elige «Entrar» otra vez";
    fake.script("POST", "/api/app/canjear", FakeResponse::json(200, kCanje));
    auto ctx = Context::background();

    // Two "entrar": the first tab's state is refused, the second still signs in.
    auto primero = entrar();
    auto segundo = entrar();
    auto r = c->Volver(ctx, "c0de", primero);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), malo);
    EXPECT_TRUE(c->Estado().entrando);

    // One byte off: refused, and the right one still works.
    std::string torcido = segundo;
    torcido[5] = torcido[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(c->Volver(ctx, "c0de", torcido));
    EXPECT_FALSE(c->Volver(ctx, "c0de", segundo.substr(0, 31)));
    EXPECT_FALSE(c->Volver(ctx, "c0de", ""));
    EXPECT_EQ(fake.count(), 0u);
    ASSERT_TRUE(c->Volver(ctx, "c0de", segundo));
    EXPECT_EQ(fake.count(), 1u);

    // A code of 257 bytes: refused and spent; the same state then fails too.
    auto tercero = entrar();
    EXPECT_FALSE(c->Volver(ctx, std::string(257, 'c'), tercero));
    EXPECT_FALSE(c->Estado().entrando);
    EXPECT_FALSE(c->Volver(ctx, "c0de", tercero));
    // An empty code likewise.
    auto cuarto = entrar();
    EXPECT_FALSE(c->Volver(ctx, "", cuarto));
    EXPECT_FALSE(c->Volver(ctx, "c0de", cuarto));
    // 256 bytes pass.
    auto quinto = entrar();
    EXPECT_TRUE(c->Volver(ctx, std::string(256, 'c'), quinto));
    EXPECT_EQ(fake.count(), 2u);
}

TEST_F(CuentaTest, ASignInExpiresAfterTenMinutes) {
    fake.script("POST", "/api/app/canjear", FakeResponse::json(200, kCanje));
    auto estado = entrar();
    reloj = reloj.add(599.9);
    EXPECT_TRUE(c->Estado().entrando);
    reloj = reloj.add(0.1);
    EXPECT_FALSE(c->Estado().entrando);
    auto r = c->Volver(Context::background(), "c0de", estado);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "esta entrada ya no vale. Vuelve a Tolvane y elige «Entrar» otra vez");
    // Spent: not even a clock put back revives it.
    reloj = reloj.add(-300);
    EXPECT_FALSE(c->Volver(Context::background(), "c0de", estado));
    EXPECT_EQ(fake.count(), 0u);
}

TEST_F(CuentaTest, RedemptionFailures) {
    auto ctx = Context::background();
    struct Caso {
        FakeResponse answer;
        std::string want;
    };
    const std::vector<Caso> casos{
        {FakeResponse::json(200, R"({"token":"","perfil":{}})"), "el servidor de cuentas respondió algo que no pude comprobar"},
        {FakeResponse::json(200, R"({"perfil":{}})"), "el servidor de cuentas respondió algo que no pude comprobar"},
        {FakeResponse::text(200, "<html>"), "el servidor de cuentas respondió algo que no entendí"},
        {FakeResponse::json(400, R"({"error":"código vencido"})"), "código vencido"},
    };
    for (const auto& k : casos) {
        fake.script("POST", "/api/app/canjear", k.answer);
        auto r = c->Volver(ctx, "c0de", entrar());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), k.want);
        EXPECT_FALSE(fileExists(archivo()));
        fake.handle("POST", "/api/app/canjear", nullptr);
    }
}

TEST_F(CuentaTest, OpenerFailureDropsTheSignIn) {
    c->abrir = [](const std::string&) -> Result<void> { return fail("xdg-open: no hay navegador"); };
    auto r = c->Entrar(5000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no pude abrir el navegador: xdg-open: no hay navegador");
    EXPECT_FALSE(c->Estado().entrando);

    // The desktop opener's failure already is a sentence: the window is told
    // the sign-in's own words alone.
    c->abrir = [](const std::string&) -> Result<void> {
        return fail(Error("No se pudo abrir la página en el navegador", kNoSeAbrio));
    };
    auto otra = c->Entrar(5000);
    ASSERT_FALSE(otra);
    EXPECT_EQ(otra.error().text(), "no pude abrir el navegador");
    EXPECT_TRUE(otra.error().is(kNoSeAbrio));
    EXPECT_FALSE(c->Estado().entrando);
}

TEST_F(CuentaTest, CancelDropsThePendingSignIn) {
    c->CancelarEntrada();  // nothing pending: nothing happens
    auto estado = entrar();
    c->CancelarEntrada();
    EXPECT_FALSE(c->Estado().entrando);
    EXPECT_FALSE(c->Volver(Context::background(), "c0de", estado));
}

TEST_F(CuentaTest, BrokenForeignOrEmptyRecordsReadAsSignedOut) {
    const std::string fuera = R"({"con":false,"entrando":false,"redes":{"instagram":"","tiktok":"","youtube":"","web":""}})";
    EXPECT_EQ(estadoJSON(), fuera);
    ASSERT_TRUE(mkdirAll(dir, 0700));
    auto protegido = [](const std::string& plano) { return encryptKey(plano).value(); };
    const std::vector<std::string> registros{
        R"({"sesion":"no es base64!"})",
        R"({"sesion":""})",
        R"({"sesion":)" + jsonQuote(protegido(R"({"perfil":{"nombre":"Ana"}})")) + "}",
        R"({"sesion":)" + jsonQuote(protegido("no es json")) + "}",
        R"({"sesion":)" + jsonQuote(base64Encode("texto sin proteger")) + "}",
        "{roto",
        "[]",
    };
    for (const auto& reg : registros) {
        ASSERT_TRUE(writeFile(archivo(), reg, 0600));
        EXPECT_FALSE(c->leerSesion()) << reg;
        EXPECT_EQ(estadoJSON(), fuera) << reg;
    }
    // A record protected under another user's master key.
    firmar();
    EXPECT_TRUE(c->Estado().con);
    sb.setEnv("XDG_DATA_HOME", sb.sub("otro-usuario"));
    EXPECT_FALSE(c->leerSesion());
    EXPECT_EQ(estadoJSON(), fuera);
}

TEST_F(CuentaTest, ServiceAnswersBecomeTheirErrors) {
    firmar();
    auto ctx = Context::background();
    struct Caso {
        FakeResponse answer;
        std::string want;
        int estado;
    };
    const std::vector<Caso> casos{
        {FakeResponse::json(500, R"({"error":"x"})"), "x", 500},
        {FakeResponse::text(500, "no es json"), "el servidor de cuentas respondió 500", 500},
        {FakeResponse::json(404, R"({"error":""})"), "el servidor de cuentas respondió 404", 404},
        // Redirects are answers, never followed with the token.
        {FakeResponse{302, "", "text/plain", {{"Location", "http://127.0.0.1:1/robar"}}}, "el servidor de cuentas respondió 302", 302},
    };
    for (const auto& k : casos) {
        fake.script("GET", "/api/app/clases", k.answer);
        auto r = c->Clases(ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), k.want);
        const auto* d = r.error().as<errEstadoHTTP>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->estado, k.estado);
        fake.handle("GET", "/api/app/clases", nullptr);
    }
    fake.script("GET", "/api/app/clases", FakeResponse::text(200, "no es json"));
    auto r = c->Clases(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "el servidor de cuentas respondió algo que no entendí");
    for (const auto& q : fake.requests()) EXPECT_EQ(q.header("Authorization"), "Bearer secreto-123");
    EXPECT_TRUE(c->Estado().con);
}

TEST_F(CuentaTest, NothingListening) {
    // No test's server listens on port 1: a free port asked of the system
    // is never one below 1024, so none can take it meanwhile.
    c = nueva("http://127.0.0.1:1");
    ASSERT_TRUE(mkdirAll(dir, 0700));
    ASSERT_TRUE(c->guardarSesion(sesionCuenta{"t", {}, reloj, reloj}));
    auto r = c->Clases(Context::background());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no pude conectar con 127.0.0.1. Revisa tu conexión");
    EXPECT_TRUE(c->Estado().con);
    // Signing out works without the service.
    EXPECT_TRUE(c->Salir(Context::background()));
    EXPECT_FALSE(c->Estado().con);
    EXPECT_FALSE(fileExists(archivo()));
}

TEST_F(CuentaTest, RefusedSessionRemovesTheRecord) {
    for (int estado : {401, 403}) {
        firmar();
        fake.script("PUT", "/api/app/perfil", FakeResponse::json(estado, R"({"error":"token revocado"})"));
        int antes = avisos;
        auto r = c->GuardarPerfil(Context::background(), "Ana", "", "", "", "");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "tu sesión se cerró. Entra otra vez");
        EXPECT_GT(avisos, antes);
        EXPECT_FALSE(fileExists(archivo()));
        EXPECT_FALSE(c->Estado().con);
        fake.handle("PUT", "/api/app/perfil", nullptr);
    }
    // Other refusals keep it.
    firmar();
    fake.script("PUT", "/api/app/perfil", FakeResponse::json(409, R"({"error":"ese nombre ya existe"})"));
    auto r = c->GuardarPerfil(Context::background(), "Ana", "", "", "", "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "ese nombre ya existe");
    EXPECT_TRUE(c->Estado().con);
}

TEST_F(CuentaTest, SalirTellsTheServiceAndRemovesTheRecord) {
    firmar();
    fake.script("POST", "/api/app/salir", FakeResponse::json(500, "{}"));
    ASSERT_TRUE(c->Salir(Context::background()));
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/api/app/salir");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer secreto-123");
    EXPECT_FALSE(fileExists(archivo()));
    // Signed out already: nothing to tell, still fine.
    ASSERT_TRUE(c->Salir(Context::background()));
    EXPECT_EQ(fake.count(), 1u);
}

TEST_F(CuentaTest, ProfileIsTrimmedCutAndChecked) {
    auto ctx = Context::background();
    auto r = c->GuardarPerfil(ctx, "Ana", "", "", "", "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "primero entra con tu cuenta");
    firmar();

    fake.handle("PUT", "/api/app/perfil", [](const testing::FakeRequest& q) {
        auto b = parseJson(q.body).value();
        Json perfil{{"correo", "ana@ejemplo.org"}, {"nombre", b["nombre"]}, {"redes", b["redes"]}};
        return FakeResponse::json(200, encodeJson(Json{{"perfil", perfil}}).value());
    });
    struct Caso {
        std::string nombre, instagram, web;
        std::string error;       // empty: saved
        std::string sentNombre;  // what the service got
    };
    std::string tildes;
    for (int i = 0; i < 40; i++) tildes += "á";
    const std::vector<Caso> casos{
        {std::string(45, 'n'), "", "", "", std::string(40, 'n')},
        {tildes, "", "", "", tildes},
        {"   ", "", "", "escribe tu nombre en la comunidad", ""},
        {"", "", "", "escribe tu nombre en la comunidad", ""},
        {"Ana", "", "http://x", "el sitio web empieza por https://", ""},
        {"Ana", "", "HTTPS://x", "el sitio web empieza por https://", ""},
        {"Ana", " @ana ", "", "", "Ana"},
        {" Ana ", "", " https://ana.example ", "", "Ana"},
    };
    for (const auto& k : casos) {
        fake.clearRequests();
        auto hecho = c->GuardarPerfil(ctx, k.nombre, k.instagram, "", "", k.web);
        if (!k.error.empty()) {
            ASSERT_FALSE(hecho) << k.nombre;
            EXPECT_EQ(hecho.error().text(), k.error);
            EXPECT_EQ(fake.count(), 0u);
            continue;
        }
        ASSERT_TRUE(hecho) << hecho.error().text();
        auto q = fake.requests().at(0);
        EXPECT_EQ(q.method, "PUT");
        EXPECT_EQ(q.header("Authorization"), "Bearer secreto-123");
        auto b = parseJson(q.body).value();
        EXPECT_EQ(b["nombre"], k.sentNombre);
        EXPECT_EQ(b["redes"]["instagram"], trimSpace(k.instagram));
        EXPECT_EQ(b["redes"]["web"], trimSpace(k.web));
        EXPECT_EQ(c->Estado().nombre, k.sentNombre);
    }
    // The answer's profile replaces the saved one whole; the sign-in times stay.
    fake.handle("PUT", "/api/app/perfil", nullptr);
    fake.script("PUT", "/api/app/perfil",
                FakeResponse::json(200, R"({"perfil":{"correo":"nueva@ejemplo.org","nombre":"Ana R.","redes":{"tiktok":"@ar"}}})"));
    auto antes = c->leerSesion().value();
    reloj = reloj.add(3600);
    ASSERT_TRUE(c->GuardarPerfil(ctx, "Ana", "@ana", "", "", ""));
    auto s = c->leerSesion().value();
    EXPECT_EQ(s.perfil.correo, "nueva@ejemplo.org");
    EXPECT_EQ(s.perfil.nombre, "Ana R.");
    EXPECT_EQ(s.perfil.redes.instagram, "");
    EXPECT_EQ(s.perfil.redes.tiktok, "@ar");
    EXPECT_EQ(s.token, antes.token);
    EXPECT_EQ(s.desde, antes.desde);
    EXPECT_EQ(s.comprobada, antes.comprobada);
}

TEST_F(CuentaTest, ClassesAndBooking) {
    firmar();
    auto ctx = Context::background();
    for (const char* body : {R"({"clases":null})", "{}"}) {
        fake.script("GET", "/api/app/clases", FakeResponse::json(200, body));
        auto l = c->Clases(ctx);
        ASSERT_TRUE(l) << body;
        EXPECT_TRUE(l->empty());
        fake.handle("GET", "/api/app/clases", nullptr);
    }
    fake.script("POST", "/api/app/clases/*",
                FakeResponse::json(200, R"({"clases":[{"id":"c1","cuando":"2027-01-14T18:00:00-05:00","cupos":20,"libres":2,"mia":true}]})"));
    fake.clearRequests();
    // Refused here, nothing sent: ids that end, escape or fold the path.
    const std::vector<std::string> malos{"", "a/b", "a?b", "a#b", "%2e%2e", "a\\b", ".", "..", std::string(65, 'x')};
    for (const auto& id : malos) {
        auto r = c->Reservar(ctx, id);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error().text(), "fecha desconocida");
    }
    EXPECT_EQ(fake.count(), 0u);
    std::string largo(64, 'x');
    auto l = c->Reservar(ctx, largo);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->size(), 1u);
    EXPECT_EQ((*l)[0].libres, 2);
    EXPECT_TRUE((*l)[0].mia);
    auto q = fake.requests().at(0);
    EXPECT_EQ(q.path, "/api/app/clases/" + largo + "/reservar");
    EXPECT_EQ(q.body, "{}");
    EXPECT_EQ(q.header("Content-Type"), "application/json");
    auto dots = c->Reservar(ctx, "a.b");
    EXPECT_TRUE(dots);
    EXPECT_EQ(fake.requests().at(1).path, "/api/app/clases/a.b/reservar");
}

TEST_F(CuentaTest, AccountPages) {
    ASSERT_TRUE(c->AbrirPagina("borrar"));
    ASSERT_TRUE(c->AbrirPagina("invitacion"));
    EXPECT_EQ(abiertos, (std::vector<std::string>{fake.url() + "/cuenta/borrar", fake.url() + "/invitacion"}));
    auto r = c->AbrirPagina("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "página desconocida");
    EXPECT_EQ(abiertos.size(), 2u);
}

TEST_F(CuentaTest, WithoutAUsableBaseTheAccountIsOff) {
    firmar();
    for (const std::string base : {"", "http://cuentas.example"}) {
        auto apagada = nueva(base);
        EXPECT_FALSE(apagada->configurada());
        auto r = apagada->Entrar(5000);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "esta copia de Tolvane no tiene configurada la cuenta en línea");
        EXPECT_FALSE(apagada->Estado().con);
        EXPECT_FALSE(apagada->Clases(Context::background()));
        EXPECT_FALSE(apagada->AbrirPagina("borrar"));
    }
    EXPECT_EQ(fake.count(), 0u);
    EXPECT_EQ(abiertos.size(), 1u);
}

}  // namespace
}  // namespace studio
