// The notices around the account over loopback, with the real fake xdg-open
// and the fake account service: feedback reports copied, mailed and sent;
// the version notice against a feed on that service; the support prompt's
// days, exports and silences; the first-run welcome. Days, snoozes and the
// 12 hours pass on a FakeClock set to a wall time.
#include <gtest/gtest.h>

#include <mutex>

#include "account/cuenta.h"
#include "account/feedback.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/fabricante.h"
#include "support/fake_clock.h"
#include "support/fakes.h"
#include "server/project_api.h"
#include "support/http_test.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/servicio_cuenta.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

// Seconds in a day, the unit that FakeClock::advance and Time::add take here. It is a double, so
// sums built from it are cast to int64_t before they are compared with unix().
constexpr double kDia = 86400;
// 2027-01-14 12:00:00 UTC: midday, so a day step never meets midnight.
constexpr double kInicio = 1799928000;

// Runs one app with a live HTTP server against the fake account service, and the tests drive it
// with api(), then check the answer, the opened links, the service's log, the settings in memory
// or the file on disk. Member order matters, since each initialiser uses earlier members: pagos()
// needs svc, preparar() needs app, svc and abiertosTxt, and srv needs valores and reloj.
// Destruction runs backwards, so the server goes before the objects its services point to.
struct Avisos : ::testing::Test {
    studio::testing::TempApp app{"gui"};
    studio::testing::ServicioCuenta svc;
    studio::testing::FakeClock reloj{kInicio};
    Fabricante valores = pagos();
    std::string abiertosTxt = app.sandbox.sub("abiertos.txt");
    // Nothing reads this value. It is a member so that preparar() runs at this point of
    // construction, before srv starts answering requests with the replaced account and the altered
    // environment.
    bool listo = preparar();
    testsupport::LiveServer srv{servicios()};

    Fabricante pagos() {
        Fabricante f;
        f.cuenta = svc.url();
        f.versiones = svc.url() + "/version.json";
        f.descargas = "https://tolvane.example/descargas";
        f.feedback = "reportes@tolvane.example";
        f.breb = "@tolvane";
        f.titular = "Ana Ríos";
        f.paypal = "https://www.paypal.com/paypalme/tolvane";
        f.proyecto = "https://tolvane.example/proyecto";
        f.sitio = "https://tolvane.example";
        return f;
    }
    // Unsets BRENK_VERSION_URL so that a value from the developer's shell cannot stand in for
    // valores.versiones, and replaces the app's account with one that talks to svc. The callback
    // holds a plain App pointer, which holds up because that App owns the Cuenta that owns the
    // callback.
    bool preparar() {
        studio::testing::fakesOnPath(app.sandbox, {"xdg-open"});
        app.sandbox.setEnv("TOLVANE_FAKE_ABRIR", abiertosTxt);
        app.sandbox.setEnv("BRENK_VERSION_URL", std::nullopt);
        App* a = app.app.get();
        a->Cuenta = std::make_unique<Cuenta>(app.home, svc.url(), [a] { a->Bump(); });
        return true;
    }
    // Hands over pointers to valores and reloj, not copies. A test can therefore change a link or
    // advance the clock while the server runs, and the next request sees it.
    Servicios servicios() {
        Servicios s = serviciosDe(*app);
        s.fabricante = &valores;
        s.relojAvisos = &reloj;
        return s;
    }
    testsupport::HttpAnswer api(const std::string& method, const std::string& target, const std::string& body = "") {
        return testsupport::call(srv.port(), {method, target, {{"X-Token", srv.token()}}, body, ""});
    }
    // A body that does not parse becomes a null Json, so looking up a key gives null and the
    // expectation fails with a readable difference.
    static Json json(const testsupport::HttpAnswer& a) { return parseJson(a.body).value_or(Json()); }
    // Gives the empty string when the answer has no "error" key, which lets the case tables use ""
    // for success. The body has to be a JSON object, because value() throws on other types.
    static std::string error(const testsupport::HttpAnswer& a) { return json(a).value("error", ""); }
    // One entry for each non-empty line of the file named in TOLVANE_FAKE_ABRIR. A missing file
    // means that nothing has been opened yet and gives an empty list, not a failure.
    std::vector<std::string> abiertos() const {
        auto t = readFile(abiertosTxt);
        std::vector<std::string> out;
        if (!t) return out;
        for (auto& l : split(*t, "\n"))
            if (!l.empty()) out.push_back(l);
        return out;
    }
    // The requests the fake service got for a path.
    std::vector<Json> pedidos(const std::string& ruta) {
        std::vector<Json> out;
        // Keeps the log's order. Requests that rechazar() made fail are in it too: the 503 in
        // AFailingFeedIsAskedAgainAfterAnHour counts as one.
        for (auto& l : svc.registro())
            if (l["ruta"] == ruta) out.push_back(l);
        return out;
    }
    Config ajustes() { return app->Store->Config(); }
    // Reads what was really saved, where ajustes() gives the store's copy in memory. Call it only
    // after something has written the settings, since the file must exist and parse.
    Json enDisco() { return parseJson(readFile(app.home + "/config.json").value()).value(); }
};

