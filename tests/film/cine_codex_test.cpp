// Codex writing a film plan, driven against the fake codex of tests/fakes:
// the sign-in check, the cleaned environment, the exact arguments, the event
// stream as progress, the classification of its failures, the run's folder,
// a hung run's tree, and the cleaning, cut adjustment and repair of what it
// answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "acciones/film.h"
#include "acciones/planes.h"
#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/guias.h"
#include "film/cine_codex.h"
#include "film/direccion.h"
#include "server/cine_chat.h"
#include "support/fakes.h"
#include "support/procs.h"
#include "support/sandbox.h"

namespace {

using namespace studio;
using acciones::Escena;
using acciones::Plan;

// Starts from the stock drawn scene and sets a title, a fixed narration and the length, the parts
// these tests vary or compare.
Escena dibujo(std::string titulo, double segundos) {
    Escena e = planes::escenaOriginal();
    e.Titulo = std::move(titulo);
    e.Texto = "La plaza despierta despacio.";
    e.Segundos = segundos;
    return e;
}

// Three shots of 6 s, 18 s in all: the plan the fake answers with unless a test sets another.
Plan tresPlanos() {
    Plan p = planes::plan(0);
    for (int i = 1; i <= 3; i++) p.Escenas.push_back(dibujo(Sprintf("Plano de la plaza %d", i), 6));
    return p;
}

// Folders named brenk-codex-* in the temporary folder.
std::vector<std::string> carpetasCodex() {
    std::vector<std::string> out;
    // With an error code the iterator does not throw when the folder cannot be opened; the list
    // then comes back empty.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tempDir(), ec))
        if (hasPrefix(e.path().filename().string(), "brenk-codex-")) out.push_back(e.path());
    return out;
}

// Prepares a sandbox where the fake codex is the one found on the path. Tests steer it through
// FAKE_CODEX_* variables, run it with pedir() or error(), and then look at the progress notices
// and at the log of runs. The sandbox is declared first because the log's path is made from it.
struct CodexFalso : ::testing::Test {
    studio::testing::Sandbox sb;
    std::string exe;
    std::string log = sb.sub("codex.log");
    std::vector<std::string> avances;
    // Guards avances, since notices may arrive on another thread than the one that called pedir().
    std::mutex m;

