// The voice routes over loopback: the voice catalogue, narration, previews,
// the sample sources, a new sample and opening the voice-cloning app.
#include <gtest/gtest.h>

#include <signal.h>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "server/project_api.h"
#include "support/fake_server.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/procs.h"
#include "voices/pcm.h"

using namespace studio;

namespace {

using studio::testing::FakeResponse;
using studio::testing::FakeServer;

// A served App whose voice engines are all under the test's control. The constructor sets the
// environment before the first request, and tests change single variables later to move an engine
// to another state.
struct RutasVoces : testsupport::ProjectApi {
    RutasVoces() {
        app.sandbox.setEnv("BRENK_CHATTERBOX_DIR", app.dir + "/chatterbox");
        // The bin folder comes first in the search but does not exist until a test creates it, so
        // a program placed there is found before one of the system.
        app.sandbox.setEnv("PATH", app.dir + "/bin:/usr/bin:/bin");
        app.sandbox.setEnv("BRENK_EDGE_TTS", studio::testing::fakesDir() + "/edge-tts");
        // Nothing is expected to listen on port 1, so Voicebox counts as closed until a test
        // points this at a fake server.
        app.sandbox.setEnv("BRENK_VOICEBOX_URL", "http://127.0.0.1:1");
    }
    testsupport::HttpAnswer muestra(const std::string& body) { return api("POST", "/api/voces/muestra", body); }
    struct Refusal {
        std::string body, error;
    };
    // Each body posted to the route is refused with its error.
    void refused(const std::string& route, const std::vector<Refusal>& cases) {
        for (const auto& c : cases) {
            auto a = api("POST", route, c.body);
            EXPECT_EQ(a.status, 400) << c.body;
            // A missing "error" reads as empty text and fails the comparison with the case's body
            // shown, instead of throwing.
            EXPECT_EQ(json(a).value("error", ""), c.error) << c.body;
        }
    }
};

// 16-bit little-endian numbers of a WAV header.
uint32_t le(const std::string& s, size_t at, int bytes) {
    // The lowest byte comes first: 80 BB 00 00 in hexadecimal is 128 + 187 * 256 = 48000. The cast
    // to uint8_t keeps bytes from 0x80 up from being extended as negative numbers. At most four
    // bytes fit the result.
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
    return v;
}

}  // namespace

// A source needs sound and at least 8 seconds, and must lie in a folder that is searched. The
// first three files each miss one of these.
TEST(RutasVoces, TheSourcesOfASample) {
    RutasVoces t;
    // Nothing of 8 seconds or more with sound: null.
    makeTestTone(t.app->WS.Folder("grabaciones"), 5, 440, "corta.wav");
    makeTestVideo(t.app->WS.Folder("importados"), 9, 64, 48, {.name = "muda.mp4"});
    // Long enough and with sound, yet not offered: the folder of generated files is not a source.
    makeTestTone(t.app->WS.Folder("generados"), 9, 440, "otra.wav");
    auto none = t.api("GET", "/api/voces/fuentes");
    EXPECT_EQ(none.status, 200);
    // With no sources the body is null, not an empty array, and a client has to accept both
    // shapes.
    EXPECT_EQ(none.body, "null\n");

    makeTestTone(t.app->WS.Folder("audios"), 9, 440, "charla.wav");
    // Exactly 8 seconds is enough.
    makeTestVideo(t.app->WS.Folder("importados"), 8, 64, 48, {.audio = true, .name = "con voz.mp4"});
    makeTestVideo(t.app->WS.Folder("grabaciones"), 10, 64, 48, {.audio = true, .name = "toma.mp4"});
    auto some = t.api("GET", "/api/voces/fuentes");
    EXPECT_EQ(some.status, 200);
    Json j = t.json(some);
    ASSERT_TRUE(j.is_array()) << some.body;
    std::vector<std::string> paths;
    for (const auto& it : j) paths.push_back(it.value("path", ""));
    // The files were made as charla, con voz, toma, so the list follows neither the order of
    // creation nor its reverse.
    EXPECT_EQ(paths, (std::vector<std::string>{"Grabaciones/toma.mp4", "Audios/charla.wav",
                                               "Videos importados/con voz.mp4"}));
}