// Expected answers are compared as parsed values, so spacing in the text does not matter. The text
// itself must be valid JSON.
Json obj(const std::string& text) {
    return parseJson(text).value();
}

// Sends version "9" on purpose: the expected mail and the forwarded report both say 6.2.0, which
// shows that the server puts in its own version and ignores the client's.
std::string reporte(const std::string& accion, const std::string& mensaje, const std::string& area = "Editor",
                    const std::string& tipo = "Problema") {
    Json j{{"area", area}, {"tipo", tipo}, {"mensaje", mensaje}, {"contacto", true}, {"version", "9"}, {"accion", accion}};
    return encodeJson(j).value();
}

}  // namespace

TEST_F(Avisos, FeedbackCopiesTheMailText) {
    auto a = api("POST", "/api/feedback", reporte("copiar", "a b+c\nd"));
    ASSERT_EQ(a.status, 200) << a.body;
    // The lines before the body end in \n, while the body uses \r\n throughout. The message's
    // single \n is converted as well, so "c\nd" arrives as "c\r\nd".
    EXPECT_EQ(json(a)["texto"],
              "Para: reportes@tolvane.example\nAsunto: [Feedback Tolvane] Editor · Problema\n\n"
              "Función: Editor\r\nTipo: Problema\r\nVersión: 6.2.0\r\n\r\na b+c\r\nd");
    EXPECT_TRUE(abiertos().empty());
}

TEST_F(Avisos, FeedbackOpensTheMailLinkUnlessItIsTooLong) {
    auto a = api("POST", "/api/feedback", reporte("correo", "a b+c\nd"));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_TRUE(hasPrefix(json(a)["texto"].get<std::string>(), "Para: reportes@tolvane.example\n"));
    auto abiertas = abiertos();
    ASSERT_EQ(abiertas.size(), 1u);
    const std::string& enlace = abiertas[0];
    EXPECT_TRUE(hasPrefix(enlace, "mailto:reportes@tolvane.example?subject=%5BFeedback%20Tolvane%5D%20Editor%20%C2%B7%20Problema&body="))
        << enlace;
    // In the link a space must be %20 and a plus sign %2B, because a mail program may show a bare
    // + as it stands. The message's \n is first turned into \r\n, hence %0D%0A.
    EXPECT_TRUE(contains(enlace, "a%20b%2Bc%0D%0Ad")) << enlace;
    EXPECT_TRUE(contains(enlace, "Versi%C3%B3n%3A%206.2.0%0D%0A")) << enlace;

    // 600 accented letters are 1,200 bytes, 2,400 once encoded.
    auto largo = api("POST", "/api/feedback", reporte("correo", repeat("é", 600)));
    // Each é becomes %C3%A9, six characters, so the message alone would take 600 × 6 = 3600 in the
    // link. The count of opened links below stays at 1, so the opener was not run for this report.
    EXPECT_EQ(largo.status, 400);
    EXPECT_EQ(error(largo), "Copia el reporte y pégalo en tu correo.");
    EXPECT_EQ(abiertos().size(), 1u);

    // An opener that refuses says the same.
    app.sandbox.setEnv("TOLVANE_FAKE_ABRIR_CODIGO", "3");
    auto roto = api("POST", "/api/feedback", reporte("correo", "hola"));
    EXPECT_EQ(roto.status, 400);
    EXPECT_EQ(error(roto), "Copia el reporte y pégalo en tu correo.");
}

