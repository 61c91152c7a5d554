// Person, face and object analyses: which layers need which, the content key,
// the statuses, the preparation with real base frames and their reuse, the
// results the window sends and the cleanup of the cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <jpeglib.h>

#include "base/base64.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/png.h"
#include "base/strings.h"
#include "core/jsonfile.h"
#include "project/camara.h"
#include "project/layers.h"
#include "project/persona.h"
#include "project/projects.h"
#include "render/renderer.h"
#include "support/media.h"
#include "support/tempapp.h"
#include "support/tempdir.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

// A project on a real testsrc2 clip, with the analyser's install replaced
// (the packages are the install tests' business) and the base frames drawn
// by the real renderer, counted.
struct Analisis {
    TempApp t;
    Context ctx = Context::background();
    std::string pid;
    // Counts the calls that reach the renderer, so a test can tell a reused preparation from a
    // second extraction.
    std::atomic<int> extracciones{0};
    Projects& ps() { return *t->Projects; }

    // The clip is written first because Create is given its path. Failures use EXPECT, since the
    // ASSERT macros return from the function and a constructor does not allow that; a failed
    // Create leaves pid empty.
    explicit Analisis(double seconds = 3, int w = 320, int h = 180, int64_t pw = 1920, int64_t ph = 1080) {
        makeTestVideo(t.ws + "/Videos importados", seconds, w, h, {.fps = 30, .name = "base.mp4"});
        auto made = ps().Create(ctx, "Análisis", {"Videos importados/base.mp4"}, "tú");
        EXPECT_TRUE(made) << (made ? "" : made.error().text());
        if (made) pid = made->id;
        editar([&](Project& p) {
            p.width = pw;
            p.height = ph;
            p.fps = 30;
        });
        ps().hooks.instalarMediaPipe = [](const Context&) -> Result<void> { return {}; };
        ps().hooks.instalarObjeto = [](const Context&) -> Result<void> { return {}; };
        // Counts the call and passes it on unchanged, so the frames are real. The lambda keeps a
        // pointer to this fixture, which therefore has to stay where it was built for as long as
        // the hook can run.
        ps().hooks.cuadrosBase = [this](const Context& c, const Project& p, int n, int step, int w, int h, double a,
                                        double b, const std::string& dir) {
            extracciones++;
            return t->Renderer->cuadrosBase(c, p, n, step, w, h, a, b, dir);
        };
    }
    Project cargar() { return *ps().Load(pid); }
    // Changes the stored project directly (the tests' own edit).
    void editar(const std::function<void(Project&)>& fn) {
        // The lock is held from the load to the save, so no other holder can change the project in
        // between. A failed ASSERT leaves only this helper, not the test that called it.
        auto lock = ps().LockProject(pid);
        ASSERT_TRUE(lock);
        Project p = *ps().Load(pid);
        fn(p);
        ASSERT_TRUE(ps().save(*lock, p, "tú"));
    }
    // A plain layer (behind the person when plano is "detras").
    Layer capa(const std::string& id, double start, double end, const std::string& plano = "detras") {
        // Makes the folder and the Layer value but does not add the layer to the project; poner
        // does that. A test can therefore ask about a layer that the project does not contain.
        std::string dir = *NewLayerFolder(ps(), id, end - start);
        Layer l;
        l.id = id;
        l.name = id;
        // The layer stores its folder relative to the workspace; layerDir turns it back into a
        // full path when a file has to be read or written there.
        l.dir = t->WS.Rel(dir).value_or("");
        l.start = start;
        l.end = end;
        l.plano = plano;
        return l;
    }
    // A component layer of type tipo with its texts.
    Layer componente(const std::string& id, const std::string& tipo, const Json& textos, double start, double end) {
        // The plane is left empty, so any need for an analysis comes from the two JSON files
        // written below and not from the layer lying behind the person.
        Layer l = capa(id, start, end, "");
        std::string dir = *layerDir(ps(), l.dir);
        EXPECT_TRUE(writeFile(dir + "/brenk.json", Json{{"type", "componente"}, {"componente", tipo}}.dump()));
        EXPECT_TRUE(writeFile(dir + "/content.json", textos.dump()));
        return l;
    }
    void poner(const Layer& l) {
        editar([&](Project& p) { p.layers.push_back(l); });
    }
    std::string clave(const Layer& l) {
        // Reads the stored project each time, so a key asked for after editar reflects the edit.
        // The mode is worked out from the layer's folder, which must already hold its component
        // files.
        Project p = cargar();
        return personaKey(ps(), p, modoAnalisis(ps(), l), l);
    }
    std::string cache(const std::string& key) { return personaCache(ps(), key); }
};

// A grey PNG mask of w × h, every pixel v.
std::string mascara(int w, int h, uint8_t v) {
    std::vector<uint8_t> px(size_t(w) * size_t(h), v);
    return *encodePNG(px.data(), w, h, 1, 1);
}

// A greyscale JPEG (one component), which ffmpeg's encoder does not write.
std::string jpegGris(int w, int h) {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // With a null buffer, libjpeg allocates the memory itself and grows it as needed; buf and size
    // are final only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set first; grey input then gives a file
    // with a single component.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w), 128);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // Copied before the free below, because the string must own its bytes. jpeg_destroy_compress
    // does not release the output buffer, so it is freed by hand.
    std::string out(reinterpret_cast<const char*>(buf), size);
    std::free(buf);
    jpeg_destroy_compress(&c);
    return out;
}