    CodexFalso() {
        studio::testing::fakesOnPath(sb, {"codex"});
        // The fake has to be on the path before the search, or exe would be empty or name another
        // program.
        exe = buscarCodex();
        // Gives runs a temporary folder of their own, where tests can check that no run folder is
        // left behind.
        sb.setEnv("TMPDIR", sb.sub("tmp"));
        (void)mkdirAll(sb.sub("tmp"));
        sb.setEnv("FAKE_CODEX_LOG", log);
        plan(tresPlanos());
    }
    void plan(const Plan& p) { plan(*marshal(p)); }
    // Takes raw text, so that a test can also answer with JSON that no Plan would produce, such as
    // one with an unknown field. The work is in a void method because ASSERT_TRUE returns from the
    // function it stands in.
    void plan(const std::string& texto) {
        ASSERT_TRUE(writeFile(sb.sub("plan.json"), texto));
        sb.setEnv("FAKE_CODEX_PLAN", sb.sub("plan.json"));
    }
    AvanceCodex avance() {
        return [this](std::string_view t) {
            std::lock_guard lk(m);
            avances.emplace_back(t);
        };
    }
    // Runs the whole request with a fixed topic and no style guides. A draft turns it into a
    // repair, and a context lets a test cancel it.
    Result<Plan> pedir(const borradorCapas* b = nullptr, const Context& ctx = Context::background()) {
        return pedirPlanCodex(ctx, exe, R"({"tema":"La plaza"})", {}, b, avance());
    }
    // Gives the word "plan" on success, so that a single string comparison covers both outcomes.
    std::string error(const borradorCapas* b = nullptr) {
        auto r = pedir(b);
        return r ? "plan" : r.error().text();
    }
    // The fake logs one JSON object per line for each run. A log that does not exist means that no
    // run took place, and gives an empty list.
    std::vector<Json> ejecuciones() {
        std::vector<Json> out;
        auto t = readFile(log);
        if (!t) return out;
        for (const auto& l : split(*t, "\n"))
            if (!l.empty()) out.push_back(*parseJson(l));
        return out;
    }
};

TEST_F(CodexFalso, BuscaElProgramaEnElCaminoComoRutaAbsoluta) {
    EXPECT_EQ(codexEscritorio(), "");
    EXPECT_TRUE(hasPrefix(exe, "/"));
    EXPECT_EQ(pathBase(exe), "codex");
    // Points the path at a folder without programs until the end of the test; the search must then
    // give an empty string.
    studio::testing::ScopedEnv sinCamino("PATH", sb.sub("vacio"));
    EXPECT_EQ(buscarCodex(), "");
}

TEST_F(CodexFalso, SinSesionDeRaviDORNoSeEjecuta) {
    const std::string sinSesion =
        "Codex no confirmó una sesión de RaviDOR. Inicia sesión en Codex y vuelve a intentarlo. No se usó una clave "
        "de API.";
    // Both a session by API key and no session at all are refused with the same text.
    for (const char* login : {"apikey", "fuera"}) {
        sb.setEnv("FAKE_CODEX_LOGIN", login);
        EXPECT_EQ(error(), sinSesion) << login;
    }
    // The refusal comes before the plan run starts and leaves no run folder.
    EXPECT_TRUE(ejecuciones().empty());
    EXPECT_TRUE(carpetasCodex().empty());
    sb.setEnv("FAKE_CODEX_LOGIN", "ravidor");
    EXPECT_TRUE(sesionCodex(Context::background(), exe, sb.root()));
}

TEST_F(CodexFalso, UnaBuenaEjecucion) {
    // The first four variables must be missing from the environment of the run, in whatever mix of
    // upper and lower case they are written. SIGUE_AQUI shows that the rest of the environment is
    // passed on.
    sb.setEnv("openai_api_key", "sk-minuscula");
    sb.setEnv("OPENAI_API_KEY", "sk-mayuscula");
    sb.setEnv("Codex_Thread_Id", "hilo-de-fuera");
    sb.setEnv("OPENAI_BASE_URL", "http://127.0.0.1:1");
    sb.setEnv("SIGUE_AQUI", "1");
    auto p = pedir();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->Escenas.size(), 3u);
    // The order matters: the sign-in is confirmed first, the next three notices follow the stream
    // of events, and the last one comes once the answer is in and its check begins.
    EXPECT_EQ(avances, (std::vector<std::string>{
                           "Sesión de RaviDOR verificada. Iniciando Codex.",
                           "Pedido abierto en Codex.",
                           "Codex está preparando el guion y las capas…",
                           "Codex está redactando la propuesta.",
                           "Guion recibido. Comprobando las escenas y las capas.",
                       }));
    auto runs = ejecuciones();
    // The sign-in check also calls the program but is not logged, so one request gives one entry.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["args"].get<std::vector<std::string>>(), argumentosCodex());
    const auto& env = runs[0]["env"];
    for (const char* quitada : {"openai_api_key", "OPENAI_API_KEY", "Codex_Thread_Id", "OPENAI_BASE_URL"})
        EXPECT_FALSE(env.contains(quitada)) << quitada;
    EXPECT_EQ(env["SIGUE_AQUI"], "1");
    // The run works in a folder under TMPDIR that is already gone when pedir() returns.
    std::string dir = runs[0]["dir"];
    EXPECT_TRUE(hasPrefix(dir, sb.sub("tmp") + "/brenk-codex-")) << dir;
    EXPECT_FALSE(dirExists(dir));
    // The standard input holds the direction, then the style guides as a JSON object, then the
    // request. As pedir() passes no guides, the built-in one stands in their place.
    std::string entrada = runs[0]["stdin"];
    EXPECT_TRUE(hasPrefix(entrada, std::string(direccionCodex())));
    EXPECT_TRUE(hasSuffix(entrada, "\nPedido de película\n{\"tema\":\"La plaza\"}"));
    EXPECT_TRUE(contains(entrada, "{\"brenk-dimensional\":"));
}