TEST_F(Avisos, FeedbackChecksTheReport) {
    struct Caso {
        std::string body;
        int status;
        std::string error;
    };
    // The message limit counts characters, not bytes: 1200 ñ are 2400 bytes and pass, 1201 fail.
    // Blanks and line breaks around the message are dropped before counting, so the padded second
    // case passes and the blank one counts as empty. Area and type must be among the accepted
    // names. JSON that is broken or has a field of the wrong type gets a different message from a
    // report with bad contents.
    const std::vector<Caso> casos{
        {reporte("copiar", repeat("ñ", 1200)), 200, ""},
        {reporte("copiar", "  " + repeat("ñ", 1200) + "\r\n\r "), 200, ""},
        {reporte("copiar", repeat("ñ", 1201)), 400, "Revisa la función y el mensaje."},
        {reporte("copiar", " \r\n\r\t "), 400, "Revisa la función y el mensaje."},
        {reporte("copiar", "hola", "subtítulos"), 400, "Revisa la función y el mensaje."},
        {reporte("copiar", "hola", "Textos dinámicos"), 200, ""},
        {reporte("copiar", "hola", "Editor", "Queja"), 400, "Revisa la función y el mensaje."},
        {reporte("borrar", "hola"), 400, "Acción desconocida."},
        {"{", 400, "Revisa el reporte."},
        {R"({"area":"Editor","tipo":"Problema","mensaje":7,"accion":"copiar"})", 400, "Revisa el reporte."},
    };
    for (const auto& k : casos) {
        auto a = api("POST", "/api/feedback", k.body);
        EXPECT_EQ(a.status, k.status) << k.body.substr(0, 80) << " " << a.body;
        EXPECT_EQ(error(a), k.error) << k.body.substr(0, 80);
    }
    // The body's limit: 12 KiB passes to the checks, one byte more does not.
    std::string base = reporte("copiar", "hola");
    // Pads the report to exactly 12 × 1024 = 12288 bytes. Trailing spaces are legal JSON
    // whitespace, so only the size can decide the outcome. The report must be shorter than that,
    // or the unsigned subtraction would wrap.
    std::string relleno(12288 - base.size(), ' ');
    EXPECT_EQ(api("POST", "/api/feedback", base + relleno).status, 200);
    auto grande = api("POST", "/api/feedback", base + relleno + " ");
    EXPECT_EQ(grande.status, 400);
    EXPECT_EQ(error(grande), "Revisa el reporte.");
}

TEST_F(Avisos, FeedbackSendsWithTheSignIn) {
    const std::string fallo = "No pudimos confirmar el envío. Puedes abrir tu correo o copiar el reporte.";
    // Without a sign-in the answer is already 502, and the empty log below shows that no request
    // left for the service.
    auto fuera = api("POST", "/api/feedback", reporte("enviar", "se cae\r\nal exportar"));
    EXPECT_EQ(fuera.status, 502);
    EXPECT_EQ(error(fuera), fallo);
    EXPECT_TRUE(pedidos("/api/app/feedback").empty());

    svc.firmar(*app->Cuenta);
    auto a = api("POST", "/api/feedback", reporte("enviar", "se cae\r\nal exportar"));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(json(a), obj(R"({"ok":true})"));
    auto enviados = pedidos("/api/app/feedback");
    ASSERT_EQ(enviados.size(), 1u);
    // Compared as text, so the order of the keys counts too. Unlike the mail, the forwarded
    // message uses plain \n: the \r\n sent in is reduced. The "accion" field is not passed on.
    EXPECT_EQ(enviados[0]["cuerpo"],
              R"({"area":"Editor","tipo":"Problema","mensaje":"se cae\nal exportar","contacto":true,"version":"6.2.0"})");
    EXPECT_EQ(enviados[0]["tipo"], "application/json");
    EXPECT_TRUE(hasPrefix(enviados[0]["autorizacion"].get<std::string>(), "Bearer "));

    struct Caso {
        int estado;
        std::string cuerpo;
        int status;
        std::string error;
    };
    // Success takes status 200 together with "ok":true, so a 201 with the right body still fails,
    // as does a 200 with "ok":false or no JSON. Only 429 keeps its own status and text; the rest
    // become 502 with the general advice.
    const std::vector<Caso> casos{
        {429, "{}", 429, "Espera un minuto antes de enviar otro reporte."},
        {200, R"({"ok":false})", 502, fallo},
        {200, "no es JSON", 502, fallo},
        {201, R"({"ok":true})", 502, fallo},
        {500, R"({"error":"caído"})", 502, fallo},
    };
    for (const auto& k : casos) {
        svc.rechazar("/api/app/feedback", k.estado, k.cuerpo);
        auto r = api("POST", "/api/feedback", reporte("enviar", "otra vez"));
        EXPECT_EQ(r.status, k.status) << k.estado << " " << k.cuerpo;
        EXPECT_EQ(error(r), k.error);
    }
}

