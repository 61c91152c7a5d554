// Narration and the choice of engine: the fake edge-tts of tests/fakes,
// Debian's espeak-ng, the real servidor.py under Debian's python3 with the
// stand-in modules of tests/fakes/chatterbox, and a loopback fake of
// Voicebox; ffmpeg and ffprobe real.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/fake_server.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/tempapp.h"
#include "voices/chatterbox.h"
#include "voices/narracion.h"
#include "voices/pcm.h"

using namespace studio;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;

namespace {

// Exercises narration from the text to the finished WAV: which engine speaks, what happens when
// the preferred one can't, what notice the user gets and how the sound is trimmed. Narr points the
// environment at fake engines and a closed Voicebox; a test may then install Chatterbox, change
// the settings or start a fake server before it calls narrar. The logs written by the fakes show
// what reached each engine, while ffprobe and ffmpeg examine the resulting audio. Most tests end
// by checking that no temporary files remain.
const std::string kPerfiles =
    R"([{"id":"p1","name":"Ana","language":"es","voice_type":"cloned","sample_count":3}])";

// app has to stay the first member, because the paths after it are built from its folder and
// members are initialized in order of declaration.
struct Narr {
    studio::testing::TempApp app;
    std::string log = app.dir + "/voz.log";
    std::string cb = app.dir + "/chatterbox";
    Narr() {
        app.sandbox.setEnv("BRENK_EDGE_TTS", studio::testing::fakesDir() + "/edge-tts");
        app.sandbox.setEnv("TOLVANE_FAKE_VOZ_LOG", log);
        app.sandbox.setEnv("BRENK_CHATTERBOX_DIR", cb);
        // Nothing listens there: Voicebox is closed.
        app.sandbox.setEnv("BRENK_VOICEBOX_URL", "http://127.0.0.1:1");
    }
    // The order here is text, voice, speed and name, while NarrateVoz takes the name before the
    // voice. With an empty voice the settings decide the engine.
    Result<Narracion> narrar(std::string_view texto, std::string_view voz, std::string_view velocidad = "",
                             std::string_view nombre = "") {
        return NarrateVoz(app->Narrador, Context::background(), texto, nombre, voz, velocidad);
    }
    // The texts edge-tts was given, oldest first. A missing log gives an empty list, which is how
    // a test shows that the engine was never called.
    std::vector<std::string> textos() const {
        std::string t = trimSpace(readFile(log).value_or(""));
        return t.empty() ? std::vector<std::string>{} : split(t, "\n");
    }
    // The engine installed, with its Python Debian's and its models named.
    void chatterbox() {
        app.sandbox.setEnv("PYTHONPATH", std::string(TOLVANE_SOURCE_DIR) + "/tests/fakes/chatterbox");
        app.sandbox.setEnv("FAKE_CB_REGISTRO", app.dir + "/registro.jsonl");
        app.sandbox.setEnv("FAKE_TORCH_DISPOSITIVO", "cpu");
        // The ASSERT macros return from the function they are in, so this method must stay void,
        // and a failure here ends the method but not the test that called it.
        ASSERT_TRUE(mkdirAll(cb + "/venv/bin", 0755));
        ASSERT_EQ(::symlink("/usr/bin/python3", (cb + "/venv/bin/python").c_str()), 0);
        ASSERT_TRUE(writeFile(cb + "/listo.txt", std::string(40, 'a') + "\n", 0644));
        ASSERT_TRUE(writeFile(cb + "/servidor.py", servidorPy(), 0644));
        for (std::string m : {"es-latam", "v3"}) {
            ASSERT_TRUE(mkdirAll(cb + "/modelos/" + m, 0755));
            ASSERT_TRUE(writeFile(cb + "/modelos/" + m + "/listo.txt", m + "\n", 0644));
            // Each model has its own weights file name, so the name found later in the registro
            // tells which model was loaded.
            std::string t3 = m == "v3" ? "t3_mtl23ls_v3.safetensors" : "t3_es_mx_latam.safetensors";
            ASSERT_TRUE(writeFile(cb + "/modelos/" + m + "/" + t3, "pesos", 0644));
        }
    }
    std::vector<Json> registro() const {
        std::vector<Json> out;
        // Lines that aren't JSON are skipped, including the empty piece after the last newline, so
        // indexes count only real records.
        for (const auto& l : split(readFile(app.dir + "/registro.jsonl").value_or(""), "\n"))
            if (auto j = parseJson(l)) out.push_back(*j);
        return out;
    }
    void ajustes(std::string chatterbox, std::string perfil) {
        // Both settings are written each time: an empty argument clears that choice instead of
        // leaving the earlier one.
        app->Store->UpdateConfig([&](Config& c) {
            c.VozChatterbox = chatterbox;
            c.VozPerfil = perfil;
        });
    }
    // Files the engines left in .brenk/tmp.
    std::vector<std::string> temporales() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code, a folder that can't be opened gives an empty walk instead of an
        // exception, so a missing tmp counts as nothing left behind.
        for (const auto& e : std::filesystem::directory_iterator(app->WS.Hidden("tmp"), ec))
            if (hasPrefix(e.path().filename().string(), "voz-")) out.push_back(e.path().filename().string());
        return out;
    }
};

