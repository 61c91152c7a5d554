// Window orders on a fake clock: the two actions answered at once, the order
// the window takes and reports, and every way an order ends without it.
#include <gtest/gtest.h>

#include <ctime>
#include <future>

#include "base/files.h"
#include "chatlink/registro.h"
#include "server/chat.h"
#include "server/server.h"
#include "support/conector.h"
#include "support/fake_clock.h"
#include "support/http_test.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Expected when the deadline passes, when the window reports "bloqueada" and when the caller goes
// away.
const std::string kNoConfirmo =
    "Tolvane no confirmó la acción. Revisa la ventana, los borradores y el permiso antes de reintentar.";

// 13 rows: the phrases start every 1.5 s from 0.5 s; row 13 marks the end.
std::vector<fraseChat> filas() {
    std::vector<fraseChat> rows;
    // Row 3 starts at 0.5 + 1.5 * 2 = 3.5 and row 12 at 17. Row 13 would fall at 18.5 but is moved
    // to 23.5 below, and its empty text marks it as the end only.
    for (int n = 1; n <= 13; n++) rows.push_back({0.5 + 1.5 * (n - 1), n <= 12 ? "Frase " + std::to_string(n) : "", ""});
    rows[0] = {0.5, "¿Por qué una", "naranja"};
    rows[2].enfasis = "  tres ";
    rows[12].segundo = 23.5;
    return rows;
}

// A server whose chat link is already set up, driven from both sides: accion and esperar act for
// the caller, ventana for the window. The server keeps the address of reloj, so the clock is
// declared before it and must outlive it.
struct Ordenes {
    TempApp t{"gui"};
    FakeClock reloj{double(std::time(nullptr))};
    ConectorDePrueba conector{t.dir};
    std::unique_ptr<testsupport::LiveServer> srv;
    std::vector<fraseChat> rows = filas();

    Ordenes() {
        Servicios svc = serviciosDe(*t.app);
        svc.chat.datos = t.home;
        svc.chat.puertoPedido = 1;
        svc.chat.reloj = &reloj;
        srv = std::make_unique<testsupport::LiveServer>(svc);
        ChatLink& l = link();
        std::lock_guard lk(l.mu);
        l.pelicula = "Brenk-Plaza";
        // ventana passes this same revision with its requests.
        l.revision = "abcdefabcdefabcdef01";
        l.control = true;
        l.directo = true;
        l.consultada = true;
    }
    ~Ordenes() {
        srv.reset();
    }
    Server& server() { return srv->server(); }
    ChatLink& link() { return *server().chat(); }

    // The action carried out under the link's lock: what it wrote, and the order it made.
    std::pair<Response, std::shared_ptr<ordenChat>> accion(acciones::Accion a) {
        Response w;
        std::lock_guard lk(link().mu);
        // A null order means that w already holds the answer, be it a result as for "ritmo" or a
        // 409. Otherwise the answer comes later, from esperarOrden.
        auto o = accionEstudio(link(), nullptr, w, a, rows);
        return {std::move(w), o};
    }
    // The waiting request, on a task of its own.
    std::future<Response> esperar(const std::shared_ptr<ordenChat>& o, Context ctx = Context::background()) {
        // The order and the context are copied into the task. The link's lock is not held here,
        // unlike in accion and ventana, so the window can act while this waits. A future from
        // std::async waits for its task when destroyed, so it must be declared after the fixture
        // it uses.
        return std::async(std::launch::async, [this, o, ctx] {
            Response w;
            esperarOrden(link(), w, ctx, o);
            return w;
        });
    }
    // One request from the window: "tomar" claims the order with that id, and "resultado" reports
    // how it ended, with a view and a position for "pantalla".
    Response ventana(const std::string& accion, const std::string& id, const std::string& estado = "",
                     const std::string& vista = "", double posicion = 0) {
        peticionControl p;
        p.accion = accion;
        p.id = id;
        p.estado = estado;
        p.vista = vista;
        p.posicion = posicion;
        Response w;
        std::lock_guard lk(link().mu);
        ordenVentana(link(), w, p, "abcdefabcdefabcdef01");
        return w;
    }
};

acciones::Accion pide(std::string herramienta, std::optional<int> numero = std::nullopt) {
    acciones::Accion a;
    a.Herramienta = std::move(herramienta);
    a.Numero = numero;
    return a;
}

// The answer as written, its keys sorted as the writer sorts them.
Json cuerpo(const Response& w) {
    return parseJson(w.body()).value();
}
Json json(std::string_view text) {
    return sortedKeys(parseJson(text).value());
}

std::string error(const Response& w) {
    return cuerpo(w).value("error", "");
}

}  // namespace

