// The Voicebox client against a loopback fake of the app's interface.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <thread>
#include <unistd.h>

#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/tempapp.h"
#include "voices/voicebox.h"

using namespace studio;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;

namespace {

// Ana is the one cloned voice, so a call that names no voice resolves to p1. Her language "ca"
// exercises the fall back to Spanish, and Beto's "en" the case where a language is sent unchanged.
const std::string kPerfiles =
    R"([{"id":"p1","name":"Ana","language":"ca","voice_type":"cloned","sample_count":3},)"
    R"({"id":"p2","name":"Beto","language":"en","voice_type":"preset","sample_count":0}])";

// A temporary app pointed at a fake server whose /profiles route already answers, because
// vozClonada lists the profiles before it asks for a generation. A test adds only the routes for
// the steps that follow.
struct Vb {
    studio::testing::TempApp app;
    FakeServer vb;
    Vb() {
        app.sandbox.setEnv("BRENK_VOICEBOX_URL", vb.url());
        set("GET", "/profiles", FakeResponse::json(200, kPerfiles));
    }
    // The route's one answer from now on.
    void set(const std::string& method, const std::string& path, FakeResponse r) {
        // The lambda keeps its own copy of the answer, since the parameter is gone by the time a
        // request arrives.
        vb.handle(method, path, [r](const auto&) { return r; });
    }
};

// The result is n bytes long in total: audio(64) is the 4 bytes of RIFF and 60 of filler. n must
// be at least 4, because the unsigned subtraction would wrap below that.
std::string audio(size_t n) {
    return "RIFF" + std::string(n - 4, 'x');
}

}  // namespace

TEST(Voicebox, TheBaseAddress) {
    studio::testing::Sandbox sb;
    struct Caso {
        std::optional<std::string> env;
        std::string base;
    };
    // Loopback addresses are kept, less a trailing slash. Another host, a host that merely begins
    // with "localhost", an address without a scheme and an empty value each fall back to the
    // default, as does an absent variable.
    const std::vector<Caso> casos{
        {std::nullopt, "http://127.0.0.1:17493"},
        {"http://localhost:9000/", "http://localhost:9000"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://example.com:9000/", "http://127.0.0.1:17493"},
        {"http://localhost.example.com/", "http://127.0.0.1:17493"},
        {"localhost:9000", "http://127.0.0.1:17493"},
        {"", "http://127.0.0.1:17493"},
    };
    for (const auto& c : casos) {
        sb.setEnv("BRENK_VOICEBOX_URL", c.env);
        EXPECT_EQ(voiceboxBase(), c.base) << c.env.value_or("(none)");
    }
}

TEST(Voicebox, DetailsOfErrorAnswers) {
    EXPECT_EQ(voiceboxDetalle(R"({"detail":"no hay modelo"})"), "no hay modelo");
    // A detail that is not a string is shown as its compact JSON text.
    EXPECT_EQ(voiceboxDetalle(R"({"detail":[{"loc":["body"],"msg":"x"}]})"), R"([{"loc":["body"],"msg":"x"}])");
    // A null detail counts as none, so the whole body is shown instead.
    EXPECT_EQ(voiceboxDetalle(R"({"detail":null})"), R"({"detail":null})");
    EXPECT_EQ(voiceboxDetalle("  Internal Server Error \n"), "Internal Server Error");
    std::string largo(201, 'n');
    // 201 characters are one too many: the first 200 stay and an ellipsis marks the cut.
    EXPECT_EQ(voiceboxDetalle(Json{{"detail", largo}}.dump()), std::string(200, 'n') + "…");
    std::string enes;
    for (int i = 0; i < 200; i++) enes += "ñ";
    // 200 letters ñ take 400 bytes in UTF-8 and still come back whole, so the limit counts
    // characters, not bytes.
    EXPECT_EQ(voiceboxDetalle(Json{{"detail", enes}}.dump()), enes);
}

TEST(Voicebox, ProfilesAndTheChoice) {
    Vb t;
    auto perfiles = VoiceboxPerfiles(Context::background());
    ASSERT_TRUE(perfiles) << perfiles.error().text();
    ASSERT_EQ(perfiles->size(), 2u);
    EXPECT_EQ(toJson((*perfiles)[0]),
              (Json{{"id", "p1"}, {"nombre", "Ana"}, {"idioma", "ca"}, {"tipo", "cloned"}, {"muestras", 3}}));

    std::vector<VozPerfil> dos{{"a", "A", "es", "cloned", 1}, {"b", "B", "es", "", 1}};
    // Both voices are now cloned, which leaves no single candidate when no name is given.
    dos[1].tipo = "cloned";
    struct Caso {
        std::vector<VozPerfil> perfiles;
        std::string wanted, id, error;
    };
    // A name matches without regard to case or surrounding spaces, so " beto " finds p2. An id
    // must match exactly: "p2" is found and "P2" is refused with the list of names. With no name
    // given, a single cloned voice is taken, two are an error that lists them, and an empty list
    // has a message of its own.
    const std::vector<Caso> casos{
        {*perfiles, "", "p1", ""},
        {*perfiles, " beto ", "p2", ""},
        {*perfiles, "p2", "p2", ""},
        {*perfiles, "P2", "", "Voicebox no tiene una voz llamada «P2». Las que hay: Ana, Beto"},
        {{}, "", "", "Voicebox está abierto pero no tiene ninguna voz; crea tu voz allí primero"},
        {dos, "", "", "di cuál voz de Voicebox usar. Las que hay: A, B"},
    };
    for (const auto& c : casos) {
        auto r = elegirPerfil(c.perfiles, c.wanted);
        // An empty error text marks a case that must succeed; otherwise the text has to match in
        // full.
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.wanted << ": " << r.error().text();
            EXPECT_EQ(r->id, c.id);
        } else {
            ASSERT_FALSE(r) << c.wanted;
            EXPECT_EQ(r.error().text(), c.error);
        }
    }

    // This body is valid JSON but not a list of profiles, so it gets the unreadable-answer message
    // although the status is 200.
    t.set("GET", "/profiles", FakeResponse::json(200, "{\"no\":1}"));
    EXPECT_EQ(VoiceboxPerfiles(Context::background()).error().text(),
              "Voicebox respondió algo que no se pudo leer; revisa que sea la versión 0.7.3 o una posterior");
    t.set("GET", "/profiles", FakeResponse::json(500, R"({"detail":"roto"})"));
    EXPECT_EQ(VoiceboxPerfiles(Context::background()).error().text(), "Voicebox respondió 500: roto");
}

