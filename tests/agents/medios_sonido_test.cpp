// The sound, download, subtitle, dynamic-text and frame commands of the built
// console tool: a fake catalogue on loopback, yt-dlp (a fake that notes its
// arguments, and Debian's on a video served on loopback), the fake speech
// recogniser over espeak-ng speech, and layers made ready while a frame waits.
#include <gtest/gtest.h>

#include <thread>

#include "voices/subtitulos.h"

#include "agents/brenk.h"
#include "agents/cli.h"
#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/png.h"
#include "base/strings.h"
#include "descargas/downloader.h"
#include "project/layers.h"
#include "project/projects.h"
#include "support/fake_server.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::brenk;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;
using studio::testing::fakesDir;
using studio::testing::Salida;
using studio::testing::TempApp;

namespace {

// One catalogue record with n tags.
Json registro(const std::string& id, const std::string& url, int tags) {
    // Starting from an explicit array keeps "tags" a list even when tags is 0; a default Json
    // would be null until the first push_back.
    Json t = Json::array();
    for (int i = 0; i < tags; i++) t.push_back(Json{{"name", "tag" + std::to_string(i)}});
    return Json{{"id", id},
                {"title", "Puerta que cruje"},
                {"foreign_landing_url", "https://freesound.org/s/" + id},
                {"url", url},
                {"creator", "Ana"},
                {"license", "cc0"},
                {"license_version", "1.0"},
                {"license_url", "https://creativecommons.org/publicdomain/zero/1.0/"},
                {"source", "freesound"},
                {"category", "sound_effect"},
                {"filetype", "mp3"},
                {"duration", 1000},
                {"tags", t}};
}

// Points the sandboxed app at a fake catalogue holding one sound, p1. The sandbox is declared
// before the server, so its environment exists when the constructor body sets the base address,
// and the server goes away first at the end.
struct Catalogo {
    TempApp t;
    FakeServer fake;
    Catalogo() {
        t.sandbox.setEnv("OPENVERSE_API_BASE", fake.url() + "/v1/");
        // The tone is served with a generic content type, so the download can't learn from that
        // header that it is audio.
        std::string mp3 = readFile(makeTestTone(t.sandbox.sub(""), 1, 440, "tono.mp3")).value_or("");
        fake.script("GET", "/files/puerta.mp3", FakeResponse{200, mp3, "application/octet-stream"});
        // Nine tags are more than the six a search row shows, so the cut can be seen. The record's
        // own file address also points at the fake, which keeps the download on loopback.
        Json rec = registro("p1", fake.url() + "/files/puerta.mp3", 9);
        fake.script("GET", "/v1/audio/p1/", FakeResponse::json(200, rec.dump()));
        // The search page carries the very record that the lookup by id returns, so a later search
        // can recognise p1 as already downloaded.
        Json page{{"result_count", 1}, {"page_count", 1}, {"page", 1}, {"results", Json::array({rec})}};
        fake.script("GET", "/v1/audio/", FakeResponse::json(200, page.dump()));
    }
};

}  // namespace