// codec, sample rate and channels of the first audio stream.
std::string formaDe(const std::string& path) {
    ProcessSpec s;
    s.path = testFFprobe();
    // The p=0 option leaves out the section name, so the line is just the values, as in
    // pcm_s16le,48000,1.
    s.args = {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate,channels",
              "-of", "csv=p=0", path};
    return trimSpace(runProcess(Context::background(), std::move(s)).out);
}

std::vector<int16_t> muestrasDe(const std::string& path) {
    ProcessSpec s;
    s.path = testFFmpeg();
    // Raw samples without a header, at 48000 per second in mono, the form that muestrasPCM and
    // recortarVoz work on.
    s.args = {"-v", "error", "-i", path, "-ac", "1", "-ar", "48000", "-f", "s16le", "pipe:1"};
    return muestrasPCM(runProcess(Context::background(), std::move(s)).out);
}

std::string repetir(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

}  // namespace

TEST(Narracion, WithTheOnlineVoice) {
    Narr t;
    auto n = t.narrar("Hola, soy Claude y no Claudette.", "");
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(n->voz, "es-VE-SebastianNeural");
    EXPECT_EQ(n->aviso, "");
    // No name was given, so the default one is used; the next narration gets a number added
    // instead of replacing this file.
    EXPECT_EQ(n->archivo, "Audios/Narración.wav");
    EXPECT_NEAR(n->duracion, 1.234, 0.01);
    EXPECT_EQ(formaDe(t.app->WS.Root + "/" + n->archivo), "pcm_s16le,48000,1");
    // The name is respelled for the engine only as a whole word: Claudette, which begins with the
    // same letters, stays as it was.
    EXPECT_EQ(t.textos().back(), "Hola, soy Clod y no Claudette.");
    auto otra = t.narrar("Otra vez.", "es-MX-DaliaNeural", "+5%");
    ASSERT_TRUE(otra) << otra.error().text();
    EXPECT_EQ(otra->archivo, "Audios/Narración (2).wav");
    EXPECT_EQ(otra->voz, "es-MX-DaliaNeural");
    // Texts that look like options are spoken as texts.
    for (std::string texto : {"-h", "-hola"}) {
        auto r = t.narrar(texto, "", "", "Guion");
        ASSERT_TRUE(r) << texto << ": " << r.error().text();
        EXPECT_EQ(t.textos().back(), texto);
    }
    EXPECT_TRUE(t.temporales().empty());
    // The sound is not to be left under its partial name once the finished file is in place.
    EXPECT_FALSE(fileExists(t.app->WS.Folder("audios") + "/Narración.wav.part.wav"));
}

