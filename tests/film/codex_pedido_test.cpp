// A film request handed to Codex over the AI Film route on loopback, with the
// fake codex of tests/fakes on the search path: the job's states, details and
// activity while it writes, its plan for review, the request changed
// meanwhile, a discarded run's process tree, and a layer-only failure kept as
// a draft that the layer repair feeds back to Codex.
#include <gtest/gtest.h>

#include <filesystem>

#include "acciones/planes.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "chatlink/registro.h"
#include "film/cine_capas_codex.h"
#include "film/cine_codex.h"
#include "requests/requests.h"
#include "server/chat.h"
#include "server/cine_chat.h"
#include "server/server.h"
#include "support/conector.h"
#include "support/fakes.h"
#include "support/http_test.h"
#include "support/motor_explainer.h"
#include "support/procs.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;
using acciones::Escena;
using acciones::Plan;

namespace {

// The stock scene with its text emptied and its length set, so scenes differ only where a test
// changes them. The default of 4 seconds matters to the total in tresEscenas.
acciones::Escena dibujo(double segundos = 4) {
    acciones::Escena e = planes::escenaOriginal();
    e.Estilo = "brenk-dimensional";
    e.Texto = "";
    e.Segundos = segundos;
    return e;
}

// Three scenes of 4 seconds add up to 12, the same duration that pedido() puts in the brief.
// Change one and the other should follow.
Plan tresEscenas() {
    Plan p = planes::plan(0);
    p.Escenas = {dibujo(), dibujo(), dibujo()};
    return p;
}

// Members are built in this order and destroyed in reverse, so the temporary app comes first: the
// engine, the connector and the log path all use its directory. The server is held by pointer
// because it can start only once the constructor body has set up the environment.
struct CodexPedido : ::testing::Test {
    TempApp t{"gui"};
    MotorDePrueba motor{*t, t.dir + "/motor"};
    ConectorDePrueba conector{t.dir};
    std::unique_ptr<testsupport::LiveServer> srv;
    std::string log = t.dir + "/codex.log";

    CodexPedido() {
        (void)mkdirAll(t.dir + "/tmp");
        // A temporary directory of the test's own lets carpetasCodex() count leftover run folders
        // without seeing those of other processes.
        t.sandbox.setEnv("TMPDIR", t.dir + "/tmp");
        fakesOnPath(t.sandbox, {"codex"});
        t.sandbox.setEnv("FAKE_CODEX_LOG", log);
        t.sandbox.setEnv("FAKE_CODEX_STARTS", t.dir + "/codex.starts");
        // Writes a valid default plan before the server starts. A test that wants another calls
        // plan() again before its post.
        plan(tresEscenas());
        Servicios svc = serviciosDe(*t.app);
        svc.chat.datos = t.home;
        svc.chat.puertoPedido = 1;
        srv = std::make_unique<testsupport::LiveServer>(svc);
    }
    // The check is an EXPECT, so the server is still shut down when the wait of up to 60 seconds
    // runs out.
    ~CodexPedido() override {
        // A discarded run still ends its task; the server waits for it.
        EXPECT_TRUE(waitUntil([] { return codexEnCurso() == 0; }, 60));
        srv.reset();
    }
    // Overwrites the same plan.json on each call, so the last plan written is the one on disk. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void plan(const Plan& p) {
        ASSERT_TRUE(writeFile(t.dir + "/plan.json", *marshal(p)));
        t.sandbox.setEnv("FAKE_CODEX_PLAN", t.dir + "/plan.json");
    }
    ChatLink& link() { return *srv->server().chat(); }
    // Copies the job under the link's mutex, because the running job changes it from elsewhere.
    // With no job it gives a default cineChat, whose empty id is what the discard test looks for.
    cineChat copia() {
        std::lock_guard lk(link().mu);
        return link().cine ? *link().cine : cineChat{};
    }
    testsupport::HttpAnswer post(const Json& cuerpo) {
        return testsupport::call(srv->port(), {"POST", "/api/ai-film",
                                               {{"X-Token", srv->token()}, {"Content-Type", "application/json"}},
                                               encodeJson(cuerpo).value()});
    }
    // Returns the id of a new request, or an empty string if creation failed. ASSERT cannot be
    // used in a function that returns a value, so failure is recorded with EXPECT.
    std::string pedido() {
        NewRequestInput in;
        in.kind = "pelicula";
        FilmBrief b;
        b.topic = "La plaza";
        b.aspect = "16:9";
        b.name = "Plaza";
        b.duration = 12;
        in.brief = b;
        auto r = t->Requests->Create(Context::background(), in);
        EXPECT_TRUE(r) << r.error().text();
        return r ? r->id : "";
    }
    // The job once it left "escribiendo".
    cineChat escrito() {
        // The post answers before the job is done, hence the wait. It relies on the state already
        // being kCineEscribiendo when the post returns: after a failed run, a repair would
        // otherwise be read with its old kCineFallo.
        EXPECT_TRUE(waitUntil([&] { return copia().estado != kCineEscribiendo; }, 60)) << copia().detalle;
        return copia();
    }
    std::vector<Activity> actividad(const std::string& id) { return t->Requests->ActivitySince(id, 0).entries; }
    // Flattens each entry to "kind text", so one comparison covers both, and checks on the way
    // that Codex is the agent of every entry.
    std::vector<std::string> textos(const std::string& id) {
        std::vector<std::string> out;
        for (const auto& a : actividad(id)) {
            EXPECT_EQ(a.agent, "Codex") << a.text;
            out.push_back(a.kind + " " + a.text);
        }
        return out;
    }
    std::vector<std::string> carpetasCodex() {
        std::vector<std::string> out;
        // With the error code, a directory that cannot be opened yields an empty list instead of
        // an exception.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(t.dir + "/tmp", ec))
            if (hasPrefix(e.path().filename().string(), "brenk-codex-")) out.push_back(e.path());
        return out;
    }
};

