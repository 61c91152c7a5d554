// Film production on a test App: the folder it leaves in the agents' folder,
// narrated by the fake edge-tts of tests/fakes and by Debian's espeak-ng,
// decoded by the real ffmpeg, checked with the fixture engine's index; and a
// produced film rendered by the fixture renderer (Chromium, ffmpeg) and its
// voice checked on the MP4.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <regex>

#include "acciones/planes.h"
#include "base/files.h"
#include "base/json.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "film/cine.h"
#include "film/cine_partitura.h"
#include "film/films.h"
#include "platform/process.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/motor_explainer.h"
#include "support/procs.h"
#include "support/tempapp.h"
#include "voices/pcm.h"

namespace {

using namespace studio;
using acciones::Capa;
using acciones::Escena;
using acciones::Plan;

// Members are built in the order they stand: the engine takes the app and its directory, and the
// agents' folder is asked of the app's workspace, so app must stay first. gtest makes a new
// fixture for each test, so no film or changed engine file passes from one test to the next.
struct Cine : ::testing::Test {
    studio::testing::TempApp app{"gui"};
    studio::testing::MotorDePrueba motor{*app, app.dir + "/motor"};
    std::string agents = app->WS.Folder("claude");

    // Runs once the members exist, since it needs the app's sandbox. The online voice becomes the
    // fake program, Voicebox gets a loopback address where the tests expect nobody to answer (the
    // closed Voicebox case of Failures rests on that), and the Chatterbox folder is placed inside
    // the app's own directory.
    Cine() {
        app.sandbox.setEnv("BRENK_EDGE_TTS", studio::testing::fakesDir() + "/edge-tts");
        app.sandbox.setEnv("BRENK_VOICEBOX_URL", "http://127.0.0.1:1");
        app.sandbox.setEnv("BRENK_CHATTERBOX_DIR", app.dir + "/chatterbox");
    }