int64_t modificado(const std::string& path) {
    struct stat st {};
    // A file that cannot be read gives -1, which differs from every time the cleanup test expects,
    // so a missing marker fails the comparison.
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) : -1;
}

}  // namespace

TEST(PersonaModos, WhichLayersNeedWhichAnalysis) {
    Analisis a;
    Projects& ps = a.ps();
    // An empty modo means that the layer needs no analysis. The mascaras flag is separate: a layer
    // may need an analysis without needing masks in its own folder.
    struct Caso {
        std::string tipo;
        Json textos;
        std::string modo;
        bool mascaras;
    };
    // The first two rows differ only in the marks: an object highlight without any has nothing to
    // analyse. A "dinamico" without "entrega" gives the same result as "anillo".
    std::vector<Caso> casos{
        {"resalte", {{"variante", "objeto"}}, "", false},
        {"resalte", {{"variante", "objeto"}, {"objeto", "55,40"}}, "objeto", true},
        {"resalte", {{"variante", "persona"}}, "persona", true},
        {"galeria", {{"variante", "orbita"}}, "persona", true},
        {"galeria", {{"variante", "fila"}}, "caras", false},
        {"portada", Json::object(), "persona", true},
        {"dinamico", {{"entrega", "anillo"}}, "persona", true},
        {"dinamico", Json::object(), "persona", true},
        {"dinamico", {{"entrega", "cascada"}}, "caras", false},
        {"titulo", {{"titulo", "Hola"}}, "", false},  // not an effect
    };
    for (size_t i = 0; i < casos.size(); i++) {
        const auto& c = casos[i];
        // The index in the id gives each case its own folder, so the files of one case do not
        // overwrite those of another.
        Layer l = a.componente("c" + std::to_string(i), c.tipo, c.textos, 0, 1);
        EXPECT_EQ(modoAnalisis(ps, l), c.modo) << c.tipo << " " << c.textos.dump();
        EXPECT_EQ(necesitaMascaras(ps, l), c.mascaras) << c.tipo << " " << c.textos.dump();
    }
    EXPECT_EQ(modoAnalisis(ps, a.capa("plana", 0, 1)), "persona");
    EXPECT_FALSE(necesitaMascaras(ps, a.capa("plana2", 0, 1)));  // the renderer uses the cache's masks
    EXPECT_EQ(modoAnalisis(ps, a.capa("encima", 0, 1, "")), "");
}

TEST(PersonaClave, FollowsTheBaseVideoUnderTheLayer) {
    Analisis a;
    Projects& ps = a.ps();
    Layer l = a.capa("capa", 0, 2);
    Project p = a.cargar();
    std::string k = personaKey(ps, p, "persona", l);
    ASSERT_EQ(k.size(), 24u);
    EXPECT_TRUE(esClavePersona(k));

    // A size of 0 is 1920 × 1080, a frame rate of 0 is 30.
    Project q = p;
    // Only the width is cleared; the height is still 1080, so one missing side is enough for the
    // default to apply.
    q.width = 0;
    q.fps = 0;
    EXPECT_EQ(personaKey(ps, q, "persona", l), k);
    q.fps = 25;
    EXPECT_NE(personaKey(ps, q, "persona", l), k);

    // A clip's volume changes it; a text, an audio item, another layer or the name do not.
    q = p;
    // Volume does not alter the picture, yet it changes the key: such an edit alone moves the
    // layer to another cache folder.
    q.clips[0].volume = 0.5;
    EXPECT_NE(personaKey(ps, q, "persona", l), k);
    q = p;
    q.texts.push_back(TextItem{});
    q.audio.push_back(AudioItem{});
    q.layers.push_back(a.capa("otra", 0, 1));
    Layer renombrada = l;
    renombrada.name = "otro nombre";
    EXPECT_EQ(personaKey(ps, q, "persona", renombrada), k);
    EXPECT_NE(personaKey(ps, p, "caras", l), k);
    Layer movida = l;
    // A new end gives a new key even though the first two seconds show the same frames. The
    // preparation makes up for this by taking over matching samples from older analyses.
    movida.end = 2.5;
    EXPECT_NE(personaKey(ps, p, "persona", movida), k);

    // A missing source counts as size and time 0 until it exists.
    q = p;
    q.clips[0].src = "Videos importados/luego.mp4";
    // Asked for twice to show that the key stays the same while the source is missing.
    std::string sin = personaKey(ps, q, "persona", l);
    EXPECT_EQ(personaKey(ps, q, "persona", l), sin);
    // Once the file exists, its real size and time replace the zeros, so the key changes without
    // any edit to the project.
    ASSERT_TRUE(copyFile(a.t.ws + "/Videos importados/base.mp4", a.t.ws + "/Videos importados/luego.mp4"));
    EXPECT_NE(personaKey(ps, q, "persona", l), sin);
}

TEST(PersonaClave, SamplesPerMode) {
    Project p;
    p.fps = 30;
    Layer l;
    l.start = 1;
    l.end = 3;
    // Over 2 s at 30 fps, "persona" takes every frame (60), "objeto" every second one (30) and
    // "caras" every fifth (12).
    EXPECT_EQ(framesPersona(p, "persona", l), 60);
    EXPECT_EQ(framesPersona(p, "objeto", l), 30);
    EXPECT_EQ(framesPersona(p, "caras", l), 12);
    l.end = 2;
    EXPECT_EQ(framesPersona(p, "persona", l), 30);
    p.fps = 0;
    EXPECT_EQ(framesPersona(p, "persona", l), 30);
}