TEST_F(Avisos, VersionNoticeAsksTheFeedTwiceADayAtMost) {
    // 6.10.0 is newer than 6.2.0 only when the parts are compared as numbers; as text it would
    // sort first. The "pago" entry is higher still and must not be the one reported.
    svc.versiones(R"({"gratis":{"version":"6.10.0","seguridad":true},"pago":{"version":"9.0.0"}})");
    auto a = json(api("GET", "/api/actualizacion"));
    EXPECT_EQ(a, obj(R"({"activo":true,"actual":"6.2.0","hay":true,"mostrar":true,"seguridad":true,"ultima":"6.10.0"})"));
    auto feed = pedidos("/version.json");
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0]["agente"], "Tolvane/6.2.0");
    EXPECT_EQ(feed[0]["cache"], "no-cache");

    // Within 12 hours the answer stands.
    svc.versiones(R"({"gratis":{"version":"6.11.0"}})");
    // 12 hours are 43200 seconds. At 43199 the stored 6.10.0 is still given and the log stays at
    // one request; one second later the feed is asked again, so the limit itself already counts as
    // expired.
    reloj.advance(43199);
    EXPECT_EQ(json(api("GET", "/api/actualizacion"))["ultima"], "6.10.0");
    EXPECT_EQ(pedidos("/version.json").size(), 1u);
    reloj.advance(1);
    auto b = json(api("GET", "/api/actualizacion"));
    EXPECT_EQ(b["ultima"], "6.11.0");
    // The new feed has no "seguridad" key, so the flag falls back to false and does not linger
    // from the earlier answer.
    EXPECT_EQ(b["seguridad"], false);
    EXPECT_EQ(pedidos("/version.json").size(), 2u);
}

TEST_F(Avisos, VersionNoticeFeedsThatShowNothing) {
    struct Caso {
        std::string doc;
        bool ultima;  // the check succeeded
    };
    // A well-formed version that is equal or older is still reported as "ultima", just not
    // offered. The other documents count as failed checks: a version needs three plain numeric
    // parts, without prefix, trailing space or a five-digit part, inside an object's "gratis"
    // entry, and the document with 17000 characters of notes is too large.
    const std::vector<Caso> casos{
        {R"({"gratis":{"version":"6.2.0","seguridad":true}})", true},
        {R"({"gratis":{"version":"6.1.9"}})", true},
        {R"({"gratis":{"version":"6.2"}})", false},
        {R"({"gratis":{"version":"v6.3.0"}})", false},
        {R"({"gratis":{"version":"6.3.0 "}})", false},
        {R"({"gratis":{"version":"12345.0.0"}})", false},
        {R"({"pago":{"version":"7.0.0"}})", false},
        {R"(["6.3.0"])", false},
        {"{\"gratis\":{\"version\":\"6.3.0\",\"notas\":\"" + std::string(17000, 'x') + "\"}}", false},
    };
    for (const auto& k : casos) {
        svc.versiones(k.doc);
        // Makes the last answer or failure old enough that each case is really fetched. The third
        // case then also shows that a failed check drops the "ultima" that the second had found.
        reloj.advance(43200);
        auto a = json(api("GET", "/api/actualizacion"));
        EXPECT_EQ(a["hay"], false) << k.doc.substr(0, 60);
        EXPECT_EQ(a["mostrar"], false) << k.doc.substr(0, 60);
        EXPECT_EQ(a.contains("ultima"), k.ultima) << k.doc.substr(0, 60);
    }
}

TEST_F(Avisos, AFailingFeedIsAskedAgainAfterAnHour) {
    svc.versiones(R"({"gratis":{"version":"6.3.0"}})");
    svc.rechazar("/version.json", 503, "{}");
    auto a = json(api("GET", "/api/actualizacion"));
    EXPECT_EQ(a, obj(R"({"activo":true,"actual":"6.2.0","hay":false,"mostrar":false})"));
    // Status 0 lifts the refusal, so the feed would answer from here on. The notice still stays
    // hidden at 3599 seconds because a failure is remembered for 3600, a shorter time than the
    // 43200 of a success.
    svc.rechazar("/version.json", 0);
    reloj.advance(3599);
    EXPECT_EQ(json(api("GET", "/api/actualizacion"))["mostrar"], false);
    EXPECT_EQ(pedidos("/version.json").size(), 1u);
    reloj.advance(1);
    EXPECT_EQ(json(api("GET", "/api/actualizacion"))["mostrar"], true);
    EXPECT_EQ(pedidos("/version.json").size(), 2u);

    // The feed's own address, else the build's.
    valores.versiones = "";
    // With valores.versiones empty, this variable is the only remaining source of an address, so
    // the third request proves that it is used. The clock then moves 12 hours because the last
    // check succeeded and would otherwise still stand.
    app.sandbox.setEnv("BRENK_VERSION_URL", svc.url() + "/version.json");
    reloj.advance(43200);
    EXPECT_EQ(json(api("GET", "/api/actualizacion"))["ultima"], "6.3.0");
    EXPECT_EQ(pedidos("/version.json").size(), 3u);
}