// The sample must have 8 seconds left after "desde". The tone lasts 12: from second 1 there are 11
// and it is accepted, while from second 5, in the last refusal, there are 7.
TEST(RutasVoces, MakingASample) {
    RutasVoces t;
    makeTestTone(t.app->WS.Folder("audios"), 12, 440, "charla.wav");
    auto ok = t.api("POST", "/api/voces/chatterbox",
                    R"({"nombre":"Mi voz","archivo":"Audios/charla.wav","desde":1,"permiso":true})");
    ASSERT_EQ(ok.status, 200) << ok.body;
    Json j = t.json(ok);
    EXPECT_EQ(j["voz"], "Mi voz");
    // The answer carries the engine's state after the change, so the new voice is already in it.
    // "instalado" is false, which shows that a sample can be made without the engine.
    EXPECT_EQ(j["chatterbox"]["voces"], Json::array({"Mi voz"}));
    EXPECT_EQ(j["chatterbox"]["carpeta"], "Voces");
    EXPECT_EQ(j["chatterbox"]["instalado"], false);
    EXPECT_TRUE(fileExists(t.app->WS.Root + "/Voces/Mi voz.wav"));

    // Broken JSON and a field of the wrong type share one message. The later bodies are well
    // formed and each break one rule: permission, name, length.
    t.refused("/api/voces/chatterbox", {
        {"{", "datos inválidos"},
        {R"({"nombre":1})", "datos inválidos"},
        {R"({"nombre":"Mi voz","archivo":"Audios/charla.wav","permiso":false})",
         "solo se puede crear con tu propia voz o con permiso de quien habla"},
        {R"({"nombre":"","archivo":"Audios/charla.wav","permiso":true})",
         "ponle a la voz un nombre corto, con letras, números o espacios"},
        {R"({"nombre":"Mi voz","archivo":"Audios/charla.wav","desde":5,"permiso":true})",
         "hacen falta al menos 8 segundos de voz desde el punto elegido (lo ideal, de 10 a 30)"},
    });
}

TEST(RutasVoces, OpeningVoicebox) {
    RutasVoces t;
    // Nothing named voicebox has been put in the bin folder yet, so the route refuses. The same
    // request succeeds once the script is there.
    auto none = t.api("POST", "/api/voces/voicebox/abrir");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(t.json(none).value("error", ""), "Voicebox no está instalado en este equipo");

    // The fake app stays open; the route answers at once all the same.
    std::string marca = t.app.dir + "/abierto.txt";
    t.app.sandbox.setEnv("FAKE_MARCA", marca);
    ASSERT_TRUE(mkdirAll(t.app.dir + "/bin", 0755));
    // The script writes its process id under a temporary name and then renames it, so the marker
    // appears complete or not at all. exec keeps that id for the sleep, which makes it the id of
    // the app that stays open.
    makeScript(t.app.dir + "/bin", "voicebox", R"(echo $$ > "$FAKE_MARCA.tmp"; mv "$FAKE_MARCA.tmp" "$FAKE_MARCA"; exec sleep 30)");
    auto ok = t.api("POST", "/api/voces/voicebox/abrir");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(t.json(ok), (Json{{"ok", true}}));
    // The route does not wait for the app, so the answer can arrive before the script has written
    // its marker.
    ASSERT_TRUE(waitUntil([&] { return fileExists(marca); }));
    pid_t pid = std::stoi(trimSpace(readFile(marca).value_or("0")));
    // Still alive after the answer: the app is not tied to the request that opened it.
    EXPECT_TRUE(processAlive(pid));
    ::kill(pid, SIGKILL);
}

