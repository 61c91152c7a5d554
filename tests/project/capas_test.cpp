// Animated layers: new layer folders (a free name of their own, the starter
// page and its texts), the key of a drawing, its status and its frame cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/png.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "project/fotogramas.h"
#include "project/layers.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

TEST(NewLayerFolder, FreeNamesStarterPageAndManifest) {
    TempApp t;
    std::string root = layersRoot(*t->Projects);
    EXPECT_EQ(*NewLayerFolder(*t->Projects, "  ", 0), root + "/capa");
    EXPECT_EQ(*NewLayerFolder(*t->Projects, "", 2), root + "/capa-2");
    EXPECT_EQ(*NewLayerFolder(*t->Projects, "capa", 2), root + "/capa-3");
    std::string dir = *NewLayerFolder(*t->Projects, " Título Grande ", 2.5);
    EXPECT_EQ(dir, root + "/titulo-grande");
    EXPECT_TRUE(contains(*readFile(root + "/capa/index.html"), "|| 0.100;"));
    std::string page = *readFile(dir + "/index.html");
    EXPECT_TRUE(contains(page, "<title>Capa animada</title>"));
    EXPECT_TRUE(contains(page, "|| 2.500;"));
    EXPECT_FALSE(contains(page, "{{DUR}}"));
    EXPECT_EQ(*readFile(dir + "/content.json"), "{\n  \"titulo\": \"Título Grande\"\n}");
    auto manifest = parseJson(*readFile(dir + "/brenk.json"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ((*manifest)["type"], "capa");
    EXPECT_EQ((*manifest)["title"], "Título Grande");
    EXPECT_EQ((*manifest)["editable"][0]["file"], "content.json");
    EXPECT_EQ((*manifest)["editable"][0]["kind"], "texts");
    EXPECT_EQ((*manifest)["editable"][0]["label"], "Textos de la animación");
    EXPECT_TRUE(layerDir(*t->Projects, "titulo-grande"));  // the edit operations accept it
}

// ---- keys, statuses and the frame cache ---------------------------------------------------

namespace {

constexpr std::string_view kPNG = "\x89PNG\r\n\x1a\nresto";

struct LayerCase {
    TempApp t;
    Project p;
    Layer l;
    Projects& ps() { return *t->Projects; }
    std::string dir;

    LayerCase() {
        dir = *NewLayerFolder(ps(), "Animación", 2);
        p.id = "p1";
        p.width = 1280;
        p.height = 720;
        p.fps = 30;
        l.id = "l1";
        l.name = "Animación";
        l.dir = t->WS.Rel(dir).value_or("");
        l.start = 1;
        l.end = 3;
    }
    std::string key() { return layerKey(ps(), p, l).value_or(""); }
    void frames(const std::string& key, int64_t n) {
        for (int64_t i = 0; i < n; i++) ASSERT_TRUE(SaveLayerFrame(ps(), key, i, kPNG));
    }
};

// Sets a file's modification time to a fixed instant, so that a change is told by its time alone.
void touch(const std::string& path, int64_t sec) {
    struct timespec ts[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

}  // namespace

TEST(LayerKey, FollowsWhatChangesTheFrames) {
    LayerCase c;
    std::string k0 = c.key();
    ASSERT_EQ(k0.size(), 24u);
    EXPECT_EQ(c.key(), k0);  // two reads in a row: one key

    // Hidden files, ".antes" copies and whatever lies five folders down do not count.
    ASSERT_TRUE(writeFile(c.dir + "/x.antes", "a", 0644));
    ASSERT_TRUE(writeFile(c.dir + "/.oculto", "a", 0644));
    ASSERT_TRUE(mkdirAll(c.dir + "/a/b/c/d/e", 0755));
    ASSERT_TRUE(writeFile(c.dir + "/a/b/c/d/e/f.txt", "a", 0644));
    ASSERT_TRUE(mkdirAll(c.dir + "/node_modules/m", 0755));
    ASSERT_TRUE(writeFile(c.dir + "/node_modules/m/i.js", "a", 0644));
    EXPECT_EQ(c.key(), k0);
    // Four folders down still counts.
    ASSERT_TRUE(writeFile(c.dir + "/a/b/c/d/g.txt", "a", 0644));
    std::string k1 = c.key();
    EXPECT_NE(k1, k0);

    touch(c.dir + "/index.html", 1000000000);
    EXPECT_NE(c.key(), k1);

    // The length, the plane, the size and the frame rate are part of it; the place is not.
    std::string k2 = c.key();
    c.l.start += 5;
    c.l.end += 5;
    EXPECT_EQ(c.key(), k2);
    c.l.end += 1;
    EXPECT_NE(c.key(), k2);
    c.l.end -= 1;
    c.l.plano = "detras";
    EXPECT_NE(c.key(), k2);
    c.l.plano.clear();
    c.p.fps = 25;
    EXPECT_NE(c.key(), k2);

    c.l.dir = "no-existe";
    EXPECT_EQ(layerKey(c.ps(), c.p, c.l).error().text(), "la capa no-existe no tiene index.html");
}

TEST(LayerStatus, SizesFramesAndRecords) {
    LayerCase c;
    c.p.width = 0;
    c.p.height = 0;
    c.p.fps = 0;
    LayerStatus st = FrameStatus(c.ps(), c.p, c.l);
    EXPECT_EQ(st.width, 1920);
    EXPECT_EQ(st.height, 1080);
    EXPECT_EQ(st.fps, 30);
    EXPECT_EQ(st.frames, 60);  // 1.0 to 3.0 s
    EXPECT_FALSE(st.ready);
    EXPECT_EQ(st.error, "");
    c.l.end = 3.01;
    EXPECT_EQ(FrameStatus(c.ps(), c.p, c.l).frames, 61);
    c.l.end = 3;

    // Frames, then a completion with enough of them: ready.
    std::string key = st.key;
    c.frames(key, 60);
    EXPECT_FALSE(FrameStatus(c.ps(), c.p, c.l).ready);
    ASSERT_TRUE(FinishLayer(c.ps(), key, 60));
    EXPECT_TRUE(FrameStatus(c.ps(), c.p, c.l).ready);
    auto done = parseJson(*readFile(layerCache(c.ps(), key) + "/done.json"));
    EXPECT_EQ((*done)["frames"], 60);
    EXPECT_TRUE(hasSuffix((*done)["at"].get<std::string>(), "Z"));

    // A folder that does not resolve: no key, its error.
    c.l.dir = "Proyectos Claude/capas";
    LayerStatus bad = FrameStatus(c.ps(), c.p, c.l);
    EXPECT_EQ(bad.key, "");
    EXPECT_EQ(bad.error, "las capas viven en «Proyectos Claude/capas/<nombre>»");
}

TEST(LayerFrames, StoreFinishFailRetry) {
    LayerCase c;
    std::string key = c.key();
    int64_t rev = c.t->Rev();
    // Frame numbers and bodies.
    EXPECT_TRUE(SaveLayerFrame(c.ps(), key, 14400, kPNG));
    for (int64_t i : {int64_t(14401), int64_t(-1)})
        EXPECT_EQ(SaveLayerFrame(c.ps(), key, i, kPNG).error().text(), "fotograma inválido");
    EXPECT_EQ(SaveLayerFrame(c.ps(), "0123456789abcdef0123456z", 0, kPNG).error().text(), "fotograma inválido");
    EXPECT_EQ(SaveLayerFrame(c.ps(), key, 0, "\xff\xd8\xff\xe0JFIF").error().text(), "el fotograma no es un PNG");
    EXPECT_EQ(SaveLayerFrame(c.ps(), key, 0, kPNG.substr(0, 7)).error().text(), "el fotograma no es un PNG");
    EXPECT_FALSE(fileExists(LayerFramePath(c.ps(), key, 0)));

    // A completion names the first missing frame.
    EXPECT_EQ(FinishLayer(c.ps(), key, 0).error().text(), "datos inválidos");
    ASSERT_TRUE(SaveLayerFrame(c.ps(), key, 0, kPNG));
    ASSERT_TRUE(SaveLayerFrame(c.ps(), key, 2, kPNG));
    EXPECT_EQ(FinishLayer(c.ps(), key, 3).error().text(), "falta el fotograma 1");

    // A long failure is kept cut; the next stored frame forgets it, and so does a retry.
    std::string largo(700, 'x');
    largo.replace(0, 2, "ñ");
    ASSERT_TRUE(FailLayer(c.ps(), key, "  " + largo + "  "));
    EXPECT_GT(c.t->Rev(), rev);
    std::string err = FrameStatus(c.ps(), c.p, c.l).error;
    EXPECT_EQ(runeCount(err), 601u);
    EXPECT_TRUE(hasSuffix(err, "x…"));
    ASSERT_TRUE(SaveLayerFrame(c.ps(), key, 1, kPNG));
    EXPECT_EQ(FrameStatus(c.ps(), c.p, c.l).error, "");
    ASSERT_TRUE(FailLayer(c.ps(), key, "otra vez"));
    ASSERT_TRUE(RetryLayer(c.ps(), key));
    EXPECT_EQ(FrameStatus(c.ps(), c.p, c.l).error, "");
    EXPECT_TRUE(RetryLayer(c.ps(), key));  // nothing to forget is no error
    EXPECT_EQ(RetryLayer(c.ps(), "corta").error().text(), "datos inválidos");
    EXPECT_EQ(FailLayer(c.ps(), "corta", "x").error().text(), "datos inválidos");

    // Frames are replaced whole, through a temporary name: nothing else is left in the cache.
    ASSERT_TRUE(SaveLayerFrame(c.ps(), key, 1, std::string(kPNG) + "nuevo"));
    EXPECT_EQ(*readFile(LayerFramePath(c.ps(), key, 1)), std::string(kPNG) + "nuevo");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(layerCache(c.ps(), key)))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f_00000.png", "f_00001.png", "f_00002.png", "f_14400.png"}));
}

TEST(LayerFrames, PixelsAreStoredAsPNGsBeforeTheLayerIsFinished) {
    LayerCase c;
    std::string key = c.key();
    // A frame of every alpha, straight, so that no rounding could hide.
    constexpr int w = 64, h = 48;
    std::string px(size_t(w) * h * 4, '\0');
    for (size_t k = 0; k < px.size(); k++) px[k] = char((k * 7 + k / 4) & 0xff);
    EXPECT_EQ(SaveLayerFramePixels(c.ps(), key, 0, w, h, px.substr(4)).error().text(),
              "el fotograma no tiene 64x48 píxeles");
    EXPECT_EQ(SaveLayerFramePixels(c.ps(), key, 14401, w, h, px).error().text(), "fotograma inválido");
    EXPECT_EQ(SaveLayerFramePixels(c.ps(), "corta", 0, w, h, px).error().text(), "fotograma inválido");
    EXPECT_EQ(SaveLayerFramePixels(c.ps(), key, 0, 0, h, "").error().text(), "el fotograma no tiene 0x48 píxeles");
    // Many frames queued, the layer finished at once: every one is there, whole.
    constexpr int64_t n = 90;
    for (int64_t i = 0; i < n; i++) ASSERT_TRUE(SaveLayerFramePixels(c.ps(), key, i, w, h, px));
    ASSERT_TRUE(FinishLayer(c.ps(), key, n));
    for (int64_t i : {int64_t(0), n / 2, n - 1}) {
        auto img = decodePNG(*readFile(LayerFramePath(c.ps(), key, i)), int64_t(w) * h);
        ASSERT_TRUE(img) << i;
        EXPECT_EQ(img->width, w);
        EXPECT_EQ(img->height, h);
        EXPECT_TRUE(std::string(img->rgba.begin(), img->rgba.end()) == px) << i;
    }
    EXPECT_TRUE(fileExists(layerCache(c.ps(), key) + "/done.json"));
}

TEST(LayerFrames, PremultipliedPixelsAreStoredAsTheEnginesPNGOfTheCanvas) {
    LayerCase c;
    std::string key = c.key();
    // Premultiplied colour and alpha, and the straight colour of the engines'
    // PNG of a canvas holding it (WebKitGTK 2.50 and Chromium agree). Halves
    // go to even through a rounded reciprocal: WebKitGTK's getImageData
    // gives 60 and 43 for the second and third, rounding to the nearest
    // integer 9 for the fourth.
    struct Caso {
        uint8_t p, a, recta;
    };
    const std::vector<Caso> casos = {{200, 255, 200}, {7, 30, 59},   {3, 18, 42}, {1, 30, 8}, {1, 6, 42},
                                     {1, 2, 128},     {15, 30, 127}, {0, 0, 0},   {9, 0, 0},  {5, 5, 255}};
    std::string px, want;
    for (const auto& k : casos) {
        px += std::string{char(k.p), char(k.p), char(0), char(k.a)};
        want += std::string{char(k.recta), char(k.recta), char(0), char(k.a)};
    }
    const int w = int(casos.size()), h = 1;
    ASSERT_TRUE(SaveLayerFramePixels(c.ps(), key, 0, w, h, px, FormaAlfa::Premultiplicada));
    // The same bytes as straight pixels are stored as they came.
    ASSERT_TRUE(SaveLayerFramePixels(c.ps(), key, 1, w, h, px, FormaAlfa::Recta));
    ASSERT_TRUE(FinishLayer(c.ps(), key, 2));
    auto img = decodePNG(*readFile(LayerFramePath(c.ps(), key, 0)), int64_t(w) * h);
    ASSERT_TRUE(img);
    for (size_t k = 0; k < casos.size(); k++)
        EXPECT_EQ(int(uint8_t(img->rgba[k * 4])), int(casos[k].recta))
            << "p " << int(casos[k].p) << " a " << int(casos[k].a);
    EXPECT_TRUE(std::string(img->rgba.begin(), img->rgba.end()) == want);
    auto recta = decodePNG(*readFile(LayerFramePath(c.ps(), key, 1)), int64_t(w) * h);
    ASSERT_TRUE(recta);
    EXPECT_TRUE(std::string(recta->rgba.begin(), recta->rgba.end()) == px);
}

TEST(LayerFrames, AFrameThatCouldNotBeStoredFailsTheFinish) {
    LayerCase c;
    std::string key = c.key();
    std::string px(16, '\x7f');
    ASSERT_TRUE(SaveLayerFramePixels(c.ps(), key, 0, 2, 2, px));
    ASSERT_TRUE(FinishLayer(c.ps(), key, 1));
    // A folder in the frame's place: the encoder cannot write it, and the
    // completion says so instead of counting an old frame.
    std::string f1 = LayerFramePath(c.ps(), key, 1);
    ASSERT_TRUE(mkdirAll(f1, 0755));
    ASSERT_TRUE(SaveLayerFramePixels(c.ps(), key, 1, 2, 2, px));
    auto done = FinishLayer(c.ps(), key, 2);
    ASSERT_FALSE(done);
    EXPECT_TRUE(hasPrefix(done.error().text(), "no se pudo guardar el fotograma 1: ")) << done.error().text();
    // The failure is told once: the folder gone, the frame is stored again.
    std::filesystem::remove(f1);
    ASSERT_TRUE(SaveLayerFramePixels(c.ps(), key, 1, 2, 2, px));
    EXPECT_TRUE(FinishLayer(c.ps(), key, 2));
}

TEST(WaitLayers, ReturnsAtOnceOrOnAnError) {
    LayerCase c;
    c.p.layers = {c.l};
    auto t0 = std::chrono::steady_clock::now();
    auto pending = WaitLayers(Context::background(), c.ps(), c.p, 0);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, "l1");
    // A failed drawing ends a long wait at once.
    ASSERT_TRUE(FailLayer(c.ps(), c.key(), "la capa no dibuja en un <canvas>"));
    pending = WaitLayers(Context::background(), c.ps(), c.p, 120);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].error, "la capa no dibuja en un <canvas>");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    // All ready: nothing pending.
    ASSERT_TRUE(RetryLayer(c.ps(), c.key()));
    c.frames(c.key(), 60);
    ASSERT_TRUE(FinishLayer(c.ps(), c.key(), 60));
    EXPECT_TRUE(WaitLayers(Context::background(), c.ps(), c.p, 120).empty());
}