TEST(SonidosConsola, SearchJoinsTheWordsAndShowsSixTags) {
    Catalogo c;
    // The two loose words must end up in one query, and a page that is not a number must not make
    // the command fail.
    Salida r = brenk({"sonidos", "buscar", "door", "creak", "--pagina", "x"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto reqs = c.fake.requests();
    ASSERT_FALSE(reqs.empty());
    // A space may be encoded as %20 or as +, and both mean the same in a query, so either form
    // passes.
    EXPECT_TRUE(contains(reqs.back().query, "q=door%20creak") || contains(reqs.back().query, "q=door+creak"))
        << reqs.back().query;
    Json a = r.json();
    EXPECT_EQ(a["total"], 1);
    ASSERT_EQ(a["resultados"].size(), 1u);
    // row refers into a, so a has to stay alive and unchanged while the row is read. The size
    // check above must stop the test first if the list is empty.
    const Json& row = a["resultados"][0];
    EXPECT_EQ(row["id"], "p1");
    EXPECT_EQ(row["tags"].size(), 6u);
    EXPECT_FALSE(row.contains("ya_bajado"));
    EXPECT_EQ(row["licencia"], "CC0");
    EXPECT_TRUE(contains(a["nota"].get<std::string>(), "brenk sonidos bajar <id>"));

    Salida bad = brenk({"sonidos", "oir"});
    EXPECT_TRUE(contains(bad.err, "uso: brenk sonidos buscar|bajar|creditos …")) << bad.err;
}

TEST(SonidosConsola, ADownloadGoesOnTheEffectsTrackOrStaysWhenTheProjectIsMissing) {
    Catalogo c;
    // The project is made through the app in this process, while the command runs as a program of
    // its own. They meet in the work folder, which is why the result is checked with a fresh Load
    // and not through p.
    auto p = c.t->Projects->Create(Context::background(), "Puertas", {}, "Claude");
    ASSERT_TRUE(p) << p.error().text();
    // The volume is written with a decimal comma and must be stored as 0.8. No start is given, so
    // the sound has to land at 0.
    Salida r = brenk({"sonidos", "bajar", "p1", "--proyecto", p->id, "--volumen", "0,8"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json a = r.json();
    std::string archivo = a["archivo"].get<std::string>();
    EXPECT_TRUE(fileExists(pathJoin(c.t->WS.Root, archivo))) << archivo;
    auto stored = c.t->Projects->Load(p->id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->audio.size(), 1u);
    EXPECT_EQ(stored->audio[0].start, 0);
    EXPECT_DOUBLE_EQ(stored->audio[0].volume, 0.8);
    EXPECT_EQ(a["audio"], stored->audio[0].id);
    EXPECT_EQ(a["pista"], stored->audio[0].track);
    // The track is looked up by the id the audio carries, since its position in the list is not
    // fixed. The pointer refers into stored and stays null when no track matches, which the
    // assertion below catches before the name is read.
    const Track* t = nullptr;
    for (const auto& tr : stored->tracks)
        if (tr.id == stored->audio[0].track) t = &tr;
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "Efectos");

    // The sound is fetched before the project is looked up, so a wrong project gives exit code 1
    // but keeps the file. The message must name the same path as the first download: fetching p1
    // twice does not make a second name.
    Salida nope = brenk({"sonidos", "bajar", "p1", "--proyecto", "nope"});
    EXPECT_EQ(nope.code, 1);
    EXPECT_TRUE(contains(nope.err, "se bajó a " + archivo + ", pero no pude ponerlo en el proyecto: proyecto no encontrado: nope"))
        << nope.err;
    EXPECT_TRUE(fileExists(pathJoin(c.t->WS.Root, archivo)));

    // The search now marks it downloaded; the credits list it.
    Json again = brenk({"sonidos", "buscar", "puerta"}).json();
    EXPECT_EQ(again["resultados"][0]["ya_bajado"], archivo);
    Salida cred = brenk({"sonidos", "creditos", p->id});
    ASSERT_EQ(cred.code, 0) << cred.err;
    // One credit is expected although p1 was downloaded twice, because the second call never
    // reached a project.
    EXPECT_EQ(cred.json()["sonidos"].size(), 1u);
    EXPECT_TRUE(contains(cred.json()["texto"].get<std::string>(), "Puerta que cruje"));
}

// ---- downloads -----------------------------------------------------------------------

TEST(DescargarConsola, UsageAndTheEndOfARecord) {
    TempApp t;
    Salida r = brenk({"descargar"});
    EXPECT_TRUE(contains(r.err, "uso: brenk descargar <enlace> [--modo av|video|audio] [--calidad 720] [--formato mp4]"))
        << r.err;
    // A missing or blank error gets the general message, so two spaces count as no text; a real
    // message passes through unchanged. The status alone does not change the wording: "canceled"
    // reads like an "error" without text.
    struct Case {
        std::string status, error, want;
    } cases[] = {
        {"error", "", "la descarga no terminó"},
        {"error", "  ", "la descarga no terminó"},
        {"canceled", "", "la descarga no terminó"},
        {"error", "yt-dlp falló: nada", "yt-dlp falló: nada"},
    };
    for (const auto& c : cases) {
        Download d;
        d.status = c.status;
        d.error = c.error;
        auto end = finDeDescarga(d);
        ASSERT_FALSE(end) << c.status;
        EXPECT_EQ(end.error().text(), c.want);
    }
    Download ok;
    ok.status = "done";
    ok.output = "Videos importados/a.mp4";
    ok.title = "a";
    // The whole object is compared, so an extra or renamed key fails here too.
    EXPECT_EQ(finDeDescarga(ok).value(), (Json{{"archivo", "Videos importados/a.mp4"}, {"ok", true}, {"titulo", "a"}}));
}

TEST(DescargarConsola, NoBrowserCookiesReachYtdlp) {
    TempApp t;
    std::string clip = makeTestVideo(t.dir, 0.4, 64, 48, {.fps = 5, .audio = true});
    std::string args = t.dir + "/args.txt";
    // The script insists that --ignore-config comes first and exits with 2 otherwise. The version
    // question is answered before the argument list is written, so such a call can't replace the
    // list of the real download. It then takes the folder after -P, puts the clip there and prints
    // the BRENKFILE line that names the finished file.
    std::string fake = makeScript(t.dir, "yt-dlp", R"(
[ "$1" = "--ignore-config" ] || exit 2
shift
if [ "$1" = "--version" ]; then echo "2026.12.06"; exit 0; fi
printf '%s\n' "$@" > ")" + args + R"("
dir=""; prev=""
for a in "$@"; do [ "$prev" = "-P" ] && dir="$a"; prev="$a"; done
mkdir -p "$dir"; cp ")" + clip + R"(" "$dir/Clip [abc].mp4"
echo "BRENKFILE $dir/Clip [abc].mp4"
)");
    t.sandbox.setEnv("BRENK_YTDLP", fake);
    // Both extra options are accepted without an error, yet neither has an effect: the title still
    // comes from the file name, "Clip [abc]" and not "otro", and the browser never reaches the
    // arguments.
    Salida r = brenk({"descargar", "https://videos.example/v/abc", "--navegador", "chrome", "--titulo", "otro"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.json()["titulo"], "Clip [abc]");
    std::string seen = readFile(args).value_or("");
    EXPECT_FALSE(contains(seen, "cookies")) << seen;
    EXPECT_FALSE(contains(seen, "chrome")) << seen;
    // Progress goes to standard error, which leaves standard output as plain JSON for r.json().
    EXPECT_TRUE(contains(r.err, "descargando…"));
}

TEST(DescargarConsola, DebiansYtdlpBringsAVideoServedOnLoopback) {
    TempApp t;
    std::string ytdlp = "/usr/bin/yt-dlp";
    // The program is optional on a machine, so its absence skips the test instead of failing it.
    if (!fileExists(ytdlp)) GTEST_SKIP() << "sin yt-dlp";
    t.sandbox.setEnv("BRENK_YTDLP", ytdlp);
    std::string clip = makeTestVideo(t.dir, 0.6, 64, 48, {.fps = 5, .audio = true});
    FakeServer web;
    web.script("GET", "/videos/faro.mp4", FakeResponse{200, readFile(clip).value_or(""), "video/mp4"});
    Salida r = brenk({"descargar", web.url() + "/videos/faro.mp4"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json a = r.json();
    EXPECT_EQ(a["ok"], true);
    // The title is whatever yt-dlp makes of a bare video link, so the test asks only that there is
    // one.
    EXPECT_FALSE(a["titulo"].get<std::string>().empty());
    EXPECT_TRUE(fileExists(pathJoin(t->WS.Root, a["archivo"].get<std::string>()))) << a.dump();
}

// ---- subtitles and dynamic texts -------------------------------------------------------

namespace {

// A project whose only clip speaks (espeak-ng), with the fake recogniser.
struct Habla {
    TempApp t;
    std::string id;
    // The checks here are EXPECT because the ASSERT macros return from the function, which a
    // constructor doesn't allow. A failed step therefore lets the rest run, and id stays empty if
    // the project could not be made.
    Habla() {
        std::string model = t.dir + "/ggml-test.bin";
        EXPECT_TRUE(writeFile(model, "modelo", 0644));
        t.sandbox.setEnv("BRENK_WHISPER", fakesDir() + "/whisper-cli");
        t.sandbox.setEnv("BRENK_WHISPER_MODEL", model);
        t.sandbox.setEnv("FAKE_WHISPER_TEXTO", "hola a todos esto es una prueba");
        // Clearing the mode keeps a value inherited from outside from changing the fake;
        // ErrorsOfTheCommand sets it later to make the recogniser hang.
        t.sandbox.setEnv("FAKE_WHISPER_MODO", std::nullopt);
        std::string wav = t.dir + "/voz.wav";
        ProcessSpec spec;
        spec.path = "espeak-ng";
        spec.args = {"-v", "es", "-w", wav, "hola a todos, esto es una prueba"};
        auto r = runProcess(Context::background(), std::move(spec));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string video = pathJoin(t->WS.Root, "habla.mp4");
        // The test picture has no end of its own, so -shortest closes the video where the speech
        // stops; without it ffmpeg would go on encoding. The file must be in the work folder
        // before Create, which names it relative to that folder.
        EXPECT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-i", wav, "-shortest",
                                   "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", video}));
        auto p = t->Projects->Create(Context::background(), "Habla", {"habla.mp4"}, "Claude");
        EXPECT_TRUE(p) << (p ? "" : p.error().text());
        if (p) id = p->id;
    }
};

}  // namespace

TEST(SubtitulosConsola, SpeechBecomesPhrasesOnTheSubtitleTrack) {
    Habla h;
    Salida r = brenk({"subtitulos", h.id});
    ASSERT_EQ(r.code, 0) << r.err;
    Json a = r.json();
    // How many phrases the text is split into is left open; what must hold is that the count
    // reported equals the texts stored in the project.
    EXPECT_GE(a["frases"].get<int64_t>(), 1);
    EXPECT_EQ(a["pista"], "Subtítulos");
    EXPECT_TRUE(contains(a["nota"].get<std::string>(), "corrige el texto con set_text"));
    EXPECT_TRUE(contains(r.err, "escuchando la voz…"));
    auto p = h.t->Projects->Load(h.id);
    ASSERT_TRUE(p);
    EXPECT_EQ(int64_t(p->texts.size()), a["frases"].get<int64_t>());

    // The dynamic texts: the mode by default, the impact words on lines of their own.
    Salida d = brenk({"dinámicos", h.id, "--impactos", "hola|prueba"});
    ASSERT_EQ(d.code, 0) << d.err;
    Json da = d.json();
    EXPECT_EQ(da["modo"], "dinamicos");
    ASSERT_TRUE(da["capas"].is_array()) << da.dump();
    bool stored = false;
    auto q = h.t->Projects->Load(h.id);
    ASSERT_TRUE(q);
    for (const auto& l : q->layers) {
        std::string dir = pathJoin(h.t->WS.Root, l.dir);
        std::string content = readFile(pathJoin(dir, "content.json")).value_or("");
        // The search runs over the raw JSON text, where a line break is written as a backslash and
        // an n. "hola|prueba" must therefore appear as hola\nprueba, one impact word per line.
        if (contains(content, "hola\\nprueba")) stored = true;
    }
    EXPECT_TRUE(stored);
    Salida back = brenk({"dinamicos", h.id, "--modo", "clasicos"});
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(back.json()["modo"], "clasicos");
}

TEST(SubtitulosConsola, ErrorsOfTheCommand) {
    Habla h;
    Salida none = brenk({"subtitulos"});
    EXPECT_TRUE(contains(none.err, "uso: brenk subtitulos <proyecto>")) << none.err;
    Salida missing = brenk({"subtítulos", "nope"});
    EXPECT_TRUE(contains(missing.err, "proyecto no encontrado: nope")) << missing.err;
    Salida dyn = brenk({"dinamicos"});
    EXPECT_TRUE(contains(dyn.err, "uso: brenk dinamicos <proyecto> [--modo dinamicos|clasicos]")) << dyn.err;
    // The project exists but has no subtitles yet: the calls before this one failed without
    // touching it, and this case depends on that.
    Salida noSubs = brenk({"dinamicos", h.id});
    EXPECT_TRUE(contains(noSubs.err, "primero crea los subtítulos")) << noSubs.err;

    // A job of the same program for the same project refuses a second one
    // (the jobs live in the program that runs them).
    h.t.sandbox.setEnv("FAKE_WHISPER_MODO", "hang");
    ASSERT_TRUE(h.t->Subtitles->Start(h.id, "Claude", SubInput{}));
    // The command runs inside this process and on the same app, because a separate program would
    // not see the job started above.
    auto twice = runCommand(Context::background(), *h.t.app, {"subtitulos", h.id}, {});
    // The hanging job is cancelled and waited for before the assertions, since a failed ASSERT
    // would leave the test with the job still running.
    h.t->Subtitles->Cancel(h.id);
    (void)h.t->Subtitles->Wait(Context::background(), h.id);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(), "ya se están haciendo los subtítulos de este proyecto");

    h.t.sandbox.setEnv("FAKE_WHISPER_MODO", std::nullopt);
    h.t.sandbox.setEnv("BRENK_WHISPER", std::nullopt);
    h.t.sandbox.setEnv("BRENK_WHISPER_MODEL", std::nullopt);
    // The folder named here is never created. With the two direct settings cleared as well, no
    // recogniser is left to find.
    h.t.sandbox.setEnv("BRENK_WHISPER_DIR", h.t.dir + "/vacia");
    Salida sin = brenk({"subtitulos", h.id});
    EXPECT_TRUE(contains(sin.err, "falta whisper.cpp: instálalo en Tu equipo > Subtítulos automáticos")) << sin.err;
}

// ---- frames that wait for layers ---------------------------------------------------------

namespace {

struct ConCapa {
    TempApp t;
    std::string id;
    LayerStatus st;
    ConCapa() {
        std::string video = pathBase(makeTestVideo(t->WS.Root, 2, 160, 90, {.fps = 10}));
        auto p = t->Projects->Create(Context::background(), "Capas", {video}, "Claude");
        EXPECT_TRUE(p);
        id = p->id;
        EXPECT_EQ(brenk({"capa", "nueva", id, "--desde", "0", "--hasta", "0.2", "--sin-estilo"}).code, 0);
        // The layer was added by another process, so the project is loaded again before its status
        // is taken. at(0) throws if the layer is missing, where [0] would be undefined.
        auto q = t->Projects->Load(id);
        st = FrameStatus(*t->Projects, *q, q->layers.at(0));
    }
    // Stores the layer's frames as the window would.
    void dibujar() {
        int64_t n = st.frames;
        std::vector<uint8_t> px(size_t(st.width) * size_t(st.height) * 4, 0);
        std::string png = *encodePNG(px.data(), int(st.width), int(st.height), 4, 1);
        for (int64_t i = 0; i < n; i++) ASSERT_TRUE(SaveLayerFrame(*t->Projects, st.key, i, png));
        ASSERT_TRUE(FinishLayer(*t->Projects, st.key, n));
    }
};

}  // namespace

TEST(FotogramaConsola, WaitsForTheLayersTheTimeAskedAndNeverForTheOriginal) {
    ConCapa c;
    ASSERT_FALSE(c.st.key.empty());
    // Nobody draws: the wait runs out and the frame carries the layer's warning.
    Salida late = brenk({"fotograma", "proyecto:" + c.id, "--t", "0.1", "--esperar", "1"});
    ASSERT_EQ(late.code, 0) << late.err;
    ASSERT_TRUE(late.json().contains("avisos")) << late.out;

    // The original never waits, even with a long wait asked.
    Salida orig = brenk({"fotograma", "proyecto:" + c.id, "--t", "0.1", "--original", "--esperar", "600"});
    ASSERT_EQ(orig.code, 0) << orig.err;
    EXPECT_FALSE(orig.json().contains("avisos"));

    // Frames stored while the command waits: it draws the layer as soon as they are there.
    ProcessSpec spec;
    spec.path = studio::testing::binDir() + "/brenk";
    spec.args = {"fotograma", "proyecto:" + c.id, "--t", "0.1", "--esperar", "600"};
    spec.out = Output::collect();
    spec.err = Output::collect();
    // The process is started without waiting because the frames have to be stored while it runs;
    // brenk() returns only once the command has ended. If the frames are ready before the command
    // first looks, the expected result is the same.
    auto proc = startProcess(Context::background(), std::move(spec));
    ASSERT_TRUE(proc) << proc.error().text();
    c.dibujar();
    auto r = proc->wait();
    ASSERT_TRUE(r) << proc->errText();
    // Output that doesn't parse becomes a null value, which contains no keys, so the "archivo"
    // check fails and prints the text.
    Json a = parseJson(proc->outText()).value_or(Json());
    EXPECT_TRUE(a.contains("archivo")) << proc->outText();
    EXPECT_FALSE(a.contains("avisos")) << proc->outText();
}