TEST(WindowOrders, RitmoCountsWordsAndTimesEveryPhrase) {
    Ordenes e;
    int64_t rev = e.t.app->Rev();
    auto [w, o] = e.accion(pide("ritmo"));
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(w.status(), 200);
    Json r = cuerpo(w);
    // Thirteen rows give twelve phrases, as the last row only closes the twelfth.
    ASSERT_EQ(r.size(), 12u);
    // Text and emphasis count together: "¿Por qué una" plus "naranja" is four words. The phrase
    // ends where the next row starts, at 0.5 + 1.5 = 2.
    EXPECT_EQ(r[0], json(R"({"numero":1,"palabras":4,"desde":0.5,"hasta":2})"));
    EXPECT_EQ(r[2]["palabras"], 3);
    EXPECT_EQ(r[11]["hasta"], 23.5);
    EXPECT_EQ(e.link().orden, nullptr);
    // "ritmo" is answered at once, so it leaves no order and doesn't move the app's revision.
    EXPECT_EQ(e.t.app->Rev(), rev);
}

TEST(WindowOrders, AnOrderIsPublishedAndASecondOneRefused) {
    Ordenes e;
    int64_t rev = e.t.app->Rev();
    auto [w, o] = e.accion(pide("ir_a_frase", 3));
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(w.wroteHeader());
    EXPECT_EQ(o->segundo, 3.5);
    EXPECT_EQ(o->id.size(), 20u);
    EXPECT_EQ(e.t.app->Rev(), rev + 1);
    // The deadline is seven seconds on the fake clock; the tolerance covers the conversion between
    // nanoseconds and a double.
    EXPECT_NEAR(double(o->vence.unixNano()) / 1e9, e.reloj.now() + 7, 0.001);
    Json st = e.link().estadoChat()["orden"];
    EXPECT_EQ(st["id"], o->id);
    EXPECT_EQ(st["herramienta"], "ir_a_frase");
    EXPECT_FALSE(st.contains("texto"));

    auto [w2, o2] = e.accion(pide("pausa"));
    EXPECT_EQ(o2, nullptr);
    EXPECT_EQ(w2.status(), 409);
    EXPECT_EQ(error(w2), "Termina primero la acción o propuesta pendiente en Tolvane.");

    // A pending proposal refuses an order the same way.
    {
        // The braces release the lock before accion is called, as accion takes it itself.
        std::lock_guard lk(e.link().mu);
        e.link().cerrar();
        e.link().propuesta = Json{{"id", "x"}};
    }
    // cerrar answers the pending order with "cancelada", even though nobody was waiting for it.
    EXPECT_EQ(o->respuesta->valor, "cancelada");
    EXPECT_EQ(error(e.accion(pide("pausa")).first), "Termina primero la acción o propuesta pendiente en Tolvane.");
}

TEST(WindowOrders, NarrarCarriesThePhrasesTrimmed) {
    Ordenes e;
    auto [w, o] = e.accion(pide("narrar"));
    ASSERT_NE(o, nullptr);
    // "Frase 3", a joining blank and "  tres " make three blanks in the middle, which stay, and
    // one at the end, which goes. The empty thirteenth row adds no line.
    EXPECT_TRUE(o->texto.starts_with("¿Por qué una naranja\nFrase 2\nFrase 3   tres\nFrase 4"));
    EXPECT_TRUE(o->texto.ends_with("\nFrase 12"));
    {
        // Without this, the pending order would refuse the next one.
        std::lock_guard lk(e.link().mu);
        e.link().cerrar();
    }
    // Only the ends of the joined phrase are trimmed.
    EXPECT_EQ(e.accion(pide("narrar", 3)).second->texto, "Frase 3   tres");
}

TEST(WindowOrders, TheWindowTakesCarriesOutAndReports) {
    Ordenes e;
    auto [w, o] = e.accion(pide("ir_a_frase", 3));
    auto espera = e.esperar(o);
    // "resultado" before "tomar", a wrong id, a second "tomar": refused.
    EXPECT_EQ(error(e.ventana("resultado", o->id, "ok")), "Las frases cambiaron. Revisa la película y vuelve a compartirla.");
    EXPECT_EQ(e.ventana("tomar", "otro").status(), 409);
    // Read after the order was published. Taking it leaves the revision alone and finishing it
    // adds one.
    int64_t rev = e.t.app->Rev();
    EXPECT_EQ(cuerpo(e.ventana("tomar", o->id)), json(R"({"ok":true})"));
    EXPECT_EQ(e.t.app->Rev(), rev);
    EXPECT_EQ(e.ventana("tomar", o->id).status(), 409);
    // An unknown state is refused without using up the order, since the "ok" that follows is still
    // accepted.
    EXPECT_EQ(e.ventana("resultado", o->id, "hecho").status(), 400);
    EXPECT_EQ(cuerpo(e.ventana("resultado", o->id, "ok")), json(R"({"ok":true})"));
    Response r = espera.get();
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(cuerpo(r), json(R"({"herramienta":"ir_a_frase","resultado":"cabezal situado"})"));
    EXPECT_EQ(e.link().orden, nullptr);
    EXPECT_EQ(e.t.app->Rev(), rev + 1);
}