TEST(Voicebox, NothingListening) {
    studio::testing::TempApp app;
    // No test's server listens on port 1: a free port asked of the system
    // is never one below 1024, so none can take it meanwhile.
    app.sandbox.setEnv("BRENK_VOICEBOX_URL", "http://127.0.0.1:1");
    auto r = VoiceboxPerfiles(Context::background());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(errVoiceboxCerrado));
    EXPECT_EQ(r.error().text(), std::string(kVoiceboxCerrado));
    // The closed-app error comes through vozClonada with its identity intact, so a caller can test
    // for it with is() instead of comparing texts.
    auto c = vozClonada(*app, Context::background(), "", "hola");
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().is(errVoiceboxCerrado));
    // A context that ended says so instead.
    auto [ctx, cancel] = withCancel(Context::background());
    // Cancelling before the request gives the call two possible causes of failure, the ended
    // context and the closed port. The context must win, or a cancelled request would be reported
    // as an app that is not open.
    cancel();
    auto ended = voiceboxDo(ctx, "GET", "/profiles");
    ASSERT_FALSE(ended);
    EXPECT_FALSE(ended.error().is(errVoiceboxCerrado));
    EXPECT_TRUE(ended.error().is(kCanceled));
}

TEST(Voicebox, SpeakingAText) {
    Vb t;
    // The id holds a space and a slash so that it only reaches the audio route if it is escaped in
    // the address. The status is already completed, so no history request is needed.
    t.set("POST", "/generate", FakeResponse::json(200, R"({"id":"g 1/x","status":"completed"})"));
    t.set("GET", "/audio/*", FakeResponse{200, audio(64), "audio/wav"});
    auto r = vozClonada(*t.app, Context::background(), "", "Hola, soy yo.");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->perfil.nombre, "Ana");
    EXPECT_TRUE(hasPrefix(pathBase(r->path), "voz-clonada-"));
    EXPECT_EQ(pathDir(r->path), t.app->WS.Hidden("tmp"));
    EXPECT_EQ(readFile(r->path).value_or(""), audio(64));
    auto reqs = t.vb.requests();
    // The order is profiles, generate, audio. The count is asserted first because the checks below
    // index into the list.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
    // Catalan is not among the app's languages: it is spoken as Spanish.
    EXPECT_EQ(parseJson(reqs[1].body).value(),
              (Json{{"profile_id", "p1"}, {"text", "Hola, soy yo."}, {"language", "es"}, {"require_downloaded", true}}));
    EXPECT_EQ(reqs[2].path, "/audio/g 1/x");  // sent escaped as one segment, read back decoded
    // A language the app speaks goes as it is.
    t.vb.clearRequests();
    // The log was cleared, so entry 0 is again the profile listing and entry 1 the generation
    // request.
    ASSERT_TRUE(vozClonada(*t.app, Context::background(), "Beto", "Hi"));
    EXPECT_EQ(parseJson(t.vb.requests()[1].body).value()["language"], "en");

    // 63 bytes are no audio.
    t.set("GET", "/audio/*", FakeResponse{200, audio(63), "audio/wav"});
    // 64 bytes were accepted above and 63 are refused, even though the status is 200, which is why
    // the message carries that number.
    EXPECT_EQ(vozClonada(*t.app, Context::background(), "", "Hola").error().text(),
              "Voicebox generó la voz pero no entregó el audio (200)");
}