TEST(Narracion, RefusedTextsVoicesAndSpeeds) {
    Narr t;
    // The limit counts characters, not bytes: 3000 of these take 6000 bytes in UTF-8 and are
    // accepted, while one more is refused below.
    ASSERT_TRUE(t.narrar(repetir("ñ", 3000), "", "+5%"));
    struct Caso {
        std::string texto, voz, velocidad, error;
    };
    // A speed needs its sign and its percent sign with no space between, and +100% is out of range
    // even though it is well formed. Capitals matter in local-es, unlike in the chatterbox prefix
    // used further down.
    const std::vector<Caso> casos{
        {repetir("ñ", 3001), "", "", "el texto tiene más de 3000 caracteres; pártelo en varias narraciones"},
        {"  ", "", "", "el texto está vacío"},
        {"hola", "", "+100%", "velocidad inválida: +100% (por ejemplo -8% o +5%)"},
        {"hola", "", "5%", "velocidad inválida: 5% (por ejemplo -8% o +5%)"},
        {"hola", "", "+5 %", "velocidad inválida: +5 % (por ejemplo -8% o +5%)"},
        {"hola", "Local-es", "", "voz inválida: Local-es (por ejemplo es-VE-SebastianNeural, o voicebox para tu voz clonada)"},
        {"hola", "robot", "", "voz inválida: robot (por ejemplo es-VE-SebastianNeural, o voicebox para tu voz clonada)"},
    };
    for (const auto& c : casos) {
        auto r = t.narrar(c.texto, c.voz, c.velocidad);
        ASSERT_FALSE(r) << c.voz << c.velocidad;
        EXPECT_EQ(r.error().text(), c.error);
    }
    EXPECT_EQ(t.textos().size(), 1u);  // only the first reached the engine
    EXPECT_TRUE(t.temporales().empty());
}

TEST(Narracion, TheLocalSpanishNarrator) {
    Narr t;
    std::string bin = t.app.dir + "/bin", args = t.app.dir + "/espeak.log";
    ASSERT_TRUE(mkdirAll(bin, 0755));
    // Looked up before PATH changes; afterwards the search would find the logger, which has to run
    // the real program.
    auto real = lookPath("espeak-ng");
    ASSERT_TRUE(real) << "espeak-ng is in scripts/debian-packages.txt";
    makeArgLogger(bin, "espeak-ng", *real, args);
    // The logger's folder goes in front so that it is found first, and the old path stays behind
    // it for the other programs.
    t.app.sandbox.setEnv("PATH", bin + ":" + std::string(std::getenv("PATH")));
    EXPECT_TRUE(localES(Context::background()));
    auto n = t.narrar("Hola, esta es la voz local en español.", "local-es", "+5%");
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(n->voz, "local-es");
    EXPECT_EQ(formaDe(t.app->WS.Root + "/" + n->archivo), "pcm_s16le,48000,1");
    // Succeeds only if the file holds audible voice, which the format check above can't tell.
    EXPECT_TRUE(recortarVoz(muestrasDe(t.app->WS.Root + "/" + n->archivo)));
    ASSERT_TRUE(t.narrar("Más despacio.", "local-es", "-10%"));
    std::vector<std::string> ritmos;
    for (const auto& call : readArgLog(args)) {
        // Calls without -s are passed over, and the second condition avoids reading past the end
        // if -s is the last argument.
        auto s = std::find(call.begin(), call.end(), "-s");
        if (s != call.end() && s + 1 != call.end()) ritmos.push_back(*(s + 1));
    }
    // The -s option is espeak-ng's speed in words per minute: 158 for the narration at +5% and 143
    // for the one at -10%, in the order they were made.
    EXPECT_EQ(ritmos, (std::vector<std::string>{"158", "143"}));
    EXPECT_TRUE(t.textos().empty());  // edge-tts was never asked
    EXPECT_TRUE(t.temporales().empty());

    // Without the program: the narrator is missing.
    t.app.sandbox.setEnv("PATH", t.app.dir + "/vacio");
    EXPECT_FALSE(localES(Context::background()));
    // A narrator asked for by name gives its error; no other voice takes its place.
    EXPECT_EQ(t.narrar("Hola", "local-es").error().text(), "falta el narrador local en español");
}