TEST_F(CodexFalso, FallosDeCodexYDeSuRespuesta) {
    Plan conExtra = tresPlanos();
    // Adds a field that Plan does not have; the answer is read strictly, so the field is named in
    // the error and not ignored.
    Json j = toJson(conExtra);
    j["extra"] = 1;
    // One shot more than the 24 allowed.
    Plan veinticinco = planes::plan(25, 6);
    struct Caso {
        const char* modo;
        std::string plan;
        std::string error;
    };
    // The mode chooses how the fake behaves, and an empty plan stands for the ordinary one. In the
    // first row the plan is good but its wrapping makes the answer invalid; in the next two the
    // run succeeds and the plan itself is refused; the others fail in the run.
    const std::vector<Caso> casos = {
        {"cercado", "", "Codex devolvió un guion incompleto o con formato inválido."},
        {"plan", *encodeJson(j), "Revisa los campos del guion de Codex. campo desconocido: extra"},
        {"plan", *marshal(veinticinco), "El guion de Codex supera el límite de 24 planos."},
        {"fallido", "", "Codex no pudo terminar el guion. Revisa la conexión y la cuota de tu sesión."},
        {"incompleto", "", "Codex no entregó un guion completo."},
        {"limite", "", "Codex indicó que se alcanzó el límite de uso de la sesión."},
        {"funcion", "", "Esta versión del CLI de Codex no admite la ejecución aislada. Actualiza Codex."},
        {"noautorizado", "", "Codex no pudo validar la sesión. Vuelve a iniciar sesión en Codex."},
        // The error output is kept as a bounded tail; its last lines still decide.
        {"ruido", "", "Codex indicó que se alcanzó el límite de uso de la sesión."},
    };
    for (const auto& c : casos) {
        sb.setEnv("FAKE_CODEX_MODE", c.modo);
        // Written again for each case, so that the plan of an earlier case does not carry over.
        plan(c.plan.empty() ? *marshal(tresPlanos()) : c.plan);
        EXPECT_EQ(error(), c.error) << c.modo;
    }
    // None of these failures may leave its run folder behind.
    EXPECT_TRUE(carpetasCodex().empty());

    // Two messages: the later one is the plan.
    sb.setEnv("FAKE_CODEX_MODE", "dos");
    plan(tresPlanos());
    EXPECT_EQ(error(), "plan");
}

TEST_F(CodexFalso, UnaEjecucionColgadaTerminaConSuArbol) {
    sb.setEnv("FAKE_CODEX_MODE", "cuelga");
    sb.setEnv("FAKE_CODEX_PIDS", sb.sub("pids"));
    auto [ctx, cancel] = withCancel(Context::background());
    // Only a starting value: the thread overwrites it, and it is read after the join.
    Result<Plan> r = fail("sin terminar");
    // The copy ctx = ctx is needed because C++17 does not let a lambda capture a structured
    // binding by name.
    std::thread t([&, ctx = ctx] { r = pedir(nullptr, ctx); });
    // Two complete lines split into three pieces, the last one empty, so a size of 3 means that
    // both process numbers are fully written.
    ASSERT_TRUE(waitUntil([&] { return split(readFile(sb.sub("pids")).value_or(""), "\n").size() >= 3; }, 30));
    auto pids = split(*readFile(sb.sub("pids")), "\n");
    cancel();
    t.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "context canceled");
    // Cancelling must end both processes listed, not just the one started directly. Each is
    // polled, because a process may take a moment to disappear.
    for (int i = 0; i < 2; i++) {
        pid_t pid = std::stoi(pids[size_t(i)]);
        EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); })) << pid;
    }
    EXPECT_TRUE(carpetasCodex().empty());
}