    // On success the result holds the film's name, which is also the name of its folder under the
    // agents' folder; dir() turns it into a path. Without further arguments the film has no voice
    // and reports no progress.
    Result<std::string> producir(const Plan& p, std::string_view voz = kSinVoz,
                                 const std::function<void(int)>& progreso = {}) {
        return app->crearCine(Context::background(), p, voz, progreso);
    }
    // A film made against expectation comes back as "produced " and its name, so the comparison
    // with the expected text fails with a readable message and the error of a successful result is
    // never touched.
    std::string error(const Plan& p, std::string_view voz = kSinVoz, const std::function<void(int)>& progreso = {}) {
        auto r = producir(p, voz, progreso);
        return r ? "produced " + *r : r.error().text();
    }
    std::string dir(const std::string& nombre) { return agents + "/" + nombre; }
    // Uses EXPECT because gtest's ASSERT macros can only leave functions that return void. Call it
    // for a film already known to be produced: the file's content is taken without a check.
    BrenkManifest manifiesto(const std::string& nombre) {
        BrenkManifest m;
        EXPECT_TRUE(decodeJsonInto(*readFile(dir(nombre) + "/brenk.json"), m));
        return m;
    }
    // The names in the agents' folder.
    std::vector<std::string> carpetas() {
        // The iterator skips only "." and "..", so hidden working folders are listed too; the
        // tests that expect an empty list thereby check that none of those stays behind. The names
        // are sorted because the directory's own order is unspecified. With the error code, a
        // folder that can't be opened gives an empty list instead of an exception.
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(agents, ec)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Skips the 44 bytes of the WAV header. That offset holds for the files written here, whose
    // first 44 bytes SoundAndScoreFiles compares with cabeceraWAV.
    std::vector<int16_t> muestras(const std::string& wav) { return muestrasPCM(readFile(wav)->substr(44)); }
};

// Three shots of 7.5 s, so 22.5 s in all when no voice lengthens them; the upright format is what
// gives the 1080x1920 of the manifest.
Plan tresEscenas() {
    Plan p = planes::plan(3, 7.5);
    p.Formato = "9:16";
    return p;
}

Capa texto(std::string t) {
    return planes::rotulo(std::move(t));
}

Capa caja() {
    Capa c;
    c.Tipo = "caja";
    c.Ancho = 200;
    c.Alto = 120;
    c.Fondo = 80;
    c.Material = "madera";
    return c;
}

Capa stickman() {
    return planes::figura();
}

// The style id is also the folder name under the engine's styles, where STYLE.md is read. The
// default rectangle adds no label, and no narration text is set here, so a test that wants a voice
// must fill in Texto itself.
Escena original(std::string estilo, std::vector<Capa> capas = {planes::rect()}) {
    Escena e = planes::escenaOriginal(std::move(capas));
    e.Estilo = std::move(estilo);
    return e;
}

// What ffprobe says of a WAV file's stream.
std::string sondeo(const std::string& path) {
    // With p=0 and nk=1 ffprobe prints the bare values joined by bars, in its own field order:
    // "pcm_s16le|48000|1" is codec, rate and channels.
    ProcessSpec spec;
    spec.path = testFFprobe();
    spec.args = {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "compact=p=0:nk=1",
                 path};
    ProcessResult r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.err;
    return std::string(trimSpace(r.out));
}

TEST(CineReloj, SubtitleTimesShotEndsAndLabels) {
    // Times are rounded to the nearest millisecond, not cut: 0.0004 s gives 000 and 0.0005 s gives
    // 001. The hour case is 3725.25 = 3600 + 2 × 60 + 5.25.
    EXPECT_EQ(relojSRT(62.5), "00:01:02,500");
    EXPECT_EQ(relojSRT(3725.25), "01:02:05,250");
    EXPECT_EQ(relojSRT(0.18), "00:00:00,180");
    EXPECT_EQ(relojSRT(0.0004), "00:00:00,000");
    EXPECT_EQ(relojSRT(0.0005), "00:00:00,001");

    // A shot lasts its planned length unless the voice needs more: the values fit a margin of 0.22
    // s after the voice, rounded up to a whole frame. A voice ending at 4.9 needs 5.12 s, which is
    // 122.88 frames at 24, so 123 / 24 = 5.125. One ending at 14.78 needs exactly 15 and adds no
    // frame; at 14.79 it adds one. The 1e-10 case shows that a tiny excess must not cost a frame
    // either, and a rate of 0 must still give a result.
    struct Caso {
        double desde, segundos, fin;
        int fps;
        double hasta;
    };
    for (Caso c : {Caso{0, 5, 4.9, 24, 5.125}, Caso{0, 5, 3, 24, 5}, Caso{0, 5, 3, 0, 5},
                   Caso{10, 5, 10 + 4.78, 24, 15}, Caso{10, 5, 10 + 4.79, 24, 15 + 1.0 / 24}, Caso{0, 7.5, 7.28, 30, 7.5},
                   Caso{0, 5 + 1e-10, 0, 24, 5}}) {
        EXPECT_DOUBLE_EQ(hastaToma(c.desde, c.segundos, c.fin, c.fps), c.hasta) << c.desde << " " << c.fin;
    }

    // Labels of the pieces come first, then those of the scenes, each in layer order. Rectangles
    // give none, and using a piece in a scene does not repeat the piece's labels.
    Plan p = planes::plan(2);
    p.Piezas.push_back({"marco", {texto("Pieza uno"), planes::rect(), texto("Pieza dos")}});
    p.Escenas.push_back(original("vox-halftone", {texto("Escena"), planes::usaPieza("marco"), texto("Final")}));
    EXPECT_EQ(rotulos(p), (std::vector<std::string>{"Pieza uno", "Pieza dos", "Escena", "Final"}));
    EXPECT_TRUE(rotulos(planes::plan(2)).empty());
}

TEST_F(Cine, WithoutVoice) {
    Plan p = tresEscenas();
    // Taken before the film is made, so that the later comparison shows that production itself
    // raised the revision.
    int64_t rev = app->Rev();
    std::vector<int> vistos;
    auto r = producir(p, kSinVoz, [&](int n) { vistos.push_back(n); });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(std::regex_match(*r, std::regex("AI-Film-[0-9a-f]{16}"))) << *r;
    EXPECT_EQ(vistos, (std::vector<int>{1, 2, 3}));
    EXPECT_GT(app->Rev(), rev);
    // A single name, hidden ones included: the working folder that exists during production must
    // be gone by the time the result is returned.
    EXPECT_EQ(carpetas(), (std::vector<std::string>{*r}));

    std::string d = dir(*r);
    struct stat st {};
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    for (std::string f : {"brenk.json", "plan.json", "tiempos.json", "index.html", "subtitulos.srt"}) {
        ASSERT_EQ(::stat((d + "/" + f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << f;
    }
    // Each of these files belongs to something this plan lacks: a voice, sounds, a score, labels,
    // drawn styles or the pictures that need extra scripts. Their absence matters as much as the
    // presence of the five above.
    for (std::string f : {"narracion.wav", "mezcla.wav", "ambiente-efectos.wav", "nos-galan.wav", "rotulos.json",
                          "estilos.json", "pelicula.js"})
        EXPECT_FALSE(fileExists(d + "/" + f)) << f;

    BrenkManifest m = manifiesto(*r);
    EXPECT_EQ(m.engine, "explainer-video");
    EXPECT_EQ(m.build, "explainer-video");
    EXPECT_EQ(m.output, "out/pelicula.mp4");
    EXPECT_EQ(m.title, p.Titulo);
    EXPECT_EQ(m.size, "1080x1920");
    EXPECT_EQ(m.fps, 24);
    EXPECT_EQ(m.duration, 22.5);
    EXPECT_EQ(m.previewAudio, "");
    EXPECT_TRUE(m.editable.empty());
    EXPECT_EQ(m.style, "AI Film · tinta");
    EXPECT_EQ(m.notes, "3 escenas · Sin voz. Usa Pedir un ajuste para crear otra versión.");
    // The raw text is searched because the decoded list is empty for null and for [] alike.
    EXPECT_TRUE(contains(*readFile(d + "/brenk.json"), "\"editable\": null"));

    EXPECT_EQ(*readFile(d + "/plan.json"), *marshal(p));
    // Without a voice the subtitle fills its shot with the usual margins, 0.18 s after the start
    // and 0.22 s before the end. For the second shot, from 7.5 to 15, that is 7.68 to 14.78.
    std::string srt = *readFile(d + "/subtitulos.srt");
    EXPECT_EQ(srt, "1\n00:00:00,180 --> 00:00:07,280\n" + p.Escenas[0].Texto + "\n\n" +
                       "2\n00:00:07,680 --> 00:00:14,780\n" + p.Escenas[1].Texto + "\n\n" +
                       "3\n00:00:15,180 --> 00:00:22,280\n" + p.Escenas[2].Texto + "\n\n");

    Json tiempos = *parseJson(*readFile(d + "/tiempos.json"));
    ASSERT_EQ(tiempos.size(), 3u);
    std::vector<std::string> claves;
    // The expected keys are not in alphabetical order, so this also checks that the fields keep
    // the order in which they were written.
    for (const auto& [k, v] : tiempos[1].items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"titulo", "texto", "imagen", "segundos", "desde", "hasta", "inicio",
                                                "fin"}));
    EXPECT_EQ(tiempos[1]["desde"], 7.5);
    EXPECT_EQ(tiempos[1]["hasta"], 15.0);
    // 7.5 and 15 are exact in binary and compared as they are; these two come from adding or
    // subtracting a margin, so the last bits may differ.
    EXPECT_DOUBLE_EQ(tiempos[1]["inicio"].get<double>(), 7.68);
    EXPECT_DOUBLE_EQ(tiempos[1]["fin"].get<double>(), 14.78);
    EXPECT_TRUE(hasPrefix(*readFile(d + "/tiempos.json"), "[\n  {\n    \"titulo\""));
    EXPECT_TRUE(contains(*readFile(d + "/index.html"), "<canvas"));
}

TEST_F(Cine, ManifestStyleLabels) {
    struct Caso {
        const char* nombre;
        std::vector<Escena> escenas;
        std::string style;
        std::vector<std::string> estilos;  // the ids of estilos.json
        bool recursos;
    };
    Escena gota = planes::escenaCatalogo(7.5, "gota");
    // One distinct style names the film by its title, or by its id when it has no title, and a
    // repeated style counts once. Two or more give their number. The drop picture names the film
    // only when no scene has a style of its own, yet it brings its script and font in both cases.
    std::vector<Caso> casos = {
        {"gota", {planes::escenaCatalogo(), gota}, "Brenk Dimensional", {}, true},
        {"un estilo con título", {original("swiss-kinetic")}, "Tipografía de cuadrícula suiza", {"swiss-kinetic"}, false},
        {"un estilo sin título", {original("a"), original("a")}, "a", {"a"}, false},
        {"dimensional", {original("brenk-dimensional", {caja(), stickman()})}, "Brenk Dimensional",
         {"brenk-dimensional"}, false},
        {"gota y un estilo", {gota, original("b")}, "b", {"b"}, true},
        {"dos estilos", {original("a"), planes::escenaCatalogo(), original("b")}, "AI Film · 2 estilos", {"a", "b"},
         false},
    };
    for (const Caso& c : casos) {
        Plan p = planes::plan(0);
        p.Escenas = c.escenas;
        p.Paleta = "coral";
        p.Formato = "1:1";
        p.FPS = 30;
        auto r = producir(p);
        ASSERT_TRUE(r) << c.nombre << ": " << r.error().text();
        BrenkManifest m = manifiesto(*r);
        EXPECT_EQ(m.style, c.style) << c.nombre;
        EXPECT_EQ(m.size, "1080x1080");
        EXPECT_EQ(m.fps, 30);
        EXPECT_EQ(fileExists(dir(*r) + "/pelicula.js"), c.recursos) << c.nombre;
        EXPECT_EQ(fileExists(dir(*r) + "/Inter.woff2"), c.recursos) << c.nombre;
        EXPECT_FALSE(fileExists(dir(*r) + "/frases.json")) << c.nombre;
        if (c.estilos.empty()) {
            EXPECT_FALSE(fileExists(dir(*r) + "/estilos.json")) << c.nombre;
            continue;
        }
        // The file maps each style id to the fingerprint of the engine's STYLE.md, so it records
        // the very text of the style the film was made with.
        Json estilos = *parseJson(*readFile(dir(*r) + "/estilos.json"));
        std::vector<std::string> ids;
        for (const auto& [k, v] : estilos.items()) {
            ids.push_back(k);
            EXPECT_EQ(v, huellaMotor(*readFile(motor.path("styles/" + k + "/STYLE.md")))) << k;
        }
        EXPECT_EQ(ids, c.estilos) << c.nombre;
    }
}

TEST_F(Cine, LabelsBecomeAnEditableFile) {
    Plan p = planes::plan(1);
    p.Piezas.push_back({"marco", {texto("Marco")}});
    p.Escenas.push_back(original("a", {texto("Uno"), planes::usaPieza("marco")}));
    auto r = producir(p);
    ASSERT_TRUE(r) << r.error().text();
    // "Marco" comes before "Uno" although the scene places its own text first, because pieces are
    // read before scenes. The whole text is compared, so the indentation and the missing final
    // newline count too.
    EXPECT_EQ(*readFile(dir(*r) + "/rotulos.json"), "[\n  \"Marco\",\n  \"Uno\"\n]");
    BrenkManifest m = manifiesto(*r);
    ASSERT_EQ(m.editable.size(), 1u);
    EXPECT_EQ(m.editable[0].label, "Rótulos de la película");
    EXPECT_EQ(m.editable[0].file, "rotulos.json");
    EXPECT_EQ(m.editable[0].kind, "texts");
    EXPECT_EQ(m.editable[0].note, "La narración y los subtítulos se cambian con Pedir un ajuste.");
    // The film store offers it.
    auto leidos = app->Films->ReadEditable(*r);
    ASSERT_TRUE(leidos) << leidos.error().text();
    ASSERT_EQ(leidos->size(), 1u);
    EXPECT_EQ((*leidos)[0].file, "rotulos.json");
}

TEST_F(Cine, SoundAndScoreFiles) {
    struct Caso {
        const char* nombre;
        std::string voz;
        bool sonido, musica;
        std::vector<std::string> wavs;
        std::string preview;
    };
    // Each case walks this full list, so a sound file that should not be there fails the test just
    // as a missing one does. The preview is the mix when there is one and the narration otherwise.
    const std::vector<std::string> todos = {"narracion.wav", "ambiente-efectos.wav", "nos-galan.wav", "mezcla.wav"};
    std::vector<Caso> casos = {
        {"narrada sin más", "es-CO-SalomeNeural", false, false, {"narracion.wav"}, "narracion.wav"},
        {"partitura narrada", "es-CO-SalomeNeural", false, true, {"narracion.wav", "nos-galan.wav", "mezcla.wav"},
         "mezcla.wav"},
        {"sonido sin voz", "sin", true, false, {"ambiente-efectos.wav", "mezcla.wav"}, "mezcla.wav"},
        {"todo sin voz", "sin", true, true, {"ambiente-efectos.wav", "nos-galan.wav", "mezcla.wav"}, "mezcla.wav"},
    };
    for (const Caso& c : casos) {
        Plan p = planes::plan(2, 4);
        if (c.sonido) p.Sonido = {{"calle", {{"pasos", 0.2}, {"moneda", 0.6}}}, {"cocina", {{"taza", 0}}}};
        if (c.musica) p.Musica = std::string(kMusicaGalesa);
        auto r = producir(p, c.voz);
        ASSERT_TRUE(r) << c.nombre << ": " << r.error().text();
        BrenkManifest m = manifiesto(*r);
        EXPECT_EQ(m.previewAudio, c.preview) << c.nombre;
        // Counted from the manifest's duration and not from the plan, as a voice may lengthen a
        // shot. A silent film of two 4 s shots has 384,000 samples, so each of its files takes 44
        // + 768,000 bytes.
        size_t muestrasFilm = size_t(std::llround(m.duration * kPCMRate));
        for (const std::string& f : todos) {
            std::string path = dir(*r) + "/" + f;
            bool quiere = std::find(c.wavs.begin(), c.wavs.end(), f) != c.wavs.end();
            ASSERT_EQ(fileExists(path), quiere) << c.nombre << " " << f;
            if (!quiere) continue;
            std::string wav = *readFile(path);
            EXPECT_EQ(wav.size(), 44 + 2 * muestrasFilm) << c.nombre << " " << f;
            EXPECT_EQ(wav.substr(0, 44), cabeceraWAV(uint32_t(2 * muestrasFilm)));
            EXPECT_EQ(sondeo(path), "pcm_s16le|48000|1") << f;
        }
        // The credit must appear in the notes exactly when the film carries the score.
        bool credito = contains(m.notes, " · " + std::string(kCreditoGalesa));
        EXPECT_EQ(credito, c.musica) << m.notes;
        EXPECT_TRUE(hasPrefix(m.notes, c.voz == "sin" ? "2 escenas · Sin voz. " : "2 escenas · Narración por escenas. "))
            << m.notes;
    }
}

TEST_F(Cine, SamePlanSameSound) {
    Plan p = planes::plan(3, 5);
    p.Sonido = {{"taller", {{"lapiz", 0.1}, {"madera", 0.5}}}, {"mar", {{"agua", 0.3}}}, {"estudio", {{"papel", 0}}}};
    p.Musica = std::string(kMusicaGalesa);
    auto a = producir(p), b = producir(p);
    ASSERT_TRUE(a && b);
    // The two films have different names, yet their sound files must match byte for byte: the
    // synthesis may not draw on the name, the clock or a fresh random seed.
    ASSERT_NE(*a, *b);
    for (std::string f : {"ambiente-efectos.wav", "nos-galan.wav", "mezcla.wav"})
        EXPECT_EQ(*readFile(dir(*a) + "/" + f), *readFile(dir(*b) + "/" + f)) << f;
    // With silence as narration the layers add up to the mix.
    std::vector<int16_t> amb = muestras(dir(*a) + "/ambiente-efectos.wav"), sc = muestras(dir(*a) + "/nos-galan.wav"),
                         mix = muestras(dir(*a) + "/mezcla.wav");
    // The addition is done in int and brought back to 16 bits for the comparison, which allows no
    // rounding difference at all.
    for (size_t i = 0; i < mix.size(); i++) ASSERT_EQ(mix[i], int16_t(amb[i] + sc[i])) << i;
}

TEST_F(Cine, ShotsFollowTheirVoices) {
    struct Caso {
        const char* segundos;  // the fake voice's length
        double hasta;
    };
    // Scene starts at 0: the voice starts at 0.18 s and is kept whole.
    for (Caso c : {Caso{"4.72", 5.125}, Caso{"2.82", 5}}) {
        // 4.72 s of voice end at 4.90; with the 0.22 s margin the shot needs 5.12, and the next
        // frame at 24 per second is 5.125. A voice of 2.82 s ends at 3.00, so the planned 5 s
        // stand.
        app.sandbox.setEnv("TOLVANE_FAKE_VOZ_SEGUNDOS", c.segundos);
        Plan p = planes::plan(1, 5);
        auto r = producir(p, "es-VE-SebastianNeural");
        ASSERT_TRUE(r) << r.error().text();
        Json t = (*parseJson(*readFile(dir(*r) + "/tiempos.json")))[0];
        EXPECT_DOUBLE_EQ(t["hasta"].get<double>(), c.hasta) << c.segundos;
        EXPECT_DOUBLE_EQ(t["fin"].get<double>(), 0.18 + std::stod(c.segundos)) << c.segundos;
        EXPECT_DOUBLE_EQ(manifiesto(*r).duration, c.hasta);
        EXPECT_TRUE(hasPrefix(*readFile(dir(*r) + "/subtitulos.srt"), "1\n00:00:00,180 --> ")) << c.segundos;
        // The track: silence up to the voice, the voice, silence to the end.
        std::vector<int16_t> pista = muestras(dir(*r) + "/narracion.wav");
        ASSERT_EQ(pista.size(), size_t(std::llround(c.hasta * kPCMRate)));
        // 8,640 samples are 0.18 s at 48,000 per second. The check below takes the sample after
        // the voice's first one, so a wave that starts from zero passes too.
        EXPECT_TRUE(std::all_of(pista.begin(), pista.begin() + 8640, [](int16_t s) { return s == 0; }));
        EXPECT_NE(pista[8641], 0);
        // The narration file stays in Audios under the film's name.
        EXPECT_TRUE(fileExists(app->WS.Folder("audios") + "/" + *r + "-01.wav"));
    }
}

TEST_F(Cine, VoicesAreDecodedAsRawSamples) {
    std::string log = app.dir + "/ffmpeg.log";
    const FF real = app->ff();
    // The logger stands in front of the real ffmpeg, so the film is still produced while the
    // arguments are recorded; ffprobe stays as it was.
    app->setFF(FF{makeArgLogger(app.dir, "ffmpeg", real.ffmpeg, log), real.ffprobe});
    auto r = producir(planes::plan(2, 3), "es-ES-AlvaroNeural");
    ASSERT_TRUE(r) << r.error().text();
    std::vector<std::vector<std::string>> decodes;
    for (const auto& call : readArgLog(log))
        if (!call.empty() && call.back() == "pipe:1") decodes.push_back(call);
    // Only calls that write to standard output count as decodes, one for each scene; other uses of
    // ffmpeg are left out.
    ASSERT_EQ(decodes.size(), 2u);
    for (size_t i = 0; i < decodes.size(); i++) {
        const auto& a = decodes[i];
        std::string voz = app->WS.Folder("audios") + Sprintf("/%s-%02d.wav", *r, int(i) + 1);
        // Guards the iterator arithmetic below, which reads the first two and the last eleven
        // arguments. The limit of 61 s bounds the output and still lets the 61 s voice of Failures
        // show that it is too long.
        ASSERT_GE(a.size(), 12u);
        EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 2), (std::vector<std::string>{"-v", "error"}));
        // Only the runner's input limits stand between.
        EXPECT_EQ(std::vector<std::string>(a.end() - 11, a.end()),
                  (std::vector<std::string>{"-i", voz, "-t", "61", "-ar", "48000", "-ac", "1", "-f", "s16le", "pipe:1"}))
            << join(a, " ");
    }
}

TEST_F(Cine, CancelReachesTheNarrator) {
    // Cancelled before the call, and passed to crearCine directly because producir() uses a
    // context that is never cancelled. The error is the one of a failed online voice at the first
    // scene.
    auto [ctx, cancel] = withCancel(Context::background());
    cancel();
    auto r = app->crearCine(ctx, planes::plan(1), "es-ES-AlvaroNeural", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "No se pudo narrar la escena 1. Revisa la conexión de la voz en línea o elige Español local.");
    EXPECT_EQ(carpetas(), std::vector<std::string>{});
}

TEST_F(Cine, Failures) {
    Plan silenciosa = planes::conEscena(original("a"));
    silenciosa.Escenas.push_back(original("a"));
    // The plan itself takes only 45 s; the voices push it over the limit. With 55 s of voice a
    // shot needs at least 55.4 s, and six of them make over 332 s. Five would make about 277 s and
    // stay below 300.
    Plan larga = planes::plan(6, 7.5);

    struct Caso {
        const char* nombre;
        Plan plan;
        std::string voz;
        std::map<std::string, std::string> env;
        std::string error;
    };
    Plan invalido = planes::plan(1);
    invalido.Paleta = "gris";
    Plan sinSonido = planes::plan(2);
    sinSonido.Sonido = {{"mar", {}}};
    std::vector<Caso> casos = {
        {"plan inválido", invalido, "sin", {}, "Elige la paleta tinta, coral o selva."},
        {"sonido de otro largo", sinSonido, "sin", {},
         "El sonido está preparado para 1 planos. Conserva un plano por párrafo."},
        {"escenas sin texto", silenciosa, "local-es", {}, "Elige Sin voz para una película sin frases."},
        {"susurro", planes::plan(1), "es-MX-DaliaNeural", {{"TOLVANE_FAKE_VOZ_AMPLITUD", "140"}},
         "Escena 1 sin voz audible. Cambia de voz o corrige el texto."},
        {"voz de 61 s", planes::plan(1), "es-MX-DaliaNeural", {{"TOLVANE_FAKE_VOZ_SEGUNDOS", "61"}},
         "Revisa la duración y el formato de la voz."},
        {"más de cinco minutos", larga, "es-MX-DaliaNeural", {{"TOLVANE_FAKE_VOZ_SEGUNDOS", "55"}},
         "La narración supera cinco minutos. Reduce el texto."},
        {"voz en línea caída", planes::plan(1), "es-MX-DaliaNeural", {{"TOLVANE_FAKE_VOZ_FALLA", "1"}},
         "No se pudo narrar la escena 1. Revisa la conexión de la voz en línea o elige Español local."},
        {"Voicebox cerrado", planes::plan(1), "voicebox", {},
         "No se pudo narrar la escena 1. Revisa el motor elegido en Biblioteca → Narrar con voz."},
    };
    for (const Caso& c : casos) {
        for (const auto& [k, v] : c.env) app.sandbox.setEnv(k, v);
        EXPECT_EQ(error(c.plan, c.voz), c.error) << c.nombre;
        // Emptied after each case, or the fake voice would carry over: the amplitude of 140 would
        // make the 61 s voice fail as a whisper.
        for (const auto& [k, v] : c.env) app.sandbox.setEnv(k, "");
        EXPECT_EQ(carpetas(), std::vector<std::string>{}) << c.nombre;
    }
}

TEST_F(Cine, EngineAndToolsAreChecked) {
    // One byte of the engine changed.
    std::string f = motor.path("render.mjs");
    std::string texto = *readFile(f);
    // The byte is always changed, even if it was a space already, and the file keeps its size, so
    // a check of lengths alone would not notice.
    texto.back() = texto.back() == ' ' ? '\n' : ' ';
    ASSERT_TRUE(writeFile(f, texto));
    EXPECT_EQ(error(planes::plan(1)), "Revisa la instalación de Davirazad Adavi en Tu equipo.");
    EXPECT_EQ(carpetas(), std::vector<std::string>{});

    // The engine is still altered here, yet the answer is about ffmpeg: the tools are looked at
    // before the engine.
    app->setFF(FF{});
    EXPECT_EQ(error(planes::plan(1)), kSinFFmpeg);
}

TEST_F(Cine, AFailedWriteLeavesNothing) {
    // While the scenes are timed the hidden folder is there: a folder where
    // the page goes makes its write fail.
    std::atomic<int> ocultas = 0;
    // Runs at each progress call. On the second one the obstacle already exists, which mkdirAll
    // accepts, so both calls are counted.
    auto estorbar = [&](int n) {
        for (const std::string& c : carpetas()) {
            if (!hasPrefix(c, ".ai-film-")) continue;
            ocultas++;
            ASSERT_TRUE(mkdirAll(dir(c) + "/index.html", 0755));
        }
    };
    EXPECT_EQ(error(planes::plan(2), kSinVoz, estorbar), "No se pudo guardar la nueva película.");
    // One per scene, which proves that the obstacle was really in place and that the error comes
    // from it.
    EXPECT_EQ(ocultas.load(), 2);
    EXPECT_EQ(carpetas(), std::vector<std::string>{});
}

// A plan of a catalogue picture, a drawn 3D scene with a stick figure and a
// box, and a dimensional picture, narrated by espeak-ng with sound and score,
// rendered by the fixture renderer.
TEST_F(Cine, ProducedFilmRendersWithItsVoice) {
    ::setenv("MOTOR_PLAYWRIGHT", TOLVANE_SOURCE_DIR "/tests/e2e/node_modules/playwright-core", 1);
    ::unsetenv("MOTOR_MODO");
    Plan p = planes::plan(0);
    p.Formato = "16:9";
    Escena orbita = planes::escenaCatalogo(3, "orbita");
    orbita.Texto = "La Tierra gira alrededor del Sol.";
    // Together with the drop picture this covers both ways into "Brenk Dimensional": the drawn
    // style and the catalogue.
    Escena dibujo = original("brenk-dimensional", {caja(), stickman()});
    dibujo.Texto = "Una persona empuja la caja.";
    dibujo.Segundos = 3;
    Escena gota = planes::escenaCatalogo(3, "gota");
    gota.Texto = "Cae una gota.";
    p.Escenas = {orbita, dibujo, gota};
    p.Sonido = {{"estudio", {{"tinta", 0.2}}}, {"taller", {{"madera", 0.4}, {"pasos", 0.6}}}, {"cocina", {{"agua", 0.1}}}};
    p.Musica = std::string(kMusicaGalesa);
    auto r = producir(p, "local-es");
    ASSERT_TRUE(r) << r.error().text();
    std::string d = dir(*r);
    for (std::string f : {"brenk.json", "plan.json", "tiempos.json", "index.html", "subtitulos.srt", "narracion.wav",
                          "ambiente-efectos.wav", "nos-galan.wav", "mezcla.wav", "estilos.json", "pelicula.js",
                          "plaza.js", "macro.js", "vendedora.js", "Inter.woff2", "OFL-Inter.txt"})
        EXPECT_TRUE(fileExists(d + "/" + f)) << f;
    EXPECT_EQ(manifiesto(*r).style, "Brenk Dimensional");
    EXPECT_EQ(manifiesto(*r).previewAudio, "mezcla.wav");

    Films& films = *app->Films;
    ASSERT_TRUE(films.Render(*r));
    // Render only starts the work, so the test waits, up to 600 s, until the state says it has
    // stopped. The state is copied after that, when its error, log and output are final.
    ASSERT_TRUE(waitUntil([&] { return !films.renderState(*r)->running; }, 600));
    FilmRender st = *films.renderState(*r);
    ASSERT_EQ(st.error, "") << join(st.log, "\n");
    std::string mp4 = app->WS.Root + "/" + st.output;
    ASSERT_TRUE(fileExists(mp4));
    EXPECT_TRUE(app->verificarVozCine(Context::background(), mp4, *r));

    // The same picture with silence for sound.
    std::string mudo = app.dir + "/mudo.mp4";
    // The picture is copied untouched and only the sound replaced, so a refusal can come from
    // nothing but the missing voice. The silent source has no end of its own; -shortest stops it
    // with the picture.
    ASSERT_TRUE(runTestFFmpeg({"-i", mp4, "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-map", "0:v", "-map",
                               "1:a", "-c:v", "copy", "-c:a", "aac", "-shortest", mudo}));
    EXPECT_FALSE(app->verificarVozCine(Context::background(), mudo, *r));
    EXPECT_FALSE(app->verificarVozCine(Context::background(), mp4, "AI-Film-0000000000000000"));
    // Must come after the successful check above: the voice is verified against the film's times,
    // and without that file the same MP4 is refused.
    ASSERT_EQ(::unlink((d + "/tiempos.json").c_str()), 0);
    EXPECT_FALSE(app->verificarVozCine(Context::background(), mp4, *r));
    EXPECT_FALSE(app->verificarVozCine(Context::background(), mp4, "../" + *r));
}

}  // namespace