TEST(Narracion, TheOwnVoiceEngines) {
    Narr t;
    // The chosen sample, with the engine not installed, is left out silently.
    t.ajustes("Ana", "");
    auto sin = t.narrar("Hola", "");
    ASSERT_TRUE(sin) << sin.error().text();
    EXPECT_EQ(sin->voz, "es-VE-SebastianNeural");
    EXPECT_EQ(sin->aviso, "");

    t.chatterbox();
    ASSERT_TRUE(mkdirAll(t.app->WS.Root + "/Voces", 0755));
    ASSERT_TRUE(writeFile(t.app->WS.Root + "/Voces/Ana.wav", "RIFF", 0644));
    // The parts are engine, sample and language. The prefix is recognized in capitals, EN reaches
    // the engine as en, and the voice reported back leaves the language out.
    auto ana = t.narrar("Hello there, this is a test.", "CHATTERBOX:Ana:EN", "+5%");
    ASSERT_TRUE(ana) << ana.error().text();
    EXPECT_EQ(ana->voz, "chatterbox:Ana");
    EXPECT_EQ(ana->aviso, "La voz de Chatterbox no cambia de velocidad; se dejó como salió.");
    auto reg = t.registro();
    // The size is checked first because the next lines index the records: the second names the
    // weights loaded, here those of v3 for English, and the third holds the language and sample of
    // the spoken text.
    ASSERT_GE(reg.size(), 3u);
    EXPECT_EQ(reg[1]["t3"], "t3_mtl23ls_v3.safetensors");
    EXPECT_EQ(reg[2]["idioma"], "en");
    EXPECT_EQ(reg[2]["voz"], t.app->WS.Root + "/Voces/Ana.wav");
    EXPECT_EQ(formaDe(t.app->WS.Root + "/" + ana->archivo), "pcm_s16le,48000,1");

    t.ajustes("", "");
    // Ana.wav is still in Voces, but with no sample named or set the engine uses its example
    // voice.
    auto ejemplo = t.narrar("Hola de nuevo.", "chatterbox");
    ASSERT_TRUE(ejemplo) << ejemplo.error().text();
    EXPECT_EQ(ejemplo->voz, "chatterbox:voz de ejemplo");
    EXPECT_EQ(ejemplo->aviso, "");
    EXPECT_EQ(t.narrar("Hola", "chatterbox:Nadie").error().text(), "no hay una voz «Nadie» en Voces");

    // An implicit Chatterbox that fails, then an implicit Voicebox.
    FakeServer vb;
    vb.handle("GET", "/profiles", [](const auto&) { return FakeResponse::json(200, kPerfiles); });
    vb.handle("POST", "/generate",
              [](const auto&) { return FakeResponse::json(200, R"({"id":"g1","status":"completed"})"); });
    std::string tono = readFile(makeTestTone(t.app.dir, 1, 440, "clonada.wav")).value();
    // The handler keeps its own copy of the tone, so it doesn't depend on the local variable.
    vb.handle("GET", "/audio/*", [tono](const auto&) { return FakeResponse{200, tono, "audio/wav"}; });
    t.app.sandbox.setEnv("BRENK_VOICEBOX_URL", vb.url());
    // Both engines are set, and Chatterbox is tried first. Its sample doesn't exist, so the
    // narration moves on to the Voicebox profile and explains why in the notice.
    t.ajustes("Nadie", "Ana");
    const std::string notaCb = "No se pudo usar tu voz de Chatterbox (no hay una voz «Nadie» en Voces): se usó otra voz.";
    auto igual = t.narrar("Hola", "", "+0%");
    ASSERT_TRUE(igual) << igual.error().text();
    EXPECT_EQ(igual->voz, "voicebox:Ana");
    EXPECT_EQ(igual->aviso, notaCb);
    // The Chatterbox sample is still missing here, yet the notice speaks only of the speed: there
    // is one notice, and the one about speed takes the place of the other. A speed of +0% asks for
    // no change, so it gave none above.
    auto rapida = t.narrar("Hola", "", "+5%");
    ASSERT_TRUE(rapida) << rapida.error().text();
    EXPECT_EQ(rapida->aviso, "La voz clonada no cambia de velocidad; se dejó como salió.");

    // Voicebox closed: the synthetic voice, with a note; another failure
    // of an implicit choice ends the narration.
    t.ajustes("", "Ana");
    t.app.sandbox.setEnv("BRENK_VOICEBOX_URL", "http://127.0.0.1:1");
    auto cerrado = t.narrar("Hola", "");
    ASSERT_TRUE(cerrado) << cerrado.error().text();
    EXPECT_EQ(cerrado->voz, "es-VE-SebastianNeural");
    EXPECT_EQ(cerrado->aviso, "Voicebox no está abierto: se usó la voz sintética en vez de tu voz clonada.");
    EXPECT_FALSE(t.narrar("Hola", "voicebox"));  // asked for by name: its error
    t.app.sandbox.setEnv("BRENK_VOICEBOX_URL", vb.url());
    vb.handle("GET", "/profiles", [](const auto&) { return FakeResponse::json(500, R"({"detail":"roto"})"); });
    // Voicebox answers this time, but with an error. Only a closed Voicebox is replaced by the
    // synthetic voice.
    EXPECT_FALSE(t.narrar("Hola", ""));
    EXPECT_TRUE(t.temporales().empty());
}