TEST(PersonaEstado, ReadyNeedsTheResultAndHidesOldErrors) {
    Analisis a;
    Layer l = a.capa("capa", 0, 2);
    a.poner(l);
    Project p = a.cargar();
    std::string key = a.clave(l);
    PersonaStatus st = personaStatusModo(a.ps(), p, "persona", l);
    EXPECT_EQ(st.key, key);
    EXPECT_EQ(st.project, a.pid);
    EXPECT_EQ(st.layer, "capa");
    EXPECT_EQ(st.frames, 60);
    EXPECT_EQ(st.fps, 30);
    EXPECT_EQ(st.cada, 1);
    EXPECT_EQ(st.modo, "persona");
    EXPECT_FALSE(st.ready);
    // The layer's analysis is not ready, so it is listed as a job; the list empties below once the
    // result is complete.
    ASSERT_EQ(PersonaJobs(a.ps()).size(), 1u);

    // The message is stored under the key without its outer spaces, and the status shows it while
    // there is no finished result.
    ASSERT_TRUE(FallarPersona(a.ps(), key, "  sin cámara  "));
    EXPECT_EQ(personaStatusModo(a.ps(), p, "persona", l).error, "sin cámara");
    ASSERT_TRUE(writeJSONAtomic(a.cache(key) + "/done.json", personaDone{Time::now(), 60, "mp1.3.0-selfie2"}));
    EXPECT_FALSE(personaStatusModo(a.ps(), p, "persona", l).ready);  // done.json without capa.json
    // An empty object is enough here: readiness asks for capa.json to be there beside a done.json
    // with the right count, not for faces in it.
    ASSERT_TRUE(writeFile(a.cache(key) + "/capa.json", "{}"));
    st = personaStatusModo(a.ps(), p, "persona", l);
    EXPECT_TRUE(st.ready);
    // The test does not remove the earlier failure; a ready result takes precedence and the status
    // no longer reports it.
    EXPECT_EQ(st.error, "");
    EXPECT_TRUE(PersonaJobs(a.ps()).empty());
    ASSERT_TRUE(writeJSONAtomic(a.cache(key) + "/done.json", personaDone{Time::now(), 59, "mp1.3.0-selfie2"}));
    EXPECT_FALSE(personaStatusModo(a.ps(), p, "persona", l).ready);  // fewer samples than it needs now
}

TEST(PersonaPreparar, AnalysisSize) {
    // The long side becomes 640 and the other follows in proportion: 1080 × 640/1920 = 360.
    EXPECT_EQ(personaTamano(1920, 1080), (std::pair<int64_t, int64_t>{640, 360}));
    EXPECT_EQ(personaTamano(1080, 1920), (std::pair<int64_t, int64_t>{360, 640}));
    EXPECT_EQ(personaTamano(1000, 1000), (std::pair<int64_t, int64_t>{640, 640}));
    EXPECT_EQ(personaTamano(0, 1080), (std::pair<int64_t, int64_t>{640, 360}));
    // In proportion the height would be 1 × 640/1280 = 0.5; it is raised to 2, so the size cannot
    // collapse to nothing.
    EXPECT_EQ(personaTamano(1280, 1), (std::pair<int64_t, int64_t>{640, 2}));
}

TEST(PersonaPreparar, RealFramesOnceAndReuseAfterAMove) {
    Analisis a(3);
    Layer l = a.capa("capa", 0, 2);
    a.poner(l);
    std::string key = a.clave(l);
    // Preparing takes just the key and finds the layer through the stored project, which is why
    // poner has to come first.
    auto prep = PrepararPersona(a.ctx, a.ps(), key);
    ASSERT_TRUE(prep) << prep.error().text();
    EXPECT_EQ(prep->prep.frames, 60);
    EXPECT_EQ(prep->prep.modo, "persona");
    EXPECT_EQ(prep->width, 640);
    EXPECT_EQ(prep->height, 360);
    EXPECT_TRUE(fileExists(a.cache(key) + "/src_00059.jpg"));
    EXPECT_TRUE(fileExists(a.cache(key) + "/preparado.json"));
    huellasPersona h;
    ASSERT_TRUE(readJSON(a.cache(key) + "/huellas.json", h));
    // One fingerprint for each sample. They are kept in the cache beside the frames and let a
    // later analysis recognise the same picture under another key.
    EXPECT_EQ(h.huellas.size(), 60u);
    EXPECT_EQ(h.huellas[0].size(), 32u);
    // The colour part is stored as base64 text; decoded, it must equal what huellaCuadro computes
    // from the saved JPEG.
    EXPECT_EQ(*base64Decode(h.color[0]), huellaCuadro(a.cache(key) + "/src_00000.jpg")->color);
    // Nothing has been analysed or taken over yet, so no sample counts as done.
    EXPECT_TRUE(PersonaHechos(a.ps(), key).empty());
    ASSERT_TRUE(PersonaCuadro(a.ps(), key, 59));
    // Two different refusals: 60 is an acceptable number but one past the last sample, while 14401
    // is refused as a number.
    EXPECT_EQ(PersonaCuadro(a.ps(), key, 60).error().text(), "ese cuadro no existe");
    EXPECT_EQ(PersonaCuadro(a.ps(), key, 14401).error().text(), "cuadro inválido");

    // Twice: the same answer, ffmpeg not run again.
    auto again = PrepararPersona(a.ctx, a.ps(), key);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->prep.frames, 60);
    EXPECT_EQ(a.extracciones.load(), 1);

    // Complete it, then move only the layer's end: every old sample is taken over.
    for (int64_t i = 0; i < 60; i++) ASSERT_TRUE(GuardarMascara(a.ps(), key, i, mascara(640, 360, 200)));
    Json caras = Json::array();
    std::vector<std::optional<double>> topes;
    for (int i = 0; i < 60; i++) {
        caras.push_back(Json::array({Json::array({0.5, 0.4, 0.1, 0.2, 0.9})}));
        // Odd samples get a head top and even ones none, so the checks below can tell a value
        // taken over from a missing one that was filled in.
        topes.push_back(i % 2 ? std::optional<double>(0.25) : std::nullopt);
    }
    ASSERT_TRUE(TerminarPersona(a.ps(), key, 60, caras.dump(), topes));
    // The span grows from 2 s to 2.5 s, so the new key needs 75 samples. The first 60 show the
    // same frames as before.
    a.editar([](Project& p) { p.layers[0].end = 2.5; });
    Layer movida = a.cargar().layers[0];
    std::string nueva = a.clave(movida);
    ASSERT_NE(nueva, key);
    ASSERT_TRUE(PrepararPersona(a.ctx, a.ps(), nueva));
    auto hechos = PersonaHechos(a.ps(), nueva);
    ASSERT_EQ(hechos.size(), 60u);
    // The samples taken over come back in order and under their old numbers, because the layer's
    // start did not move.
    for (int64_t i = 0; i < 60; i++) EXPECT_EQ(hechos[size_t(i)].i, i);
    EXPECT_EQ(hechos[1].tope, 0.25);
    EXPECT_FALSE(hechos[0].tope);
    EXPECT_EQ(hechos[3].caras.value[0][4], 0.9);
    EXPECT_TRUE(fileExists(personaMascara(a.ps(), nueva, 59)));
    // Sample 60 is the first of the 15 added by the longer span, so it still has to be analysed.
    EXPECT_FALSE(fileExists(personaMascara(a.ps(), nueva, 60)));

    // A faces-only analysis of the same span takes the faces from the person one.
    Layer caraL = a.componente("caras", "galeria", {{"variante", "fila"}}, 0, 2);
    a.poner(caraL);
    std::string kc = a.clave(caraL);
    ASSERT_TRUE(PrepararPersona(a.ctx, a.ps(), kc));
    EXPECT_EQ(PersonaHechos(a.ps(), kc).size(), 12u);
}