// Voicebox is seen in three states: closed, open with profiles, and answering with a failure. The
// first and the last both say "abierto" false, and the "error" field tells them apart.
TEST(RutasVoces, TheVoiceCatalogue) {
    RutasVoces t;
    auto cerrado = t.api("GET", "/api/voces");
    ASSERT_EQ(cerrado.status, 200) << cerrado.body;
    Json j = t.json(cerrado);
    EXPECT_EQ(j["sintetica"], "es-VE-SebastianNeural");
    EXPECT_TRUE(j["localES"].is_boolean());
    EXPECT_EQ(j["voicebox"]["abierto"], false);
    EXPECT_EQ(j["voicebox"]["version_revisada"], "0.7.3");
    EXPECT_FALSE(j["voicebox"].contains("perfiles"));
    // An app that is simply not running is a normal state, so it brings no error and the catalogue
    // is still 200.
    EXPECT_FALSE(j["voicebox"].contains("error"));
    EXPECT_EQ(j["chatterbox"]["carpeta"], "Voces");
    EXPECT_TRUE(hasPrefix(j.value("nota", ""), "Para narrar con la voz propia: --voz chatterbox:<voz>"));

    FakeServer vb;
    vb.handle("GET", "/profiles", [](const auto&) {
        return FakeResponse::json(200, R"([{"id":"p1","name":"Ana","language":"es","voice_type":"cloned"}])");
    });
    // The address is changed while the App runs, and the next request already uses it.
    t.app.sandbox.setEnv("BRENK_VOICEBOX_URL", vb.url());
    Json abierto = t.json(t.api("GET", "/api/voces"));
    EXPECT_EQ(abierto["voicebox"]["abierto"], true);
    ASSERT_EQ(abierto["voicebox"]["perfiles"].size(), 1u);
    EXPECT_EQ(abierto["voicebox"]["perfiles"][0]["nombre"], "Ana");
    // Takes the place of the earlier handler for the same route. The profiles read before must not
    // be shown again once the app fails.
    vb.handle("GET", "/profiles", [](const auto&) { return FakeResponse::json(500, R"({"detail":"roto"})"); });
    Json fallo = t.json(t.api("GET", "/api/voces"));
    EXPECT_EQ(fallo["voicebox"]["abierto"], false);
    EXPECT_FALSE(fallo["voicebox"].contains("perfiles"));
    EXPECT_FALSE(fallo["voicebox"].value("error", "").empty());
}

TEST(RutasVoces, Narrating) {
    RutasVoces t;
    // An empty voice means the default one, the same that the catalogue gives as "sintetica". The
    // name becomes the file name in Audios.
    auto ok = t.api("POST", "/api/narrar", R"({"texto":"Hola","nombre":"Saludo","voz":"","velocidad":"+5%"})");
    ASSERT_EQ(ok.status, 200) << ok.body;
    Json j = t.json(ok);
    EXPECT_EQ(j["archivo"], "Audios/Saludo.wav");
    EXPECT_EQ(j["voz"], "es-VE-SebastianNeural");
    EXPECT_EQ(j["aviso"], "");
    EXPECT_GT(j["duracion"].get<double>(), 1);
    // Text made of spaces counts as empty. The speed needs its sign: +5% was accepted above, 5% is
    // not.
    t.refused("/api/narrar", {
        {"no es json", "datos inválidos"},
        {R"({"texto":5})", "datos inválidos"},
        {R"({"texto":"  "})", "el texto está vacío"},
        {R"({"texto":"Hola","velocidad":"5%"})", "velocidad inválida: 5% (por ejemplo -8% o +5%)"},
    });
}