TEST(Narracion, ThePreviewBuffer) {
    Narr t;
    t.app.sandbox.setEnv("TOLVANE_FAKE_VOZ_SEGUNDOS", "20");
    std::string wav;
    // With somewhere to put the WAV, narrateVoz fills that string and writes nothing to the audios
    // folder, so the file name comes back empty and the duration zero.
    auto n = narrateVoz(t.app->Narrador, Context::background(), "Hola", "", "", "+0%", &wav);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(n->archivo, "");
    EXPECT_EQ(n->duracion, 0);
    ASSERT_GT(wav.size(), 44u);
    // The header takes the first 44 bytes and is built from the size of the data after it, so a
    // wrong size in either would show here.
    EXPECT_EQ(wav.substr(0, 44), cabeceraWAV(uint32_t(wav.size() - 44)));
    // One second is 48000 mono samples of 2 bytes, or 96000 bytes, so a preview holds at most 12
    // seconds, 1,152,000 bytes of sound.
    EXPECT_LE(wav.size() - 44, 12u * 96000);
    EXPECT_TRUE(std::filesystem::is_empty(t.app->WS.Folder("audios")));
    t.app.sandbox.setEnv("TOLVANE_FAKE_VOZ_AMPLITUD", "0");
    EXPECT_EQ(narrateVoz(t.app->Narrador, Context::background(), "Hola", "", "", "+0%", &wav).error().text(),
              "pista sin voz audible");
    EXPECT_TRUE(t.temporales().empty());
}

TEST(Narracion, TrimmingToTheVoice) {
    // Builds n silent samples and fills a stretch of the given length at each start, cut off at n.
    // The sign alternates, with v at odd positions and -v at even ones.
    auto con = [](size_t n, std::initializer_list<std::pair<size_t, int16_t>> tramos, size_t largo) {
        std::vector<int16_t> s(n, 0);
        for (auto [desde, v] : tramos)
            for (size_t i = desde; i < desde + largo && i < n; i++) s[i] = (i % 2) ? v : int16_t(-v);
        return s;
    };
    // 0.2 s of voice in the middle of 1 s: 0.05 s before and 0.1 s after it stay.
    auto r = recortarVoz(con(48000, {{20000, 1000}}, 9600));
    ASSERT_TRUE(r);
    // The voice runs from 20000 to 29600. With 2400 samples kept before it and 4800 after, the cut
    // goes from 17600 to 34400, which is 16800 samples.
    EXPECT_EQ(r->size(), 2400u + 9600u + 4800u);
    // The voice begins right after the leading margin; this was sample 20000, an even position, so
    // it is negative.
    EXPECT_EQ((*r)[2400], -1000);
    // At the edges the margins stop at the samples' ends.
    auto borde = recortarVoz(con(10000, {{0, 1000}}, 10000));
    ASSERT_TRUE(borde);
    EXPECT_EQ(borde->size(), 10000u);
    struct Caso {
        std::vector<int16_t> s;
        const char* por;
    };
    // Each value sits just on the wrong side of a limit. In the third case the voice goes from
    // 1000 to 5799, one sample short of 4800, though its two stretches add up to 400 loud samples.
    const std::vector<Caso> mudas{
        {con(48000, {{0, 150}}, 48000), "nothing above 150"},
        {con(48000, {{1000, 1000}}, 399), "399 loud samples"},
        {con(48000, {{1000, 1000}, {5599, 1000}}, 200), "4,799 samples from the first to the end of the last"},
        {con(48000, {{1000, 449}}, 9600), "a peak below 450"},
        {{}, "no samples"},
    };
    for (const auto& c : mudas) {
        auto m = recortarVoz(c.s);
        ASSERT_FALSE(m) << c.por;
        EXPECT_EQ(m.error().text(), "pista sin voz audible");
    }
    // Starting the second stretch one sample later moves the end to 5800, so the span reaches 4800
    // and is accepted with the same 400 loud samples.
    EXPECT_TRUE(recortarVoz(con(48000, {{1000, 1000}, {5600, 1000}}, 200)));  // exactly 4,800
    // Samples are read low byte first, so 01 80 is 0x8001, or -32767. The fifth byte has no
    // partner and is dropped.
    EXPECT_EQ(muestrasPCM(std::string("\x01\x80\xff\x7f\x05", 5)), (std::vector<int16_t>{-32767, 32767}));
}