TEST(PersonaPreparar, SpanPastTheEndShortVideoAndLateStart) {
    Analisis a(1);  // one second of video
    // Past the end: the samples after the video's end repeat its last frame.
    Layer l = a.capa("larga", 0.5, 3);
    a.poner(l);
    std::string key = a.clave(l);
    auto prep = PrepararPersona(a.ctx, a.ps(), key);
    ASSERT_TRUE(prep) << prep.error().text();
    // The span of 2.5 s needs 75 samples, but the video lasts only half a second after its start.
    // Those past the end are filled in and do not count as a short video.
    EXPECT_EQ(prep->prep.frames, 75);
    // Both samples lie after the video's end, so they must be byte-for-byte the same picture.
    EXPECT_EQ(*readFile(a.cache(key) + "/src_00074.jpg"), *readFile(a.cache(key) + "/src_00030.jpg"));

    // Starting after the video: no frame at the start of the span.
    Layer tarde = a.capa("tarde", 2, 3);
    a.poner(tarde);
    auto late = PrepararPersona(a.ctx, a.ps(), a.clave(tarde));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), "el video no tiene cuadros en esa parte");

    // A base video that comes out short: beyond the tolerance (15 samples at
    // 30 fps in "persona") the frames go; exactly the tolerance passes.
    for (int escritos : {14, 15}) {
        Layer corta = a.capa("corta" + std::to_string(escritos), 0, 1);
        a.poner(corta);
        std::string kc = a.clave(corta);
        // This replaces the fixture's counting hook. The count is captured by value because the
        // hook stays installed after the loop variable is gone.
        a.ps().hooks.cuadrosBase = [&, escritos](const Context& c, const Project& p, int n, int step, int w, int h,
                                                  double s, double e, const std::string& dir) -> Result<void> {
            TRY(a.t->Renderer->cuadrosBase(c, p, n, step, w, h, s, e, dir));
            // The real frames are drawn first and the tail is then deleted, which imitates a
            // renderer that reports success but writes too few.
            for (int i = escritos; i < n; i++) (void)::unlink((dir + Sprintf("/src_%05d.jpg", int64_t(i))).c_str());
            return {};
        };
        auto r = PrepararPersona(a.ctx, a.ps(), kc);
        if (escritos == 14) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), "el video base salió corto: faltan 1 de los 30 cuadros de ese tramo");
            EXPECT_FALSE(fileExists(a.cache(kc) + "/src_00000.jpg"));
            // The frames are gone but the record of the preparation stays, so preparado.json alone
            // does not prove that there are frames to analyse.
            EXPECT_TRUE(fileExists(a.cache(kc) + "/preparado.json"));
        } else {
            ASSERT_TRUE(r) << r.error().text();
            // Sample 14 is the last one written, and it is repeated up to the last sample, 29.
            EXPECT_EQ(*readFile(a.cache(kc) + "/src_00029.jpg"), *readFile(a.cache(kc) + "/src_00014.jpg"));
        }
    }
}