TEST_F(Avisos, SnoozesNameOneVersion) {
    svc.versiones(R"({"gratis":{"version":"6.3.0","seguridad":true}})");
    ASSERT_EQ(json(api("GET", "/api/actualizacion"))["mostrar"], true);
    // The latest release, with security fixes: three days.
    ASSERT_EQ(api("POST", "/api/actualizacion", R"({"accion":"ahora-no","version":"6.3.0"})").status, 200);
    auto hasta = Time::parseRFC3339(enDisco()["avisoVersion"]["hasta"].get<std::string>()).value();
    // Three days apply because 6.3.0 is both what the feed last gave and marked as security:
    // 1799928000 + 3 × 86400 = 1800187200. Version 6.2.9 below is not the feed's latest and gets
    // 30 days instead.
    EXPECT_EQ(hasta.unix(), int64_t(kInicio + 3 * kDia));
    EXPECT_EQ(enDisco()["avisoVersion"]["omitida"], "6.3.0");
    EXPECT_EQ(json(api("GET", "/api/actualizacion"))["mostrar"], false);
    // Another version is snoozed 30 days; a later release shows at once.
    ASSERT_EQ(api("POST", "/api/actualizacion", R"({"accion":"ahora-no","version":"6.2.9"})").status, 200);
    hasta = Time::parseRFC3339(enDisco()["avisoVersion"]["hasta"].get<std::string>()).value();
    EXPECT_EQ(hasta.unix(), int64_t(kInicio + 30 * kDia));
    // Only one snooze is kept, so this replaces the one for 6.2.9 and ends three days after
    // kInicio. The 6.3.1 notice half a day later shows all the same, because the snooze names a
    // different version.
    ASSERT_EQ(api("POST", "/api/actualizacion", R"({"accion":"ahora-no","version":"6.3.0"})").status, 200);
    svc.versiones(R"({"gratis":{"version":"6.3.1"}})");
    reloj.advance(43200);
    auto a = json(api("GET", "/api/actualizacion"));
    EXPECT_EQ(a["ultima"], "6.3.1");
    EXPECT_EQ(a["mostrar"], true);
    // The snooze ends at its time.
    svc.versiones(R"({"gratis":{"version":"6.3.0"}})");
    // One day after kInicio the feed is back at 6.3.0, whose snooze is still running. The next
    // step reaches day 4, past the end on day 3, and the notice returns.
    reloj.advance(43200);
    EXPECT_EQ(json(api("GET", "/api/actualizacion"))["mostrar"], false);
    reloj.advance(3 * kDia);
    EXPECT_EQ(json(api("GET", "/api/actualizacion"))["mostrar"], true);

    struct Caso {
        std::string body;
        std::string error;
    };
    // A version must have three parts and must be present for "ahora-no". "instalar" also lacks a
    // version, yet is answered as an unknown action.
    for (const Caso& k : std::vector<Caso>{{R"({"accion":"ahora-no","version":"6.3"})", "versión no válida"},
                                          {R"({"accion":"ahora-no"})", "versión no válida"},
                                          {R"({"accion":"instalar"})", "acción desconocida"}}) {
        auto r = api("POST", "/api/actualizacion", k.body);
        EXPECT_EQ(r.status, 400) << k.body;
        EXPECT_EQ(error(r), k.error) << k.body;
    }
    EXPECT_EQ(api("POST", "/api/actualizacion", "{").status, 400);
}

TEST_F(Avisos, NoticesSwitchedOffAskNothing) {
    svc.versiones(R"({"gratis":{"version":"6.3.0"}})");
    app->Store->UpdateConfig([](Config& c) { c.SinAvisoVersiones = true; });
    EXPECT_EQ(json(api("GET", "/api/actualizacion")), obj(R"({"activo":false,"actual":"6.2.0","hay":false,"mostrar":false})"));
    // Checks the log as well as the answer: with notices off the feed must not even be contacted.
    EXPECT_TRUE(pedidos("/version.json").empty());
    // Nor does a build without a feed.
    app->Store->UpdateConfig([](Config& c) { c.SinAvisoVersiones = false; });
    // preparar() removed BRENK_VERSION_URL, so clearing this leaves no address at all.
    valores.versiones = "";
    EXPECT_EQ(json(api("GET", "/api/actualizacion"))["mostrar"], false);
    EXPECT_TRUE(pedidos("/version.json").empty());
}