TEST(LayerJobs, PendingLayersWithSettledAnalysesAndTheirAddresses) {
    LayerCase c;
    std::string v = makeTestVideo(c.t->WS.Folder("importados"), 4, 160, 90);
    ASSERT_FALSE(v.empty());
    auto made = c.ps().Create(Context::background(), "Capas", {c.t->WS.Rel(v).value_or("")}, "tú");
    ASSERT_TRUE(made) << made.error().text();
    Project p = *made;
    Op op;
    op.op = "add_layer";
    op.src = c.l.dir;
    op.name = "Animación";
    op.from = 1;
    op.to = 3;
    auto first = c.ps().ApplyOps(Context::background(), p.id, {op}, 0, "tú");
    ASSERT_TRUE(first) << first.error().text();
    std::string second = *NewLayerFolder(c.ps(), "Detrás", 2);
    op.src = c.t->WS.Rel(second).value_or("");
    op.name = "Detrás";
    op.plano = "detras";
    auto added = c.ps().ApplyOps(Context::background(), p.id, {op}, 0, "tú");
    ASSERT_TRUE(added) << added.error().text();

    // The person analysis of the layer behind still runs: only the first is offered.
    PersonaStatus running;
    c.ps().hooks.modoAnalisis = [](const Layer& l) { return l.plano == "detras" ? std::string("persona") : ""; };
    c.ps().hooks.personaStatusModo = [&](const Project&, const std::string&, const Layer&) { return running; };
    auto jobs = LayerJobs(c.ps());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].name, "Animación");
    EXPECT_FALSE(jobs[0].persona);
    running.error = "sin persona";
    jobs = LayerJobs(c.ps());
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_FALSE(jobs[1].persona);  // listed without it

    // The address: the preview's, then the span, the key, the plane and the faces flag.
    c.ps().hooks.LayerURL = [](const std::string& name, int64_t w, int64_t h) -> Result<std::string> {
        return Sprintf("http://127.0.0.1:1/@capa/%s/index.html?w=%d&h=%d", name, w, h);
    };
    ASSERT_TRUE(writeFile(second + "/persona.json", "{}", 0644));
    jobs = withURLs(c.ps(), LayerJobs(c.ps()));
    EXPECT_EQ(jobs[0].url, "http://127.0.0.1:1/@capa/animacion/index.html?w=1920&h=1080&dur=2.000&k=" + jobs[0].key);
    EXPECT_EQ(jobs[1].url, "http://127.0.0.1:1/@capa/detras/index.html?w=1920&h=1080&dur=2.000&k=" + jobs[1].key +
                               "&plano=detras&caras=1");
}