TEST(PersonaPreparar, ObjectMarksAndNoReuse) {
    Analisis a(3);
    // The marks apply at 1.5 s. A semicolon separates strokes, a leading minus makes a stroke that
    // removes, and points are percentages of the frame.
    Layer l = a.componente("objeto", "resalte", {{"variante", "objeto"}, {"objeto", "1.5: 55,40 56,45; -70,80"}}, 0, 2);
    a.poner(l);
    std::string key = a.clave(l);
    auto prep = PrepararPersona(a.ctx, a.ps(), key);
    ASSERT_TRUE(prep) << prep.error().text();
    EXPECT_EQ(prep->prep.modo, "objeto");
    EXPECT_EQ(prep->prep.frames, 30);
    // Objects are sampled 15 times a second, so 1.5 s falls at 1.5 × 15 = 22.5, which rounds up to
    // sample 23.
    EXPECT_EQ(prep->prep.marca, 23);
    ASSERT_EQ(prep->prep.trazos.size(), 2u);
    EXPECT_TRUE(prep->prep.trazos[1].quitar);
    // The second point of the first stroke is 56,45, stored as a fraction: 56 % becomes 0.56.
    EXPECT_DOUBLE_EQ(prep->prep.trazos[0].puntos[1][0], 0.56);

    // Marks beyond the span: the last sample. The object installer's refusal stops it.
    Layer tarde = a.componente("objeto2", "resalte", {{"variante", "objeto"}, {"objeto", "9: 10,10"}}, 0, 2);
    a.poner(tarde);
    auto t = PrepararPersona(a.ctx, a.ps(), a.clave(tarde));
    ASSERT_TRUE(t);
    // A mark at 9 s lies outside the 2 s layer; it is held to the last of the 30 samples, number
    // 29.
    EXPECT_EQ(t->prep.marca, 29);
    a.ps().hooks.instalarObjeto = [](const Context&) -> Result<void> { return fail("no pude bajar el selector de objetos: x"); };
    Layer otra = a.componente("objeto3", "resalte", {{"variante", "objeto"}, {"objeto", "20,20"}}, 0, 2);
    a.poner(otra);
    EXPECT_EQ(PrepararPersona(a.ctx, a.ps(), a.clave(otra)).error().text(), "no pude bajar el selector de objetos: x");
}

TEST(PersonaPreparar, RefusalsOfTheKey) {
    Analisis a;
    // The first key has the wrong form. The second has the right form but matches no layer of any
    // project, so it is refused with another message.
    EXPECT_EQ(PrepararPersona(a.ctx, a.ps(), "xyz").error().text(), "análisis inválido");
    EXPECT_EQ(PrepararPersona(a.ctx, a.ps(), "0123456789abcdef01234567").error().text(),
              "ese análisis ya no corresponde a ninguna capa (el proyecto cambió)");
}

TEST(PersonaHuella, ColourOffByThreeIsAnotherColour) {
    std::string a(128, char(100)), b = a, c = a;
    b[77] = char(102);
    // One byte out of 128 decides: a difference of 2 still counts as the same colour, a difference
    // of 3 does not.
    c[77] = char(103);
    EXPECT_TRUE(mismoColor(base64Encode(a), base64Encode(b)));
    EXPECT_FALSE(mismoColor(base64Encode(a), base64Encode(c)));
    // Data of different lengths (128 and 127 bytes) and text that is not base64 both count as
    // another colour instead of raising an error.
    EXPECT_FALSE(mismoColor(base64Encode(a), base64Encode(a.substr(1))));
    EXPECT_FALSE(mismoColor("no es base64", base64Encode(a)));

    TempDir dir;
    std::string png = makeTestPNG(dir.path(), 64, 48);
    std::string gris = dir.path() + "/gris.jpg";
    // A grey JPEG has no chroma components, so no colour fingerprint can be taken from it.
    ASSERT_TRUE(writeFile(gris, jpegGris(64, 48)));
    EXPECT_EQ(huellaCuadro(gris).error().text(), "el cuadro no es YCbCr");
    std::string chico = dir.path() + "/chico.jpg";
    ASSERT_TRUE(runTestFFmpeg({"-i", png, "-vf", "scale=15:12", chico}));
    EXPECT_EQ(huellaCuadro(chico).error().text(), "cuadro muy chico");
    // The file begins with the JPEG marker bytes but holds no image; it has to come back as a
    // failed result.
    ASSERT_TRUE(writeFile(dir.path() + "/roto.jpg", "\xff\xd8\xff roto"));
    EXPECT_FALSE(huellaCuadro(dir.path() + "/roto.jpg"));
}