TEST_F(CodexFalso, LaSalidaQueRetieneUnProcesoFueraDelArbolNoSeEsperaMasDeTresSegundos) {
    sb.setEnv("FAKE_CODEX_MODE", "escapa");
    sb.setEnv("FAKE_CODEX_PIDS", sb.sub("pids"));
    auto [ctx, cancel] = withCancel(Context::background());
    // A thread's join has no time limit, so the result travels through a future that can be waited
    // on for a bounded time.
    std::promise<Result<Plan>> fin;
    auto r = fin.get_future();
    std::thread t([&, ctx = ctx] { fin.set_value(pedir(nullptr, ctx)); });
    ASSERT_TRUE(waitUntil([&] { return split(readFile(sb.sub("pids")).value_or(""), "\n").size() >= 3; }, 30));
    // The second line of the file is the process that left the tree and still holds the run's
    // outputs open.
    pid_t fuera = std::stoi(split(*readFile(sb.sub("pids")), "\n")[1]);
    cancel();
    bool answered = r.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Looked at before the kill: if that process had already ended, nothing would have held the
    // outputs and an answer would prove nothing. The kill then frees them, so that the join
    // returns even when the run was still waiting.
    bool held = processAlive(fuera);
    ::kill(fuera, SIGKILL);
    t.join();
    ASSERT_TRUE(answered) << "the run waited on for the outputs of a process outside its tree";
    EXPECT_TRUE(held) << "the process holding the outputs had ended: nothing was tested";
    Result<Plan> plan = r.get();
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().text(), "context canceled");
}

TEST_F(CodexFalso, LaReparacionPartedelBorrador) {
    Plan malo = tresPlanos();
    malo.Escenas[1].Capas.push_back(planes::rect());
    // Rows out of order could be mended by sorting alone, as normalizarClaves does. The width of
    // 20000 set below is a second fault that sorting leaves in place, so the plan still needs a
    // repair.
    malo.Escenas[1].Capas.back().Claves = {{0, 0, 0}, {0.8, 1, 1}, {0.4, 2, 2}};
    malo.Escenas[1].Capas.back().Ancho = 20000;
    plan(malo);
    auto r = pedir();
    ASSERT_FALSE(r);
    const auto* b = r.error().as<borradorCapas>();
    ASSERT_NE(b, nullptr) << r.error().text();
    EXPECT_EQ(b->cantidad, 1);
    // Copied out, since b points into the error held by r.
    borradorCapas borrador = *b;

    ASSERT_TRUE(writeFile(sb.sub("reparacion.json"),
                          R"({"capas":[{"id":1,"cambios":{"ancho":200,"claves":[[0,0,0],[0.5,1,1],[1,2,2]]}}]})"));
    sb.setEnv("FAKE_CODEX_REPARACION", sb.sub("reparacion.json"));
    sb.setEnv("FAKE_CODEX_MODE", "reparar");
    avances.clear();
    auto bueno = pedir(&borrador);
    ASSERT_TRUE(bueno) << bueno.error().text();
    EXPECT_EQ(bueno->Escenas[1].Capas.back().Ancho, 200);
    // The events that give three different notices in a first run all give the repair notice here,
    // hence its three repeats.
    EXPECT_EQ(avances, (std::vector<std::string>{
                           "Sesión de RaviDOR verificada. Iniciando Codex.",
                           "Codex está corrigiendo las capas del borrador.",
                           "Codex está corrigiendo las capas del borrador.",
                           "Codex está corrigiendo las capas del borrador.",
                           "Corrección recibida. Comprobando todas las escenas y las capas.",
                       }));
    auto runs = ejecuciones();
    ASSERT_EQ(runs.size(), 2u);
    // A repair sends just the instructions made from the draft, without the direction or the
    // original request.
    EXPECT_EQ(runs[1]["stdin"], *instrucciones(borrador));

    // An answer that does not mend it keeps the draft for another try.
    ASSERT_TRUE(writeFile(sb.sub("reparacion.json"), R"({"capas":[{"id":1,"cambios":{"tipo":"elipse"}}]})"));
    EXPECT_EQ(error(&borrador), "La corrección no es válida. Se conserva el borrador para reintentar.");
}

