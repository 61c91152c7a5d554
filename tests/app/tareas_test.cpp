// Each service of the App owns its background tasks: destroyed while one of
// them runs, it cancels and joins it before its destructor returns, so that
// no task reaches a service that is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "descargas/downloader.h"
#include "gen/jobs.h"
#include "render/onda.h"
#include "render/renderer.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/tempapp.h"
#include "voices/subtitulos.h"

using namespace studio;
using studio::testing::fakesDir;
using studio::testing::TempApp;

namespace {

// What a task blocked on its service's context records: that it started,
// and that it ended (set before the task returns).
struct Marca {
    std::atomic<bool> empezo{false};
    std::atomic<bool> termino{false};
    void esperar(const Context& ctx) {
        empezo = true;
        ctx.wait();
        termino = true;
    }
};

// A project of one short clip with sound.
std::string proyecto(TempApp& t) {
    std::string v = makeTestVideo(t.ws + "/Videos importados", 1, 64, 48, {.fps = 5, .audio = true});
    auto p = t->Projects->Create(Context::background(), "Tareas", {*t->WS.Rel(v)}, "tú");
    EXPECT_TRUE(p) << (p ? "" : p.error().text());
    return p ? p->id : "";
}

// The graph builder of the renderer held until the context ends: an export
// or a waveform measure that reaches it waits there.
void grafoRetenido(TempApp& t, Marca& m, const Context& ctx) {
    App& app = *t;
    t->Renderer->hooks.graphEnv = [&m, &app, ctx] {
        m.esperar(ctx);
        return graphEnv(app, *app.Library);
    };
}

struct Caso {
    const char* servicio;
    // Starts a task of the service that waits on its context (m.esperar).
    std::function<void(TempApp&, Marca&)> empezar;
    // Destroys the service.
    std::function<void(TempApp&)> destruir;
};

}  // namespace

TEST(TareasDeServicios, AServiceDestroyedWhileItsTasksRunJoinsThemFirst) {
    Caso casos[] = {
        {"exportaciones",
         [](TempApp& t, Marca& m) {
             grafoRetenido(t, m, t->Renderer->tareas().context());
             std::string id = proyecto(t);
             ASSERT_TRUE(t->Renderer->Start(id, "", "tú", ExportOpts{.Format = "wav"}));
         },
         [](TempApp& t) { t->Renderer.reset(); }},
        {"ondas",
         [](TempApp& t, Marca& m) {
             grafoRetenido(t, m, t->Ondas->tareas().context());
             std::string id = proyecto(t);
             auto p = t->Projects->Load(id);
             ASSERT_TRUE(p);
             auto medida = t->Ondas->ondaDeProyecto(*p);
             EXPECT_TRUE(std::holds_alternative<std::monostate>(medida)) << "the measure runs in the background";
         },
         [](TempApp& t) { t->Ondas.reset(); }},
        {"subtítulos",
         [](TempApp& t, Marca& m) {
             std::string model = t.dir + "/ggml-prueba.bin";
             ASSERT_TRUE(writeFile(model, "modelo", 0644));
             t.sandbox.setEnv("BRENK_WHISPER", fakesDir() + "/whisper-cli");
             t.sandbox.setEnv("BRENK_WHISPER_MODEL", model);
             std::string id = proyecto(t);
             t->Subtitles->hooks.mezclar = [&m](const Context& ctx, const std::string&, const std::string&,
                                                const std::function<void(double)>&) -> Result<void> {
                 m.esperar(ctx);
                 return fail("cancelado");
             };
             ASSERT_TRUE(t->Subtitles->Start(id, "tú", SubInput{.source = "mezcla"}));
         },
         [](TempApp& t) { t->Subtitles.reset(); }},
        {"descargas",
         [](TempApp& t, Marca& m) {
             std::string started = t.dir + "/yt-dlp-empezo";
             t.sandbox.setEnv("BRENK_YTDLP", makeScript(t.dir, "yt-dlp", R"(
[ "$1" = "--version" ] && { echo 2026.12.06; exit 0; }
[ "$2" = "--version" ] && { echo 2026.12.06; exit 0; }
: > ")" + started + R"("
exec sleep 600
)"));
             t->Downloads->alCambiar = [&m](const Download& d) {
                 if (d.status == "running") m.empezo = true;
                 else m.termino = true;
             };
             ASSERT_TRUE(t->Downloads->Start(DownloadInput{.url = "https://ejemplo.invalid/v"}));
             ASSERT_TRUE(waitUntil([&] { return fileExists(started); }, 30));
             m.empezo = true;
         },
         [](TempApp& t) { t->Downloads.reset(); }},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.servicio);
        TempApp t;
        Marca m;
        k.empezar(t, m);
        ASSERT_TRUE(waitUntil([&] { return m.empezo.load(); }, 60));
        EXPECT_FALSE(m.termino.load());
        k.destruir(t);
        // Ended before the destructor returned, not after.
        EXPECT_TRUE(m.termino.load());
    }
}

TEST(TareasDeServicios, TheAppJoinsEveryServicesTasksBeforeAnyServiceGoes) {
    // An export held in its graph builder, whose end (the count of finished
    // exports, the change counter) reaches other parts of the App.
    auto t = std::make_unique<TempApp>();
    Marca m;
    grafoRetenido(*t, m, (*t)->Renderer->tareas().context());
    std::string id = proyecto(*t);
    ASSERT_TRUE((*t)->Renderer->Start(id, "", "tú", ExportOpts{.Format = "wav"}));
    ASSERT_TRUE(waitUntil([&] { return m.empezo.load(); }, 60));
    // The owners the shutdown waits for include the renderer's, which runs.
    auto owners = (*t)->tareas();
    ASSERT_FALSE(owners.empty());
    EXPECT_EQ((*t)->Renderer->tareas().Running(), 1);
    t->app.reset();
    EXPECT_TRUE(m.termino.load());
}