TEST(PersonaResultados, MaskAndCompletionRefusals) {
    Analisis a(3);
    Layer l = a.capa("capa", 0, 1);
    a.poner(l);
    std::string key = a.clave(l);
    ASSERT_TRUE(PrepararPersona(a.ctx, a.ps(), key));
    auto& ps = a.ps();

    EXPECT_EQ(GuardarMascara(ps, key, 14401, mascara(8, 8, 0)).error().text(), "máscara inválida");
    // 14400 is the highest number that passes the range check, so here the refusal comes from the
    // preparation, which has only 30 samples.
    EXPECT_EQ(GuardarMascara(ps, key, 14400, mascara(8, 8, 0)).error().text(), "ese cuadro no se preparó");
    EXPECT_EQ(GuardarMascara(ps, "zz", 0, mascara(8, 8, 0)).error().text(), "máscara inválida");
    EXPECT_EQ(GuardarMascara(ps, key, 0, *readFile(a.cache(key) + "/src_00000.jpg")).error().text(),
              "la máscara no es un PNG");
    // The limit is on the side length, not a match with the frame: 1281 is refused, while 1280 ×
    // 1280 and 64 × 36 are accepted although the frames are 640 × 360.
    EXPECT_EQ(GuardarMascara(ps, key, 0, mascara(1281, 720, 0)).error().text(),
              "la máscara no tiene el tamaño del cuadro");
    // The signature alone passes as a PNG, but there is no header to read a size from, so the size
    // check refuses it.
    EXPECT_EQ(GuardarMascara(ps, key, 0, std::string("\x89PNG\r\n\x1a\n")).error().text(),
              "la máscara no tiene el tamaño del cuadro");
    EXPECT_TRUE(GuardarMascara(ps, key, 0, mascara(1280, 1280, 0)));
    // Sample 7 is left out on purpose, to reach the missing-mask refusal below. The large mask of
    // sample 0 is replaced, and the greys stay within a byte: 29 × 8 = 232.
    for (int64_t i = 0; i < 30; i++) {
        if (i != 7) ASSERT_TRUE(GuardarMascara(ps, key, i, mascara(64, 36, uint8_t(i * 8))));
    }

    EXPECT_EQ(TerminarPersona(ps, key, 0, "", {}).error().text(), "datos inválidos");
    // The count sent must equal the prepared one; 29 against 30 would leave results that do not
    // line up with the samples.
    EXPECT_EQ(TerminarPersona(ps, key, 29, "", {}).error().text(),
              "ese análisis no se preparó (o se preparó con otro largo)");
    EXPECT_EQ(TerminarPersona(ps, key, 30, "{}", {}).error().text(), "las caras no vienen como lista");
    EXPECT_EQ(TerminarPersona(ps, key, 30, "[[]]", {}).error().text(), "las caras traen 1 cuadros y se analizaron 30");
    EXPECT_EQ(TerminarPersona(ps, key, 30, "", {0.5}).error().text(),
              "los topes de la cabeza traen 1 cuadros y se analizaron 30");
    // An empty entry means that the sample has no head top, which is allowed. A value is a
    // fraction of the frame, so 1.2 is refused.
    std::vector<std::optional<double>> topes(30, std::nullopt);
    topes[3] = 1.2;
    EXPECT_EQ(TerminarPersona(ps, key, 30, "", topes).error().text(), "un tope de la cabeza está fuera del cuadro");
    topes[3] = 0.3;
    EXPECT_EQ(TerminarPersona(ps, key, 30, "", topes).error().text(), "falta la máscara del cuadro 7");
    // A refused completion leaves no capa.json, so the status cannot become ready from partial
    // results.
    EXPECT_FALSE(fileExists(a.cache(key) + "/capa.json"));
    // One byte over 4 MiB (4 × 1024 × 1024 = 4194304). The mask of sample 7 is still missing, so
    // the size is checked before the masks.
    EXPECT_EQ(TerminarPersona(ps, key, 30, std::string(4194305, ' '), {}).error().text(), "demasiados datos de caras");

    // Completed: the cut-out mattes, the result, the layer's copy, no base frames.
    ASSERT_TRUE(GuardarMascara(ps, key, 7, mascara(64, 36, 140)));
    ASSERT_TRUE(TerminarPersona(ps, key, 30, "", topes));
    auto mate = decodePNG(*readFile(personaRecorte(ps, key, 7)), 1 << 20);
    ASSERT_TRUE(mate);
    EXPECT_EQ(mate->width, 64);
    EXPECT_EQ(mate->rgba[0], 0);
    // The cut-out is black with the refined mask inverted as alpha: a mask value of 140 refines to
    // 127, which gives 255 - 127 = 128. Where the mask is full, the cut-out is transparent.
    EXPECT_EQ(mate->rgba[3], 255 - afinarMascara(140));
    EXPECT_EQ(afinarMascara(80), 0);
    EXPECT_EQ(afinarMascara(200), 255);
    // The value 140 lies halfway between 80 and 200: (140 - 80) × 255/120 = 127.5, cut to 127.
    EXPECT_EQ(afinarMascara(140), 127);
    EXPECT_FALSE(fileExists(a.cache(key) + "/src_00000.jpg"));
    personaCapa capa;
    ASSERT_TRUE(readJSON(a.cache(key) + "/capa.json", capa));
    // The time between samples is 1/30 s, rounded to thousandths.
    EXPECT_EQ(capa.cada, 0.033);
    // Empty face data is accepted and written as an empty list, so readers of the result find a
    // list in either case.
    EXPECT_EQ(capa.caras.value, Json::array());
    EXPECT_EQ(capa.topes.size(), 30u);
    EXPECT_EQ(capa.mascaras, 0);
    // A plain layer behind the person: persona.json is capa.json itself.
    EXPECT_EQ(*readFile(*layerDir(ps, l.dir) + "/persona.json"), *readFile(a.cache(key) + "/capa.json"));
    personaDone done;
    ASSERT_TRUE(readJSON(a.cache(key) + "/done.json", done));
    EXPECT_EQ(done.frames, 30);
    EXPECT_EQ(done.version, "mp1.3.0-selfie2");
    EXPECT_TRUE(personaStatusModo(ps, a.cargar(), "persona", l).ready);
}