TEST(PrepararPlanCodex, TitulosYTextosDeLosPlanos) {
    Plan p = tresPlanos();
    // Blanks at the ends go and each inner run of blanks becomes one space.
    p.Escenas[0].Titulo = "  Un   título\tcon blancos ";
    // In the narration each line end or tab turns into one space, with \r\n counted as one, and
    // runs are not joined: the \n\t gives the two spaces before "fin".
    p.Escenas[0].Texto = "Una línea\r\nla otra\rla tercera\n\tfin ";
    // 46 letters are one too many, so the first 44 stay, the 40 a, the space and three b, and the
    // ellipsis makes 45.
    p.Escenas[1].Titulo = std::string(40, 'a') + " bbbbb";  // 46 letters
    // A blank title is replaced by the shot's position, counted from 1.
    p.Escenas[2].Titulo = "   ";
    std::vector<std::string> avisos;
    // White space around the JSON is accepted.
    auto r = prepararPlanCodex("\n  " + *marshal(p) + "  \n", [&](std::string_view t) { avisos.emplace_back(t); });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->Escenas[0].Titulo, "Un título con blancos");
    EXPECT_EQ(r->Escenas[0].Texto, "Una línea la otra la tercera  fin");
    EXPECT_EQ(r->Escenas[1].Titulo, std::string(40, 'a') + " bbb…");
    EXPECT_EQ(runeCount(r->Escenas[1].Titulo), 45u);
    EXPECT_EQ(r->Escenas[2].Titulo, "Plano 3");
    // Three titles changed, but the notice is given once.
    EXPECT_EQ(avisos, std::vector<std::string>{"Se ajustaron los títulos internos de los planos."});

    // A long title with an angle bracket is left for the validation to refuse.
    p = tresPlanos();
    // Shortening would cut off the bracket at the end and hide it from the validation. The call
    // also passes an empty progress function, which must be accepted.
    p.Escenas[0].Titulo = std::string(45, 'a') + "<";
    auto malo = prepararPlanCodex(*marshal(p), {});
    ASSERT_FALSE(malo);
    EXPECT_EQ(malo.error().text(), "Escena 1. El título tiene 46 caracteres. El máximo es 45.");

    // Well-formed JSON whose title alone fills the size limit, so the whole text exceeds it.
    EXPECT_EQ(prepararPlanCodex("{\"titulo\":\"" + std::string(kMaxPlanCine, 'a') + "\"}", {}).error().text(),
              "Codex devolvió un guion incompleto o con formato inválido.");
}

TEST(AjustarCortesCodex, CortesEnLaRejillaDeCuadros) {
    struct Caso {
        const char* nombre;
        int fps;
        std::vector<double> segundos;
        std::vector<double> despues;
        bool cambio;
    };
    // Shots are brought within 2 and 25 s while the total stays. In the first case 1.5 is raised
    // to 2 and the 0.5 comes out of the 10, so the sum is still 20; in the last, 27 gives its
    // extra 2 to the 3. Every length must be a whole number of frames or nothing moves: at 25 fps
    // 1.5 s is 37.5 frames, and at 24 fps 1.51 s is 36.24.
    const std::vector<Caso> casos = {
        {"24 fps", 24, {1.5, 10, 8.5}, {2, 9.5, 8.5}, true},
        {"0 es 24 fps", 0, {1.5, 10, 8.5}, {2, 9.5, 8.5}, true},
        {"ninguno fuera", 24, {2, 10, 8}, {2, 10, 8}, false},
        {"25 fps", 25, {1.5, 10, 8.5}, {1.5, 10, 8.5}, false},
        {"fuera de la rejilla", 24, {1.51, 10, 8.5}, {1.51, 10, 8.5}, false},
        {"uno largo", 30, {27, 3, 5}, {25, 5, 5}, true},
    };
    for (const auto& c : casos) {
        Plan p = planes::plan(0);
        p.FPS = c.fps;
        for (double s : c.segundos) p.Escenas.push_back(dibujo("Plano", s));
        EXPECT_EQ(ajustarCortesCodex(p), c.cambio) << c.nombre;
        std::vector<double> despues;
        for (const auto& e : p.Escenas) despues.push_back(e.Segundos);
        // Exact comparison works because halves have an exact binary form and untouched lengths
        // are not recomputed.
        EXPECT_EQ(despues, c.despues) << c.nombre;
    }
    // A catalogue scene leaves the cuts as they are.
    Plan mixto = planes::plan(0);
    // The same lengths as the first case, so it is the catalogue scene that prevents the change.
    mixto.Escenas = {dibujo("Plano", 1.5), planes::escenaCatalogo(10), dibujo("Plano", 8.5)};
    EXPECT_FALSE(ajustarCortesCodex(mixto));

    Plan p = planes::plan(0);
    for (double s : {1.5, 10.0, 8.5}) p.Escenas.push_back(dibujo("Plano", s));
    std::vector<std::string> avisos;
    auto r = prepararPlanCodex(*marshal(p), [&](std::string_view t) { avisos.emplace_back(t); });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(avisos, std::vector<std::string>{"Se ajustaron los cortes sin cambiar la duración total del guion."});
}

