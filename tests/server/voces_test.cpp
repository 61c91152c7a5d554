// The voice routes over loopback: the sample sources, a new sample and
// opening the voice-cloning app.
#include <gtest/gtest.h>

#include <signal.h>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "server/project_api.h"
#include "support/media.h"
#include "support/procs.h"

using namespace studio;

namespace {

struct RutasVoces : testsupport::ProjectApi {
    RutasVoces() {
        app.sandbox.setEnv("BRENK_CHATTERBOX_DIR", app.dir + "/chatterbox");
        app.sandbox.setEnv("PATH", app.dir + "/bin:/usr/bin:/bin");
    }
};

}  // namespace

TEST(RutasVoces, TheSourcesOfASample) {
    RutasVoces t;
    // Nothing of 8 seconds or more with sound: null.
    makeTestTone(t.app->WS.Folder("grabaciones"), 5, 440, "corta.wav");
    makeTestVideo(t.app->WS.Folder("importados"), 9, 64, 48, {.name = "muda.mp4"});
    makeTestTone(t.app->WS.Folder("generados"), 9, 440, "otra.wav");
    auto none = t.api("GET", "/api/voces/fuentes");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "null\n");

    makeTestTone(t.app->WS.Folder("audios"), 9, 440, "charla.wav");
    makeTestVideo(t.app->WS.Folder("importados"), 8, 64, 48, {.audio = true, .name = "con voz.mp4"});
    makeTestVideo(t.app->WS.Folder("grabaciones"), 10, 64, 48, {.audio = true, .name = "toma.mp4"});
    auto some = t.api("GET", "/api/voces/fuentes");
    EXPECT_EQ(some.status, 200);
    Json j = t.json(some);
    ASSERT_TRUE(j.is_array()) << some.body;
    std::vector<std::string> paths;
    for (const auto& it : j) paths.push_back(it.value("path", ""));
    EXPECT_EQ(paths, (std::vector<std::string>{"Grabaciones/toma.mp4", "Audios/charla.wav",
                                               "Videos importados/con voz.mp4"}));
}

TEST(RutasVoces, MakingASample) {
    RutasVoces t;
    makeTestTone(t.app->WS.Folder("audios"), 12, 440, "charla.wav");
    auto ok = t.api("POST", "/api/voces/chatterbox",
                    R"({"nombre":"Mi voz","archivo":"Audios/charla.wav","desde":1,"permiso":true})");
    ASSERT_EQ(ok.status, 200) << ok.body;
    Json j = t.json(ok);
    EXPECT_EQ(j["voz"], "Mi voz");
    EXPECT_EQ(j["chatterbox"]["voces"], Json::array({"Mi voz"}));
    EXPECT_EQ(j["chatterbox"]["carpeta"], "Voces");
    EXPECT_EQ(j["chatterbox"]["instalado"], false);
    EXPECT_TRUE(fileExists(t.app->WS.Root + "/Voces/Mi voz.wav"));

    struct Caso {
        std::string body, error;
    };
    const std::vector<Caso> casos{
        {"{", "datos inválidos"},
        {R"({"nombre":1})", "datos inválidos"},
        {R"({"nombre":"Mi voz","archivo":"Audios/charla.wav","permiso":false})",
         "solo se puede crear con tu propia voz o con permiso de quien habla"},
        {R"({"nombre":"","archivo":"Audios/charla.wav","permiso":true})",
         "ponle a la voz un nombre corto, con letras, números o espacios"},
        {R"({"nombre":"Mi voz","archivo":"Audios/charla.wav","desde":5,"permiso":true})",
         "hacen falta al menos 8 segundos de voz desde el punto elegido (lo ideal, de 10 a 30)"},
    };
    for (const auto& c : casos) {
        auto a = t.api("POST", "/api/voces/chatterbox", c.body);
        EXPECT_EQ(a.status, 400) << c.body;
        EXPECT_EQ(t.json(a).value("error", ""), c.error) << c.body;
    }
}

TEST(RutasVoces, OpeningVoicebox) {
    RutasVoces t;
    auto none = t.api("POST", "/api/voces/voicebox/abrir");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(t.json(none).value("error", ""), "Voicebox no está instalado en este equipo");

    // The fake app stays open; the route answers at once all the same.
    std::string marca = t.app.dir + "/abierto.txt";
    t.app.sandbox.setEnv("FAKE_MARCA", marca);
    ASSERT_TRUE(mkdirAll(t.app.dir + "/bin", 0755));
    makeScript(t.app.dir + "/bin", "voicebox", R"(echo $$ > "$FAKE_MARCA.tmp"; mv "$FAKE_MARCA.tmp" "$FAKE_MARCA"; exec sleep 30)");
    auto ok = t.api("POST", "/api/voces/voicebox/abrir");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(t.json(ok), (Json{{"ok", true}}));
    ASSERT_TRUE(waitUntil([&] { return fileExists(marca); }));
    pid_t pid = std::stoi(trimSpace(readFile(marca).value_or("0")));
    EXPECT_TRUE(processAlive(pid));
    ::kill(pid, SIGKILL);
}