TEST_F(CodexPedido, UnGuionParaRevisar) {
    std::string id = pedido();
    auto a = post({{"accion", "codex"}, {"id", id}});
    ASSERT_EQ(a.status, 200) << a.body;
    cineChat c = escrito();
    EXPECT_EQ(c.estado, kCineRevision) << c.detalle;
    EXPECT_EQ(c.detalle, "Guion de Codex listo para revisar");
    EXPECT_TRUE(c.codex);
    EXPECT_FALSE(c.inicio.empty());
    ASSERT_TRUE(c.plan);
    EXPECT_EQ(c.plan->Escenas.size(), 3u);
    EXPECT_EQ(c.id.size(), 20u);
    // The whole list is compared, so a message added, dropped or moved breaks this test. The 3 in
    // the last entry is the scene count of the plan.
    EXPECT_EQ(textos(id), (std::vector<std::string>{
                              "system Comprobando la sesión de Codex…",
                              "system Sesión de RaviDOR verificada. Iniciando Codex.",
                              "system Pedido abierto en Codex.",
                              "system Codex está preparando el guion y las capas…",
                              "system Codex está redactando la propuesta.",
                              "system Guion recibido. Comprobando las escenas y las capas.",
                              "result Guion listo para revisar · 3 escenas.",
                          }));
    // Codex got the request text the job holds, after the director text.
    auto run = parseJson(split(*readFile(log), "\n")[0]);
    ASSERT_TRUE(run);
    EXPECT_TRUE(hasSuffix((*run)["stdin"].get<std::string>(), "\nPedido de película\n" + c.pedido));
    EXPECT_TRUE(carpetasCodex().empty());
}

TEST_F(CodexPedido, SinSesionFalla) {
    t.sandbox.setEnv("FAKE_CODEX_LOGIN", "apikey");
    std::string id = pedido();
    ASSERT_EQ(post({{"accion", "codex"}, {"id", id}}).status, 200);
    cineChat c = escrito();
    EXPECT_EQ(c.estado, kCineFallo);
    EXPECT_EQ(c.detalle,
              "Codex no confirmó una sesión de RaviDOR. Inicia sesión en Codex y vuelve a intentarlo. No se usó una "
              "clave de API.");
    EXPECT_FALSE(fileExists(log));  // no exec
    // The activity carries only a short notice; the full reason stays in the job's detail.
    EXPECT_EQ(textos(id).back(), "error No se completó el guion. Revisa el aviso del pedido.");
}

TEST_F(CodexPedido, ElPedidoCambiaMientrasEscribe) {
    t.sandbox.setEnv("FAKE_CODEX_MODE", "cuelga");
    t.sandbox.setEnv("FAKE_CODEX_PIDS", t.dir + "/pids");
    std::string id = pedido();
    ASSERT_EQ(post({{"accion", "codex"}, {"id", id}}).status, 200);
    // Two complete lines such as "41\n42\n" split into three pieces, the last one empty. Waiting
    // for three therefore means both process ids are fully written.
    ASSERT_TRUE(waitUntil([&] { return split(readFile(t.dir + "/pids").value_or(""), "\n").size() >= 3; }, 30));
    // The request is edited behind the job's back (the console tool writes it too).
    ASSERT_TRUE(t->Requests->Update(id, [](WorkRequest& r) -> Result<void> {
        r.title = "Otro título";
        return {};
    }));
    // The run ends by its own limit here: the job's cancel stands in for it.
    std::function<void()> cancelar;
    {
        // The function is copied under the lock and called after it is released, so that
        // cancelling cannot block on a mutex this thread still holds.
        std::lock_guard lk(link().mu);
        cancelar = link().cine->cancelar;
    }
    cancelar();
    cineChat c = escrito();
    EXPECT_EQ(c.estado, kCineFallo);
    // The run was cancelled as well, but the changed request is the reason that must be reported.
    EXPECT_EQ(c.detalle, "Cambió la ficha. Vuelve a ejecutar el pedido actualizado.");
}