TEST(Voicebox, RefusedAndFailedGenerations) {
    Vb t;
    struct Caso {
        FakeResponse answer;
        std::string error;
    };
    // A 409 gets its own advice naming the voice, while other refusals quote the status and
    // detail. A 200 without an id is also a refusal and shows the raw body. A failed generation
    // reports its trimmed error, or says that no reason was given.
    const std::vector<Caso> casos{
        {FakeResponse::json(409, R"({"detail":"not downloaded"})"),
         "el modelo de la voz «Ana» no está descargado en Voicebox. Genera una frase desde Voicebox con esa voz para "
         "que lo baje, y vuelve a intentar"},
        {FakeResponse::json(422, R"({"detail":"texto vacío"})"), "Voicebox no aceptó el pedido (422): texto vacío"},
        {FakeResponse::json(200, R"({"status":"completed"})"), "Voicebox no aceptó el pedido (200): {\"status\":\"completed\"}"},
        {FakeResponse::json(200, R"({"id":"g","status":"failed","error":" sin GPU "})"),
         "Voicebox no pudo generar la voz: sin GPU"},
        {FakeResponse::json(200, R"({"id":"g","status":"failed"})"), "Voicebox no pudo generar la voz: no dijo por qué"},
    };
    for (const auto& c : casos) {
        t.vb.handle("POST", "/generate", [&](const auto&) { return c.answer; });
        auto r = vozClonada(*t.app, Context::background(), "", "Hola");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error);
    }
}

TEST(Voicebox, FollowingAGenerationOnTheClock) {
    Vb t;
    // The test clock, counting the naps begun, so that each is passed once.
    struct Reloj : studio::testing::FakeClock {
        std::atomic<int> siestas{0};
        bool sleepUntil(const Context& ctx, double t) override {
            // The count rises before the thread enters the wait, so a new nap can be told from the
            // one already passed.
            siestas++;
            return FakeClock::sleepUntil(ctx, t);
        }
    } clock;
    t.set("POST", "/generate", FakeResponse::json(200, R"({"id":"g1","status":"generating"})"));
    // The first poll finds the generation still running and the second finds it completed, so the
    // follower has to nap between requests.
    t.vb.script("GET", "/history/g1", FakeResponse::json(200, R"({"id":"g1","status":"generating"})"));
    t.vb.script("GET", "/history/g1", FakeResponse::json(200, R"({"id":"g1","status":"completed"})"));
    t.set("GET", "/audio/g1", FakeResponse{200, audio(100), "audio/wav"});
    // Each wait passes by paso as soon as the follower sleeps on the clock.
    auto seguir = [&](double paso) {
        std::atomic<bool> hecho{false};
        Result<VozClonadaHecha> r = fail("");
        // The clock is shared by the three runs below, so counting starts from the naps already
        // taken.
        int pasadas = clock.siestas;
        std::thread th([&] {
            r = vozClonada(*t.app, Context::background(), "Ana", "Hola", clock);
            hecho = true;
        });
        while (!hecho) {
            // Both conditions are needed. The count shows that a nap has begun that was not yet
            // passed, which stops one nap from being advanced twice, and sleepers() shows that the
            // thread has reached the clock.
            if (clock.siestas > pasadas && clock.sleepers() > 0) {
                pasadas = clock.siestas;
                clock.advance(paso);
            } else {
                std::this_thread::yield();
            }
        }
        // The thread writes to r and hecho by reference, so it must end before they go out of
        // scope.
        th.join();
        return r;
    };
    auto r = seguir(1);
    ASSERT_TRUE(r) << r.error().text();
    // One profile listing, one generation, two history polls and one audio download make five.
    EXPECT_EQ(t.vb.count(), 5u);

    // Twenty minutes later it is given up.
    t.set("POST", "/generate", FakeResponse::json(200, R"({"id":"g2","status":"queued"})"));
    t.vb.script("GET", "/history/g2", FakeResponse::json(200, R"({"id":"g2","status":"queued"})"));
    // Steps of 420 seconds reach 1260 on the third, past the limit of 1200 seconds.
    r = seguir(7 * 60);
    EXPECT_EQ(r.error().text(),
              "Voicebox tardó más de 20 minutos y se dejó de esperar; la voz puede seguir generándose allí");

    t.set("POST", "/generate", FakeResponse::json(200, R"({"id":"g3","status":"queued"})"));
    // An error status while following ends the wait, and its detail goes into the message.
    t.vb.script("GET", "/history/g3", FakeResponse::json(404, R"({"detail":"no existe"})"));
    r = seguir(1);
    EXPECT_EQ(r.error().text(), "Voicebox dejó de responder por la voz (404): no existe");
}