TEST(EventosCodex, LineasLargasYColaDeErrores) {
    std::vector<std::string> avances;
    EventosCodex ev([&](std::string_view t) { avances.emplace_back(t); });
    // The first piece stops in the middle of an event, which has to be kept until the next piece
    // completes it. The line that is not JSON is skipped.
    ev.leer("no es json\n{\"type\":\"thread.started\"}\n{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",");
    ev.leer("\"text\":\"uno\"}}\n{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\",\"text\":\"no\"}}\n");
    // The last event has no line end, so fin() must still read what is left over.
    ev.leer("{\"type\":\"turn.completed\"}");
    auto r = ev.fin();
    ASSERT_TRUE(r) << r.error().text();
    // Only the agent's message is the answer; the reasoning item after it does not replace it.
    EXPECT_EQ(*r, "uno");
    EXPECT_EQ(avances, std::vector<std::string>{"Pedido abierto en Codex."});

    EventosCodex largo({});
    // One byte over the limit for a line. A good message and the end of the turn follow, yet the
    // result is an error, so an oversized line spoils the whole run.
    largo.leer(std::string(kMaxLineaCodex + 1, 'x'));
    largo.leer("\n{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"uno\"}}\n");
    largo.leer("{\"type\":\"turn.completed\"}\n");
    EXPECT_EQ(largo.fin().error().text(), "Codex no entregó un guion completo.");

    ColaCodex cola;
    for (int i = 0; i < 100; i++) cola.linea(Sprintf("línea %d ", i) + std::string(10000, 'e'));
    // The text ends in a line end, which is removed first so that the split gives no empty last
    // piece.
    auto lineas = split(trimSuffix(cola.texto(), "\n"), "\n");
    EXPECT_EQ(lineas.size(), kLineasErrorCodex);
    EXPECT_TRUE(hasPrefix(lineas.back(), "línea 99 "));
    // Lines are kept from their start and cut at 4096 bytes, so the long run of e is what gets
    // lost.
    EXPECT_EQ(lineas.back().size(), 4096u);
}

TEST(DireccionCodex, NueveLineasYLaFicha) {
    std::string_view d = direccionCodex();
    // Counts line ends, the one after the closing heading included; the style guides' JSON follows
    // directly on the next line.
    EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 9);
    EXPECT_TRUE(hasSuffix(d, "\nFicha de estilo\n"));
    EXPECT_GT(d.size(), 4500u);
    std::string p = promptCodex({{"mi-estilo", "Dibuja con tinta."}}, "pedido");
    EXPECT_EQ(p, std::string(d) + "{\"mi-estilo\":\"Dibuja con tinta.\"}\nPedido de película\npedido");
    // Without guides the built-in one is used, and it goes in as a JSON string, so the search is
    // for its escaped form.
    EXPECT_TRUE(contains(promptCodex({}, "x"), *marshal(std::string(direccionDimensional()))));
}

}  // namespace

// The real Codex command-line program, pinned in tests/e2e's lock, for what it
// answers without its service: its version, a signed-out sign-in check, and
// whether it takes the writer's arguments (it opens its thread; the service
// is then out of reach, and the run is ended).
struct CodexReal : ::testing::Test {
    studio::testing::Sandbox sb;
    std::string exe = std::string(TOLVANE_SOURCE_DIR) + "/tests/e2e/node_modules/.bin/codex";
    CodexReal() {
        (void)mkdirAll(sb.sub("codex-home"));
        // An empty home folder keeps the program away from any session of the user who runs the
        // tests, so it has to report itself signed out.
        sb.setEnv("CODEX_HOME", sb.sub("codex-home"));
    }
    void SetUp() override {
        // The skip is in SetUp because the macro returns from its function, and a test skipped
        // there does not run its body.
        if (!fileExists(exe)) GTEST_SKIP() << "tests/e2e's packages are not installed";
    }
};