TEST(PersonaResultados, FailuresRetriesAndObjectCompletion) {
    Analisis a(3);
    auto& ps = a.ps();
    std::string largo;
    for (int i = 0; i < 700; i++) largo += "ñ";
    std::string key = "0123456789abcdef01234567";
    ASSERT_TRUE(FallarPersona(ps, key, largo));
    Json e = *parseJson(*readFile(a.cache(key) + "/error.json"));
    std::string texto = e["error"];
    // Each "ñ" takes two bytes in UTF-8, so the 1200 bytes kept are 600 whole letters, and the cut
    // does not split one.
    EXPECT_EQ(texto, largo.substr(0, 1200) + "…");
    int64_t rev = a.t->Rev();
    ASSERT_TRUE(ReintentarPersona(ps, key));
    EXPECT_FALSE(fileExists(a.cache(key) + "/error.json"));
    ASSERT_TRUE(ReintentarPersona(ps, key));  // nothing to forget is fine, and still raises
    // Each retry raises the revision by one, the second too, although the error file was already
    // gone.
    EXPECT_EQ(a.t->Rev(), rev + 2);
    EXPECT_EQ(FallarPersona(ps, "x", "y").error().text(), "datos inválidos");
    EXPECT_EQ(ReintentarPersona(ps, "x").error().text(), "datos inválidos");

    // An object analysis completes with empty lists; its layer gets the silhouettes.
    Layer l = a.componente("objeto", "resalte", {{"variante", "objeto"}, {"objeto", "50,50"}}, 0, 1);
    a.poner(l);
    std::string ko = a.clave(l);
    ASSERT_TRUE(PrepararPersona(a.ctx, ps, ko));
    // One second of an object analysis needs 15 samples, half the frame rate.
    for (int64_t i = 0; i < 15; i++) ASSERT_TRUE(GuardarMascara(ps, ko, i, mascara(64, 36, 255)));
    ASSERT_TRUE(TerminarPersona(ps, ko, 15, "[]", {}));
    personaCapa capa;
    ASSERT_TRUE(readJSON(a.cache(ko) + "/capa.json", capa));
    EXPECT_EQ(capa.caras.value, Json::array());
    // Without head tops the field is left out of the JSON entirely, not written as an empty list.
    EXPECT_FALSE(parseJson(*readFile(a.cache(ko) + "/capa.json"))->contains("topes"));
    EXPECT_FALSE(fileExists(personaRecorte(ps, ko, 0)));  // cut-outs only for "persona"
    std::string dir = *layerDir(ps, l.dir);
    personaCapa copia;
    ASSERT_TRUE(readJSON(dir + "/persona.json", copia));
    // The layer's copy differs from capa.json here: it states how many silhouettes were put in the
    // layer's folder.
    EXPECT_EQ(copia.mascaras, 15);
    EXPECT_EQ(trimSpace(*readFile(dir + "/mascara/clave.txt")), ko);
    auto sil = decodePNG(*readFile(dir + "/mascara/a_00014.png"), 1 << 20);
    ASSERT_TRUE(sil);
    // Silhouettes are white with the mask as alpha, so a full mask is opaque. This is the opposite
    // of the cut-outs, which are transparent there.
    EXPECT_EQ(sil->rgba[0], 255);
    EXPECT_EQ(sil->rgba[3], 255);

    // Silhouettes that name the key stay untouched; another key replaces the folder.
    ASSERT_TRUE(writeFile(dir + "/mascara/propio.txt", "x"));
    PersonaStatus st = personaStatusModo(ps, a.cargar(), "objeto", l);
    ASSERT_TRUE(st.ready);
    asegurarPersona(ps, l, st);
    EXPECT_TRUE(fileExists(dir + "/mascara/propio.txt"));
    // The folder now names another key, so it counts as belonging to another analysis and is
    // rebuilt from the cache.
    ASSERT_TRUE(writeFile(dir + "/mascara/clave.txt", "otra\n"));
    asegurarPersona(ps, l, st);
    EXPECT_FALSE(fileExists(dir + "/mascara/propio.txt"));
    EXPECT_TRUE(fileExists(dir + "/mascara/a_00000.png"));

    // A faces-only analysis takes no masks.
    Layer c = a.componente("caras", "galeria", {{"variante", "fila"}}, 0, 1);
    a.poner(c);
    std::string kc = a.clave(c);
    ASSERT_TRUE(PrepararPersona(a.ctx, ps, kc));
    EXPECT_EQ(GuardarMascara(ps, kc, 0, mascara(8, 8, 0)).error().text(),
              "este análisis es solo de caras: no lleva máscaras");
}