TEST_F(Avisos, TheDownloadPageOpens) {
    ASSERT_EQ(api("POST", "/api/actualizacion", R"({"accion":"descargar"})").status, 200);
    EXPECT_EQ(abiertos(), std::vector<std::string>{"https://tolvane.example/descargas"});
    valores.descargas = "";
    auto sin = api("POST", "/api/actualizacion", R"({"accion":"descargar"})");
    EXPECT_EQ(sin.status, 400);
    EXPECT_EQ(error(sin), "no hay página de descarga");
}

TEST_F(Avisos, SupportShowsOnTheThirdDayThenWaitsAWeek) {
    // Asking is not free of effects: each call counts the current day and, when it answers true,
    // records the time shown. Extra calls would change the results that follow.
    auto inicio = [&] { return json(api("GET", "/api/apoyo?momento=inicio")); };
    auto a = inicio();
    EXPECT_EQ(a, obj(R"({"breb":"@tolvane","configurado":true,"mostrar":false,"paypal":"https://www.paypal.com/paypalme/tolvane","proyecto":"https://tolvane.example/proyecto","titular":"Ana Ríos"})"));
    reloj.advance(kDia);
    EXPECT_EQ(inicio()["mostrar"], false);
    reloj.advance(kDia);
    EXPECT_EQ(inicio()["mostrar"], true);
    EXPECT_EQ(ajustes().Apoyo.Dias, 3);
    // Days 0, 1 and 2 are the three counted days, so the first showing falls on day 2. Day 3 is
    // the fourth counted day but lies within the week. Day 10 is the fifth, because days without
    // use are not counted, and the last call shows again, eight days after the first.
    EXPECT_EQ(ajustes().Apoyo.UltimaVez.unix(), int64_t(kInicio + 2 * kDia));
    reloj.advance(kDia);
    EXPECT_EQ(inicio()["mostrar"], false);
    // "consulta" counts and never shows; "manual" shows and leaves the week alone.
    reloj.advance(7 * kDia);
    EXPECT_EQ(json(api("GET", "/api/apoyo?momento=consulta"))["mostrar"], false);
    EXPECT_EQ(ajustes().Apoyo.Dias, 5);
    EXPECT_EQ(json(api("GET", "/api/apoyo?momento=manual"))["mostrar"], true);
    EXPECT_EQ(ajustes().Apoyo.UltimaVez.unix(), int64_t(kInicio + 2 * kDia));
    EXPECT_EQ(ajustes().Apoyo.Dias, 5);
    EXPECT_EQ(json(api("GET", "/api/apoyo"))["mostrar"], false);
    EXPECT_EQ(inicio()["mostrar"], true);
}

TEST_F(Avisos, SupportAfterExports) {
    // Reaches the three days of use through "consulta", which never shows. No showing has started
    // the week's wait, so the number of exports alone decides below: one is too few, two are
    // enough.
    for (int i = 0; i < 3; i++) {
        api("GET", "/api/apoyo?momento=consulta");
        reloj.advance(kDia);
    }
    app->Store->ApoyoExporto();
    EXPECT_EQ(json(api("GET", "/api/apoyo?momento=exportar"))["mostrar"], false);
    app->Store->ApoyoExporto();
    EXPECT_EQ(json(api("GET", "/api/apoyo?momento=exportar"))["mostrar"], true);
    // The call before it has just shown the prompt and started the wait, so the same question now
    // gets false.
    EXPECT_EQ(json(api("GET", "/api/apoyo?momento=exportar"))["mostrar"], false);
    EXPECT_EQ(enDisco()["apoyo"]["exportaciones"], 2);
}

TEST_F(Avisos, SupportedSilencesFor120Days) {
    for (int i = 0; i < 3; i++) {
        api("GET", "/api/apoyo?momento=consulta");
        reloj.advance(kDia);
    }
    // The loop leaves the clock on day 3, so the silence runs to day 3 + 120 = 123. Day 122 is
    // still silent except for "manual", and one second past day 123 the prompt shows again.
    ASSERT_EQ(api("POST", "/api/apoyo", R"({"accion":"ya"})").status, 200);
    EXPECT_EQ(Time::parseRFC3339(enDisco()["apoyo"]["silencioHasta"].get<std::string>()).value().unix(),
              int64_t(kInicio + 123 * kDia));
    reloj.advance(119 * kDia);
    EXPECT_EQ(json(api("GET", "/api/apoyo?momento=inicio"))["mostrar"], false);
    EXPECT_EQ(json(api("GET", "/api/apoyo?momento=manual"))["mostrar"], true);
    reloj.advance(kDia + 1);
    EXPECT_EQ(json(api("GET", "/api/apoyo?momento=inicio"))["mostrar"], true);
}

TEST_F(Avisos, SupportLinks) {
    ASSERT_EQ(api("POST", "/api/apoyo", R"({"accion":"paypal"})").status, 200);
    ASSERT_EQ(api("POST", "/api/apoyo", R"({"accion":"proyecto"})").status, 200);
    EXPECT_EQ(abiertos(), (std::vector<std::string>{"https://www.paypal.com/paypalme/tolvane",
                                                    "https://tolvane.example/proyecto"}));
    struct Caso {
        std::string paypal, proyecto;
        std::string paypalVisto, proyectoVisto;
    };
    // A link that fails its check is given as an empty string. PayPal links need https, the exact
    // host and an accepted path; a host that merely begins with the right name is refused. The
    // project link that passes has the host of sitio and a path below it, while the bare site
    // address is refused.
    const std::vector<Caso> casos{
        {"https://paypal.me/tolvane", "https://tolvane.example/p/1", "https://paypal.me/tolvane",
         "https://tolvane.example/p/1"},
        {"https://www.paypal.com/donate?x=1", "https://tolvane.example.otro.org/p", "", ""},
        {"http://paypal.me/tolvane", "https://otro.example/proyecto", "", ""},
        {"https://paypal.me.otro.org/x", "https://tolvane.example", "", ""},
    };
    for (const auto& k : casos) {
        // The server reads valores through its pointer, so each row takes effect at once. After
        // the loop the last row remains, with both links refused, which is why the two actions
        // below answer 400 and open nothing.
        valores.paypal = k.paypal;
        valores.proyecto = k.proyecto;
        auto a = json(api("GET", "/api/apoyo?momento=manual"));
        EXPECT_EQ(a["paypal"], k.paypalVisto) << k.paypal;
        EXPECT_EQ(a["proyecto"], k.proyectoVisto) << k.proyecto;
        EXPECT_EQ(json(api("GET", "/api/bienvenida"))["proyecto"], k.proyectoVisto);
    }
    auto p = api("POST", "/api/apoyo", R"({"accion":"paypal"})");
    EXPECT_EQ(p.status, 400);
    EXPECT_EQ(error(p), "no hay enlace de PayPal");
    auto q = api("POST", "/api/apoyo", R"({"accion":"proyecto"})");
    EXPECT_EQ(q.status, 400);
    EXPECT_EQ(error(q), "no hay enlace del proyecto");
    auto x = api("POST", "/api/apoyo", R"({"accion":"donar"})");
    EXPECT_EQ(x.status, 400);
    EXPECT_EQ(error(x), "acción desconocida");
    EXPECT_EQ(abiertos().size(), 2u);
}

TEST_F(Avisos, SupportWithoutPaymentDetailsStaysSilentButCounts) {
    // Clears every detail at once. Four days of use would be enough for a showing, but without
    // details even "manual" stays hidden.
    valores = Fabricante{};
    for (int i = 0; i < 4; i++) {
        auto a = json(api("GET", "/api/apoyo?momento=inicio"));
        EXPECT_EQ(a, obj(R"({"breb":"","configurado":false,"mostrar":false,"paypal":"","proyecto":"","titular":""})"));
        reloj.advance(kDia);
    }
    EXPECT_EQ(json(api("GET", "/api/apoyo?momento=manual"))["mostrar"], false);
    // The loop counts days 0 to 3 and leaves the clock on day 4. The count is still 4 after the
    // "manual" call, so that moment does not count a day.
    EXPECT_EQ(ajustes().Apoyo.Dias, 4);
    EXPECT_TRUE(ajustes().Apoyo.UltimaVez.isZero());
}

TEST_F(Avisos, OneDayCountedTwiceSavesOnce) {
    Time t = Time::fromUnix(int64_t(kInicio));
    app->Store->ApoyoUso(t);
    std::string archivo = app.home + "/config.json";
    ASSERT_TRUE(fileExists(archivo));
    // Removing the file makes a write visible: if the second use, an hour later, saved anything,
    // the file would be back. The next day's use writes it again with both days and the first
    // date, taken from the store's memory.
    ASSERT_EQ(::unlink(archivo.c_str()), 0);
    app->Store->ApoyoUso(t.add(3600));
    EXPECT_FALSE(fileExists(archivo));
    app->Store->ApoyoUso(t.add(kDia));
    ASSERT_TRUE(fileExists(archivo));
    EXPECT_EQ(enDisco()["apoyo"]["dias"], 2);
    // The layout follows Go's style, where this reference date stands for year-month-day. The
    // stored day is a local one, so the expected text goes through local() too.
    EXPECT_EQ(enDisco()["apoyo"]["primerDia"], t.local().format("2006-01-02"));
}

TEST_F(Avisos, TheWelcomeShowsOnce) {
    EXPECT_EQ(json(api("GET", "/api/bienvenida")), obj(R"({"mostrar":true,"proyecto":"https://tolvane.example/proyecto"})"));
    // A failing opener leaves it unmarked.
    app.sandbox.setEnv("TOLVANE_FAKE_ABRIR_CODIGO", "4");
    auto roto = api("POST", "/api/bienvenida", R"({"accion":"proyecto"})");
    EXPECT_EQ(roto.status, 400);
    EXPECT_FALSE(error(roto).empty());
    EXPECT_EQ(json(api("GET", "/api/bienvenida"))["mostrar"], true);
    // Removes the variable so the opener works again; the "proyecto" action further down expects
    // 200.
    app.sandbox.setEnv("TOLVANE_FAKE_ABRIR_CODIGO", std::nullopt);

    ASSERT_EQ(api("POST", "/api/bienvenida", R"({"accion":"vista"})").status, 200);
    std::string dia = Time::fromUnix(int64_t(kInicio)).local().format("2006-01-02");
    EXPECT_EQ(enDisco()["bienvenida"], dia);
    reloj.advance(2 * kDia);
    // Two days later, neither a second "vista" nor opening the project may move the stored date:
    // it keeps the first day.
    ASSERT_EQ(api("POST", "/api/bienvenida", R"({"accion":"vista"})").status, 200);
    ASSERT_EQ(api("POST", "/api/bienvenida", R"({"accion":"proyecto"})").status, 200);
    EXPECT_EQ(enDisco()["bienvenida"], dia);
    EXPECT_EQ(json(api("GET", "/api/bienvenida"))["mostrar"], false);
    // Also for the next start.
    auto otro = OpenStore(app.home).value();
    EXPECT_EQ(otro->Config().Bienvenida, dia);

    auto x = api("POST", "/api/bienvenida", R"({"accion":"cerrar"})");
    EXPECT_EQ(x.status, 400);
    EXPECT_EQ(error(x), "acción desconocida");
}

TEST_F(Avisos, TheWelcomeProjectLinkMarksIt) {
    ASSERT_EQ(api("POST", "/api/bienvenida", R"({"accion":"proyecto"})").status, 200);
    EXPECT_EQ(abiertos(), std::vector<std::string>{"https://tolvane.example/proyecto"});
    // Opening the project counts as having seen the welcome, without a separate "vista".
    EXPECT_EQ(json(api("GET", "/api/bienvenida"))["mostrar"], false);
}

// Uses ProjectApi instead of the Avisos fixture, because it needs a project and a real render. The
// render request returns while the work goes on in the background, so the test polls for the
// results.
TEST(AvisosExportar, AFinishedBackgroundExportCountsOne) {
    testsupport::ProjectApi f;
    std::string v = makeTestVideo(f.app->WS.Folder("importados"), 1, 160, 90, {.fps = 25, .audio = true});
    std::string rel = f.app->WS.Rel(v).value_or(v);
    auto p = f.api("POST", "/api/projects", Json{{"name", "Cuenta"}, {"srcs", Json::array({rel})}}.dump());
    ASSERT_EQ(p.status, 200) << p.body;
    std::string id = parseJson(p.body).value().value("id", "");
    auto r = f.api("POST", "/api/projects/" + id + "/render", R"({"format":"mp4","height":240})");
    ASSERT_EQ(r.status, 200) << r.body;
    // Counted in the settings file once the export has ended.
    auto enDisco = [&] {
        // Gives 0 while the file is missing, unreadable as JSON or without the counter, so polling
        // simply continues. The is_object() check comes first because value() throws on other
        // types.
        auto texto = readFile(f.app.home + "/config.json");
        auto j = texto ? parseJson(*texto) : Result<Json>(Json());
        return j && j->is_object() ? j->value("/apoyo/exportaciones"_json_pointer, 0) : 0;
    };
    ASSERT_TRUE(waitUntil([&] { return enDisco() == 1; }, 120));
    EXPECT_TRUE(waitUntil([&] {
        auto st = parseJson(f.api("GET", "/api/projects/" + id).body).value()["render"];
        // A missing flag counts as still running, so the wait cannot end early on an incomplete
        // state.
        return st.is_object() && !st.value("running", true);
    }));
    // Read after the render has stopped, to catch a second count added between the first save and
    // the end.
    EXPECT_EQ(f.app->Store->Config().Apoyo.Exportaciones, 1);
}