TEST_F(CodexReal, VersionSesionYArgumentos) {
    ProcessSpec v = comandoCodex(exe, sb.root(), {"--version"});
    v.out = Output::collect();
    auto version = runProcess(Context::background(), std::move(v));
    ASSERT_TRUE(version.ok()) << version.err;
    EXPECT_TRUE(hasPrefix(version.out, "codex-cli ")) << version.out;

    auto sesion = sesionCodex(Context::background(), exe, sb.root());
    ASSERT_FALSE(sesion);
    EXPECT_TRUE(hasPrefix(sesion.error().text(), "Codex no confirmó una sesión de RaviDOR."));

    // Set by the callback that reads the output and polled by the test, which may be on different
    // threads.
    std::atomic<bool> turno{false};
    EventosCodex eventos([&](std::string_view t) {
        if (t == "Pedido abierto en Codex.") turno = true;
    });
    ColaCodex errores;
    auto [ctx, cancel] = withCancel(Context::background());
    ProcessSpec spec = comandoCodex(exe, sb.root(), argumentosCodex());
    spec.in = Input::fromText("Responde solo {}");
    // The output goes in as raw bytes because EventosCodex joins the pieces into lines itself,
    // while the error output arrives already split for ColaCodex. Both callbacks hold references
    // to locals, so the process has to be waited for before these go away.
    spec.out = Output::bytes([&](std::string_view d) { eventos.leer(d); });
    spec.err = Output::lines([&](std::string_view l) { errores.linea(l); });
    auto proc = startProcess(ctx, std::move(spec));
    ASSERT_TRUE(proc) << proc.error().text();
    // Stops at whichever comes first, the opened thread or the program's exit; a program that
    // refuses its arguments ends early and need not use up the 120 s.
    EXPECT_TRUE(waitUntil([&] { return turno.load() || proc->exited(); }, 120)) << errores.texto();
    cancel();
    (void)proc->wait();
    // Read after the wait, when the error output is complete. The two phrases looked for are how
    // the program would refuse an argument or a feature name.
    const std::string tail = toLower(errores.texto());
    EXPECT_FALSE(contains(tail, "unexpected argument")) << tail;
    EXPECT_FALSE(contains(tail, "unknown feature")) << tail;
    EXPECT_TRUE(turno.load()) << tail;
}

// The three texts that tell a plan writer the rules name the limits the plan
// check uses: the Codex direction, the chat assistant's film instructions and
// the chat guide's plan contract.
TEST(DireccionCodex, LimitesDelPlanComoLosComprueba) {
    using namespace acciones;
    auto guia = guiaPorTema("pelicula", Audiencia::Chat);
    ASSERT_TRUE(guia);
    struct Caso {
        std::string nombre, texto;
        std::vector<std::string> frases;
    };
    // The phrases are built from the constants of the plan check, so changing a limit without
    // changing these texts fails here. They are matched word for word, punctuation included, and
    // %g prints a whole number of seconds without decimals.
    std::vector<Caso> casos{
        {"Codex", std::string(direccionCodex()),
         {Sprintf("titulo (hasta %d caracteres)", kMaxTituloPlan), Sprintf("de 1 a %d caracteres", kMaxTituloEscena),
          Sprintf("texto de hasta %d caracteres", kMaxTextoVoz),
          Sprintf("segundos entre %d y %d,", kMinSegundos, kMaxSegundos),
          Sprintf("de 1 a %d escenas y como mucho %g s en total.", kMaxEscenas, kMaxDuracion)}},
        {"chat", std::string(instruccionesCine()),
         {Sprintf("de 1 a %d escenas de %d a %d s y %g s como máximo en total.", kMaxEscenas, kMinSegundos,
                  kMaxSegundos, kMaxDuracion)}},
        {"guía", *guia,
         {Sprintf("de 1 a %d escenas (`escenas`) de %d a %d s cada una y %g s como mucho en total", kMaxEscenas,
                  kMinSegundos, kMaxSegundos, kMaxDuracion)}},
    };
    for (const auto& c : casos)
        for (const auto& f : c.frases) EXPECT_TRUE(contains(c.texto, f)) << c.nombre << ": " << f;
}