TEST(WindowOrders, PantallaReportsTheViewOrStaysPending) {
    Ordenes e;
    auto [w, o] = e.accion(pide("pantalla"));
    auto espera = e.esperar(o);
    ASSERT_EQ(e.ventana("tomar", o->id).status(), 200);
    // The first report names the view "editor"; the next gives second 25, past the last row at
    // 23.5. Both get a 400 and leave the order pending, so the window can report again.
    Response mala = e.ventana("resultado", o->id, "ok", "editor", 3);
    EXPECT_EQ(mala.status(), 400);
    EXPECT_EQ(error(mala), "Revisa la copia de Vi redoziv er uza duzudad y sus frases.");
    EXPECT_EQ(e.ventana("resultado", o->id, "ok", "voz", 25).status(), 400);
    EXPECT_EQ(e.link().orden, o);
    EXPECT_EQ(e.ventana("resultado", o->id, "ok", "película en pausa", 12.25).status(), 200);
    EXPECT_EQ(cuerpo(espera.get()), json(R"({"vista":"película en pausa","segundo_pelicula":12.25})"));
}

TEST(WindowOrders, EndsWithoutTheWindow) {
    struct Caso {
        std::string estado;  // the window's answer; empty: none, the deadline passes
        std::string error;
    };
    for (const Caso& c : std::vector<Caso>{{"borrador", "Hay un borrador de voz en Tolvane. Se conservó intacto."},
                                           {"bloqueada", kNoConfirmo},
                                           {"", kNoConfirmo}}) {
        Ordenes e;
        auto [w, o] = e.accion(pide("narrar"));
        auto espera = e.esperar(o);
        if (c.estado.empty()) {
            // The waiting task has to be asleep on the fake clock first, so that moving the clock
            // is what wakes it.
            ASSERT_TRUE(e.reloj.waitForSleepers(1));
            e.reloj.advance(6.9);
            // At 6.9 of the 7 seconds the request must still be waiting; these 50 ms are real
            // time. The remaining 0.1 reaches the deadline.
            EXPECT_EQ(espera.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            e.reloj.advance(0.1);
            // Too late for the window.
            EXPECT_EQ(e.ventana("tomar", o->id).status(), 409);
        } else {
            ASSERT_EQ(e.ventana("tomar", o->id).status(), 200);
            ASSERT_EQ(e.ventana("resultado", o->id, c.estado).status(), 200);
        }
        Response r = espera.get();
        EXPECT_EQ(r.status(), 409) << c.estado;
        EXPECT_EQ(error(r), c.error) << c.estado;
        // However the order ended, it is cleared from the link and from the published state.
        EXPECT_EQ(e.link().orden, nullptr);
        EXPECT_TRUE(e.link().estadoChat()["orden"].is_null());
    }
}

TEST(WindowOrders, ACodeEndingSoonerShortensTheWaitAndAGoneCallerCancels) {
    Ordenes e;
    // Three seconds is less than the usual seven, so the order's deadline becomes the moment the
    // code ends.
    Time hasta = Time::fromUnixNano(int64_t((e.reloj.now() + 3) * 1e9));
    {
        std::lock_guard lk(e.link().mu);
        e.link().directo = false;
        e.link().codigo = "0123456789abcdef0123";
        e.link().hasta = hasta;
    }
    auto [w, o] = e.accion(pide("reproducir"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->vence.unixNano(), hasta.unixNano());
    auto espera = e.esperar(o);
    ASSERT_TRUE(e.reloj.waitForSleepers(1));
    e.reloj.advance(3);
    EXPECT_EQ(error(espera.get()), kNoConfirmo);

    // The caller goes away: the order is cancelled at once.
    {
        std::lock_guard lk(e.link().mu);
        // The first code has now run out on the fake clock, so its end is moved 600 seconds ahead
        // to allow a new order.
        e.link().hasta = Time::fromUnixNano(int64_t((e.reloj.now() + 600) * 1e9));
    }
    auto [w2, o2] = e.accion(pide("volver"));
    ASSERT_NE(o2, nullptr);
    auto [ctx, cancel] = withCancel(Context::background());
    auto ida = e.esperar(o2, ctx);
    // The clock isn't moved after this order is made, so only the cancelled context can end the
    // wait.
    cancel();
    EXPECT_EQ(error(ida.get()), kNoConfirmo);
    EXPECT_EQ(o2->respuesta->valor, "cancelada");
    EXPECT_EQ(e.link().orden, nullptr);
}