TEST(PersonaLimpieza, MarksKeepsAndRemoves) {
    Analisis a;
    auto& ps = a.ps();
    std::string raiz = a.t.ws + "/.brenk/cache/persona";
    EXPECT_EQ(LimpiarPersonas(ps, Time::now()), 0);  // no root yet

    Layer l = a.capa("capa", 0, 1);
    a.poner(l);
    std::string usada = a.clave(l);
    // It has the form of a key but belongs to no layer, so the cleanup may remove it once it is
    // old enough.
    std::string suelta = "aaaaaaaaaaaaaaaaaaaaaaaa";
    ASSERT_TRUE(mkdirAll(a.cache(usada)));
    ASSERT_TRUE(mkdirAll(a.cache(suelta)));
    // Neither of these two may be touched: the folder's name is not a key, and the other entry has
    // a key's name but is a plain file.
    ASSERT_TRUE(mkdirAll(raiz + "/otra-cosa"));
    ASSERT_TRUE(writeFile(raiz + "/bbbbbbbbbbbbbbbbbbbbbbbb", "un archivo"));
    // The cleanup takes the current time as an argument, so the test can jump by hours and days
    // from a fixed moment without waiting.
    const int64_t t0 = 2000000000;

    // First run: both get a marker dated now, nothing goes.
    EXPECT_EQ(LimpiarPersonas(ps, Time::fromUnix(t0)), 0);
    // The marker's modification time is the time passed in, not the system clock's; later runs
    // measure age from it.
    EXPECT_EQ(modificado(a.cache(suelta) + "/usado.txt"), t0);
    EXPECT_EQ(modificado(a.cache(usada) + "/usado.txt"), t0);
    EXPECT_TRUE(contains(*readFile(a.cache(suelta) + "/usado.txt"), "Sin uso, se borra a los 7 días.\n"));
    EXPECT_FALSE(fileExists(raiz + "/otra-cosa/usado.txt"));

    // A used key's marker: 2 hours old stays, 7 hours old is rewritten.
    EXPECT_EQ(LimpiarPersonas(ps, Time::fromUnix(t0 + 2 * 3600)), 0);
    EXPECT_EQ(modificado(a.cache(usada) + "/usado.txt"), t0);
    EXPECT_EQ(LimpiarPersonas(ps, Time::fromUnix(t0 + 7 * 3600)), 0);
    EXPECT_EQ(modificado(a.cache(usada) + "/usado.txt"), t0 + 7 * 3600);

    // One unreadable project: nothing changes.
    ASSERT_TRUE(writeFile(a.t.ws + "/.brenk/proyectos/roto.json", "{roto"));
    EXPECT_EQ(LimpiarPersonas(ps, Time::fromUnix(t0 + 8 * 24 * 3600)), 0);
    EXPECT_TRUE(dirExists(a.cache(suelta)));
    EXPECT_EQ(modificado(a.cache(usada) + "/usado.txt"), t0 + 7 * 3600);
    ASSERT_EQ(::unlink((a.t.ws + "/.brenk/proyectos/roto.json").c_str()), 0);

    // Exactly 7 days stays; 7 days and 1 s later the unused one goes.
    EXPECT_EQ(LimpiarPersonas(ps, Time::fromUnix(t0 + 7 * 24 * 3600)), 0);
    EXPECT_TRUE(dirExists(a.cache(suelta)));
    EXPECT_EQ(LimpiarPersonas(ps, Time::fromUnix(t0 + 7 * 24 * 3600 + 1)), 1);
    EXPECT_FALSE(dirExists(a.cache(suelta)));
    // The key in use survives although its folder is just as old, because a layer still needs it
    // and its marker is renewed.
    EXPECT_TRUE(dirExists(a.cache(usada)));
    EXPECT_TRUE(dirExists(raiz + "/otra-cosa"));
    EXPECT_TRUE(fileExists(raiz + "/bbbbbbbbbbbbbbbbbbbbbbbb"));
}

// The face-following camera of a "mira" layer reads its face analysis: only
// with camara "sigue" and the analysis ready; the layer status carries it.
TEST(PersonaCamara, FollowsOnlyAReadyFaceAnalysisOfAnAimingLayer) {
    Analisis a;
    Layer sigue = a.componente("sigue", "mira", {{"camara", "sigue"}}, 0, 2);
    Layer fija = a.componente("fija", "mira", {{"camara", "fija"}}, 0, 2);
    a.poner(sigue);
    a.poner(fija);
    Project p = a.cargar();
    EXPECT_EQ(modoAnalisis(a.ps(), sigue), "caras");
    EXPECT_TRUE(camaraDe(a.ps(), p, sigue).empty()) << "not analysed yet";
    // Both layers get a complete face analysis, so the only difference left between them is the
    // "camara" setting.
    for (const Layer* l : {&sigue, &fija}) {
        PersonaStatus st = personaStatusModo(a.ps(), p, "caras", *l);
        ASSERT_EQ(st.frames, 12);
        Json caras = Json::array();
        // The same face in all 12 samples, so the camera has a still target. It is centred across
        // the frame at 0.4 + 0.2/2 = 0.5, which is the x expected below.
        for (int i = 0; i < 12; i++) caras.push_back(Json::array({Json::array({0.4, 0.4, 0.2, 0.2, 0.9})}));
        ASSERT_TRUE(mkdirAll(a.cache(st.key), 0755));
        // The result is written by hand, without preparing frames; 0.167 is the step of 5 frames
        // at 30 fps. Together with done.json and its count of 12 it makes the analysis ready.
        ASSERT_TRUE(writeFile(a.cache(st.key) + "/capa.json", Json{{"cada", 0.167}, {"caras", caras}}.dump()));
        ASSERT_TRUE(writeJSONAtomic(a.cache(st.key) + "/done.json", personaDone{Time::now(), 12, "mp1.3.0-selfie2"}));
    }
    auto cam = camaraDe(a.ps(), p, sigue);
    ASSERT_FALSE(cam.empty());
    // The path covers the whole layer: it starts at 0 without zoom and its last point is at the
    // layer's length of 2 s.
    EXPECT_EQ(cam.front().t, 0);
    EXPECT_EQ(cam.front().z, 1);
    EXPECT_EQ(cam.back().t, 2);
    EXPECT_EQ(cam[2].z, 1.35);
    EXPECT_EQ(cam[2].x, 0.5);
    EXPECT_EQ(cam[2].y, 0.671);
    EXPECT_TRUE(camaraDe(a.ps(), p, fija).empty());
    // The status is given its camera path through this hook, so the layer that follows must report
    // as many points as the direct call and the fixed one none.
    a.ps().hooks.camaraDe = [&a](const Project& q, const Layer& l) { return camaraDe(a.ps(), q, l); };
    EXPECT_EQ(statusConPersona(a.ps(), p, sigue).camara.size(), cam.size());
    EXPECT_TRUE(statusConPersona(a.ps(), p, fija).camara.empty());
}