// The checks follow the route's stages: the form of the body, the voice asked for, then where the
// sound comes from, a ready clip or speech made on the spot.
TEST(RutasVoces, Previews) {
    RutasVoces t;
    std::string grande = R"({"voz":"es-VE-SebastianNeural"})";
    // Spaces after the JSON leave its meaning alone, so size is all that differs: 1025 bytes are
    // refused, and the first 1024 of them are used below as a valid request.
    grande += std::string(1025 - grande.size(), ' ');
    std::string justo = grande.substr(0, 1024);
    // An unknown field, a second value after the first, a wrong type, an array and a body one byte
    // too long get the same refusal.
    for (std::string body : {std::string(R"({"voz":"x","y":1})"), std::string(R"({"voz":"x"} {"voz":"y"})"),
                             std::string(R"({"voz":5})"), std::string("[]"), grande}) {
        auto a = t.muestra(body);
        EXPECT_EQ(a.status, 400) << body.size();
        EXPECT_EQ(t.json(a).value("error", ""), "solicitud de muestra inválida") << body;
    }
    // These bodies are well formed, so the refusal is about the voice: an engine without a voice
    // name, a part too many, an empty name, or a voice not on the list.
    for (std::string voz : {"chatterbox", "voicebox", "chatterbox:Ana:en", "es-AR-TomasNeural", "chatterbox:", "x"}) {
        auto a = t.muestra(Json{{"voz", voz}}.dump());
        EXPECT_EQ(a.status, 400) << voz;
        EXPECT_EQ(t.json(a).value("error", ""), "elige una voz de la lista para escuchar la muestra") << voz;
    }

    // Spoken on the spot: a WAV of at most 12 s.
    t.app.sandbox.setEnv("TOLVANE_FAKE_VOZ_SEGUNDOS", "20");
    auto wav = t.muestra(justo);
    ASSERT_EQ(wav.status, 200) << wav.body.substr(0, 200);
    EXPECT_EQ(wav.header("Content-Type"), "audio/wav");
    EXPECT_EQ(wav.header("Cache-Control"), "no-store");
    // The header takes 44 bytes. This stops the test before the fixed offsets below are read from
    // a shorter body.
    ASSERT_GT(wav.body.size(), 44u);
    EXPECT_EQ(wav.body.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.body.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav.body, 22, 2), 1u);      // mono
    EXPECT_EQ(le(wav.body, 24, 4), 48000u);  // samples per second
    EXPECT_EQ(le(wav.body, 34, 2), 16u);     // bits per sample
    EXPECT_EQ(le(wav.body, 40, 4), wav.body.size() - 44);
    // One second is 48000 samples of 2 bytes, 96000 bytes, so 12 seconds are at most 1152000 bytes
    // of sound.
    EXPECT_LE(wav.body.size() - 44, 12u * 96000);

    // The voice module's clips: one of 512 KiB is answered, a larger one is spoken.
    std::string voz = t.app.dir + "/Voz";
    ASSERT_TRUE(mkdirAll(voz + "/muestras", 0755));
    // Only the path of the interpreter is given, and the clips are found from it: from
    // Voz/bin/python3 to Voz/muestras. The interpreter file itself is not created.
    t.app->Narrador.pythonVozLocal = [voz] { return voz + "/bin/python3"; };
    std::string clip(524288, 'm');
    ASSERT_TRUE(writeFile(voz + "/muestras/es-VE-SebastianNeural.mp3", clip, 0644));
    auto mp3 = t.muestra(R"({"voz":"es-VE-SebastianNeural"})");
    ASSERT_EQ(mp3.status, 200);
    EXPECT_EQ(mp3.header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(mp3.header("Cache-Control"), "no-store");
    EXPECT_EQ(mp3.body, clip);
    // One byte over 524288. The clip is passed over, not refused, and the preview is spoken as if
    // there were none.
    ASSERT_TRUE(writeFile(voz + "/muestras/es-VE-SebastianNeural.mp3", clip + "m", 0644));
    EXPECT_EQ(t.muestra(R"({"voz":"es-VE-SebastianNeural"})").header("Content-Type"), "audio/wav");
    // A link in the clip's place is not followed.
    ASSERT_TRUE(writeFile(t.app.dir + "/otro.mp3", "mmmm", 0644));
    // The target is small enough to be served, so the link itself is what sends this voice to
    // speech.
    ASSERT_EQ(::symlink((t.app.dir + "/otro.mp3").c_str(), (voz + "/muestras/es-CO-SalomeNeural.mp3").c_str()), 0);
    EXPECT_EQ(t.muestra(R"({"voz":"es-CO-SalomeNeural"})").header("Content-Type"), "audio/wav");

    // A silent voice.
    t.app.sandbox.setEnv("TOLVANE_FAKE_VOZ_AMPLITUD", "0");
    auto muda = t.muestra(R"({"voz":"es-MX-DaliaNeural"})");
    EXPECT_EQ(muda.status, 400);
    EXPECT_EQ(t.json(muda).value("error", ""), "pista sin voz audible");
    // Voicebox closed: its own words.
    auto vb = t.muestra(R"({"voz":"voicebox:Ana"})");
    EXPECT_EQ(vb.status, 400);
    EXPECT_TRUE(hasPrefix(t.json(vb).value("error", ""), "Voicebox no está abierto.")) << vb.body;
}