TEST(Voicebox, FindingAndOpeningTheApp) {
    studio::testing::TempApp app;
    auto& sb = app.sandbox;
    sb.setEnv("PATH", app.dir + "/bin:/usr/bin:/bin");
    ASSERT_TRUE(mkdirAll(app.dir + "/bin", 0755));
    auto rutas = voiceboxRutas();
    ASSERT_EQ(rutas.size(), 2u);
    EXPECT_EQ(rutas[0], sb.dataHome() + "/Voicebox/voicebox");
    EXPECT_EQ(rutas[1], sb.home() + "/Applications/Voicebox.AppImage");
    EXPECT_EQ(voiceboxPrograma(), "");
    EXPECT_EQ(VoiceboxAbrir().error().text(), "Voicebox no está instalado en este equipo");

    // On the search path, then the AppImage, then the data folder's.
    makeScript(app.dir + "/bin", "voicebox", "exit 0");
    EXPECT_EQ(voiceboxPrograma(), app.dir + "/bin/voicebox");
    ASSERT_TRUE(mkdirAll(sb.home() + "/Applications/Voicebox.AppImage", 0755));  // a folder is not it
    EXPECT_EQ(voiceboxPrograma(), app.dir + "/bin/voicebox");

    // The app starts in its own folder and session and is not waited for.
    std::string marca = app.dir + "/abierto.txt";
    sb.setEnv("FAKE_MARCA", marca);
    ASSERT_TRUE(mkdirAll(sb.dataHome() + "/Voicebox", 0755));
    // The script writes its process id, folder and session id to a temporary name and then renames
    // it, so the marker never appears half written. The final exec keeps the same process id,
    // which lets the test check and kill that process.
    makeScript(sb.dataHome() + "/Voicebox", "voicebox",
               R"SH(echo "$$ $(pwd) $(ps -o sid= -p $$)" > "$FAKE_MARCA.tmp"; mv "$FAKE_MARCA.tmp" "$FAKE_MARCA"; exec sleep 30)SH");
    // The copy in the data folder is taken ahead of the one still on the search path.
    EXPECT_EQ(voiceboxPrograma(), sb.dataHome() + "/Voicebox/voicebox");
    ASSERT_TRUE(VoiceboxAbrir());
    ASSERT_TRUE(waitUntil([&] { return fileExists(marca); }));
    auto campos = fields(readFile(marca).value_or(""));
    ASSERT_EQ(campos.size(), 3u);
    pid_t pid = std::stoi(campos[0]);
    EXPECT_EQ(campos[1], sb.dataHome() + "/Voicebox");
    EXPECT_EQ(campos[2], campos[0]);  // it leads its own session
    EXPECT_NE(::getsid(0), pid);
    // The script sleeps for 30 seconds, so finding it alive shows that VoiceboxAbrir returned
    // without waiting for it to end.
    EXPECT_TRUE(processAlive(pid));
    ::kill(pid, SIGKILL);

    // A file that cannot be run is still the one chosen: the failure is one of starting it, not
    // the message for an app that is not installed, and the script on the search path does not
    // step in.
    ASSERT_TRUE(writeFile(sb.dataHome() + "/Voicebox/voicebox", "", 0644));  // not runnable
    auto r = VoiceboxAbrir();
    ASSERT_FALSE(r);
    EXPECT_TRUE(hasPrefix(r.error().text(), "no se pudo abrir Voicebox: ")) << r.error().text();
}