TEST_F(CodexPedido, DescartarTerminaElArbolSinFallo) {
    t.sandbox.setEnv("FAKE_CODEX_MODE", "cuelga");
    t.sandbox.setEnv("FAKE_CODEX_PIDS", t.dir + "/pids");
    std::string id = pedido();
    ASSERT_EQ(post({{"accion", "codex"}, {"id", id}}).status, 200);
    ASSERT_TRUE(waitUntil([&] { return split(readFile(t.dir + "/pids").value_or(""), "\n").size() >= 3; }, 30));
    auto pids = split(*readFile(t.dir + "/pids"), "\n");
    // Starting a run takes the request's id; discarding takes the job's own id.
    ASSERT_EQ(post({{"accion", "descartar"}, {"id", copia().id}}).status, 200);
    // Only the first two pieces are process ids. The third is the empty tail, on which stoi would
    // throw.
    for (int i = 0; i < 2; i++) {
        pid_t pid = std::stoi(pids[size_t(i)]);
        EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); })) << pid;
    }
    EXPECT_TRUE(waitUntil([&] { return carpetasCodex().empty(); }));
    EXPECT_TRUE(copia().id.empty());
    // A discard is the user's choice, so it must not leave an error in the request's activity.
    for (const auto& a : actividad(id)) EXPECT_NE(a.kind, "error") << a.text;
}

TEST_F(CodexPedido, SoloLasCapasYSuReparacion) {
    Plan malo = tresEscenas();
    malo.Escenas[1].Capas.push_back(planes::rect());
    // The width of 20000 on this added layer is the plan's only fault, which keeps the failure to
    // layers and the script worth saving.
    malo.Escenas[1].Capas.back().Ancho = 20000;
    plan(malo);
    std::string id = pedido();
    ASSERT_EQ(post({{"accion", "codex"}, {"id", id}}).status, 200);
    cineChat c = escrito();
    EXPECT_EQ(c.estado, kCineFallo);
    EXPECT_EQ(c.capasPorCorregir, 1);
    EXPECT_TRUE(hasSuffix(c.detalle, " Se conserva el guion. Puedes corregir solo las capas afectadas.")) << c.detalle;
    auto t1 = textos(id);
    EXPECT_EQ(t1[t1.size() - 2], "system Borrador guardado en la carpeta del pedido.");
    EXPECT_EQ(t1.back(), "error Capas por corregir en el borrador: 1.");
    int copias = 0;
    for (const auto& e : std::filesystem::directory_iterator(t->Requests->dir(id)))
        if (hasPrefix(e.path().filename().string(), "borrador-codex-")) copias++;
    EXPECT_EQ(copias, 1);

    // A repair that does not mend it keeps the draft.
    ASSERT_TRUE(writeFile(t.dir + "/reparacion.json", R"({"capas":[{"id":1,"cambios":{"ancho":30000}}]})"));
    t.sandbox.setEnv("FAKE_CODEX_REPARACION", t.dir + "/reparacion.json");
    t.sandbox.setEnv("FAKE_CODEX_MODE", "reparar");
    ASSERT_EQ(post({{"accion", "repararCapas"}, {"id", c.id}}).status, 200);
    c = escrito();
    EXPECT_EQ(c.estado, kCineFallo);
    EXPECT_EQ(c.capasPorCorregir, 1);
    // The message counts from one: index 1 in Escenas is scene 2, and the added layer follows the
    // one already there.
    EXPECT_TRUE(hasPrefix(c.detalle, "Escena 2, capa 2. ")) << c.detalle;
    EXPECT_TRUE(hasSuffix(c.detalle, " Se conserva el guion. Puedes corregir solo las capas afectadas."));

    // The repair prompt went in; a good answer ends in review.
    ASSERT_TRUE(writeFile(t.dir + "/reparacion.json", R"({"capas":[{"id":1,"cambios":{"ancho":200}}]})"));
    ASSERT_EQ(post({{"accion", "repararCapas"}, {"id", c.id}}).status, 200);
    c = escrito();
    EXPECT_EQ(c.estado, kCineRevision) << c.detalle;
    EXPECT_EQ(c.capasPorCorregir, 0);
    ASSERT_TRUE(c.plan);
    EXPECT_EQ(c.plan->Escenas[1].Capas.back().Ancho, 200);
    // One line per run: the first script and two repairs. Trimming removes the final newline,
    // which would otherwise add an empty fourth piece, and index 2 is then the last repair.
    auto lineas = split(trimSpace(*readFile(log)), "\n");
    ASSERT_EQ(lineas.size(), 3u);
    std::string entrada = (*parseJson(lineas[2]))["stdin"];
    EXPECT_TRUE(hasPrefix(entrada, "Corrige solo los datos numéricos")) << entrada.substr(0, 80);
    EXPECT_TRUE(carpetasCodex().empty());
}

}  // namespace
