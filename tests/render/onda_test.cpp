// The sound envelope of waveform layers: measured with the real ffmpeg from
// the export's own mix, cached per content, cut into each layer's span with
// its silences, and kept when nothing the sound depends on changes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "project/layers.h"
#include "render/fixture.h"
#include "render/onda.h"

namespace studio::testing {
namespace {

// 3 s of 160×90 picture whose sound is a tone, a second of silence from 1 s
// and the tone again (or silence throughout).
std::string tonoSilencioTono(RenderFixture& f, const std::string& name, bool callado = false) {
    std::string out = pathJoin(f.media(), name);
    std::string voz = callado ? "0" : "if(between(t\\,1\\,2)\\,0\\,0.5*sin(2*PI*440*t))";
    EXPECT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=3", "-f", "lavfi", "-i",
                               "aevalsrc=" + voz + ":s=48000:d=3", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                               "aac", "-shortest", "-y", out}));
    return out;
}

// A layer of the component tipo from start to end (its folder a component
// layer as the studio makes them).
Layer capaDe(RenderFixture& f, const std::string& tipo, double start, double end) {
    Layer l;
    l.id = "L" + tipo + Sprintf("%.0f", start * 10);
    l.name = tipo;
    std::string dir = *NewLayerFolder(*f.app->Projects, "capa " + l.id, end - start);
    EXPECT_TRUE(writeFile(pathJoin(dir, "brenk.json"),
                          R"({"type":"componente","title":"x","componente":")" + tipo + R"(","estilo":{},"editable":[]})"));
    EXPECT_TRUE(writeFile(pathJoin(dir, "content.json"), R"({"componente":")" + tipo + R"("})"));
    l.dir = f.app->WS.Rel(dir).value_or("");
    l.start = start;
    l.end = end;
    return l;
}

// Asks until the layer's file is ready or has failed (the measure runs in the background).
OndaStatus esperar(Ondas& o, const Project& p, const Layer& l) {
    for (int i = 0; i < 600; i++) {
        auto st = o.asegurarOnda(p, l);
        EXPECT_TRUE(st.has_value());
        if (!st || st->lista || !st->error.empty()) return st.value_or(OndaStatus{});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the measure never ended";
    return {};
}

ondaCapa leer(RenderFixture& f, const Layer& l) {
    auto text = readFile(pathJoin(*layerDir(*f.app->Projects, l.dir), "onda.json"));
    EXPECT_TRUE(text);
    auto c = decodeJson<ondaCapa>(text.value_or("{}"));
    EXPECT_TRUE(c);
    return c.value_or(ondaCapa{});
}

// The measures made so far: one cache file each.
int medidas(RenderFixture& f) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(pathJoin(f.app->WS.Hidden("cache"), "onda"), ec)) {
        (void)e;
        n++;
    }
    return n;
}

TEST(Onda, SilencesOfAnEnvelope) {
    std::vector<double> v(100, 0.8);
    for (int i = 30; i < 60; i++) v[i] = 0.05;  // 0.3 s
    for (int i = 70; i < 90; i++) v[i] = 0.05;  // 0.2 s: too short
    auto s = silencios(v, 0.01);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], (std::vector<double>{0.3, 0.6}));
    // A run to the end; all quiet; nothing at all.
    std::vector<double> fin(50, 0.9);
    for (int i = 20; i < 50; i++) fin[i] = 0;
    EXPECT_EQ(silencios(fin, 0.01), (std::vector<std::vector<double>>{{0.2, 0.5}}));
    EXPECT_EQ(silencios(std::vector<double>(40, 0), 0.01), (std::vector<std::vector<double>>{{0, 0.4}}));
    EXPECT_TRUE(silencios({}, 0.01).empty());
    EXPECT_TRUE(silencios(std::vector<double>(24, 0), 0.01).empty()) << "shorter than a quarter of a second";
}

TEST(Onda, EnvelopeOfSamples) {
    // 0.1 s of full scale then 0.1 s of a quarter: values from the loudest 1 %.
    std::string s;
    for (int i = 0; i < 1600; i++) {
        int16_t v = int16_t(i < 800 ? 32767 : 8192);
        if (i % 2) v = int16_t(-v);
        s.push_back(char(v & 0xff));
        s.push_back(char((v >> 8) & 0xff));
    }
    s += "x";  // an incomplete window is dropped
    auto v = envolvente(s);
    ASSERT_EQ(v.size(), 20u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[19], 0.5);
    EXPECT_TRUE(envolvente("").empty());
}

TEST(Onda, ToneSilenceToneMeasuredOnceAndCutPerLayer) {
    RenderFixture f;
    Ondas& ondas = *f.app->Ondas;
    Project p = f.project("Onda", 160, 90, 30);
    p.clips.push_back(f.clip(tonoSilencioTono(f, "tst.mp4"), 0, 3));
    f.save(p);
    Layer l = capaDe(f, "onda", 0, 3);
    OndaStatus st = esperar(ondas, p, l);
    EXPECT_TRUE(st.lista) << st.error;
    // The layer's status in the payload carries it.
    LayerStatus estado = statusConPersona(*f.app->Projects, p, l);
    ASSERT_TRUE(estado.onda.has_value());
    EXPECT_TRUE(estado.onda->lista);
    ondaCapa c = leer(f, l);
    EXPECT_EQ(c.cada, 0.01);
    EXPECT_EQ(c.picos.size(), 300u);
    ASSERT_EQ(c.silencios.size(), 1u);
    EXPECT_NEAR(c.silencios[0][0], 1, 0.06);
    EXPECT_NEAR(c.silencios[0][1], 2, 0.06);
    EXPECT_EQ(c.nota, kNotaOnda);
    EXPECT_EQ(c.clave, ondas.ondaClave(p) + "|0.000|3.000");
    EXPECT_EQ(medidas(f), 1);

    // Moving the layer rewrites its file from the cache; a text changes nothing.
    std::string antes = ondas.ondaClave(p);
    l.start = 0.5;
    l.end = 2.5;
    EXPECT_TRUE(ondas.asegurarOnda(p, l)->lista) << "from the cache at once";
    c = leer(f, l);
    EXPECT_EQ(c.picos.size(), 200u);
    EXPECT_EQ(c.clave, antes + "|0.500|2.500");
    p.texts.push_back(TextItem{});
    EXPECT_EQ(ondas.ondaClave(p), antes);
    EXPECT_EQ(medidas(f), 1);

    // A layer after the end of the sound: no values, no silences; a short one: no silence.
    Layer tarde = capaDe(f, "onda", 4, 5);
    EXPECT_TRUE(ondas.asegurarOnda(p, tarde)->lista);
    auto texto = readFile(pathJoin(*layerDir(*f.app->Projects, tarde.dir), "onda.json"));
    EXPECT_NE(texto->find(R"("picos":null,"silencios":null)"), std::string::npos) << *texto;
    Layer corta = capaDe(f, "edicion", 1.2, 1.4);
    EXPECT_TRUE(ondas.asegurarOnda(p, corta)->lista);
    EXPECT_TRUE(leer(f, corta).silencios.empty());

    // Layers of other components get no status.
    EXPECT_FALSE(ondas.asegurarOnda(p, capaDe(f, "mira", 0, 3)).has_value());

    // A clip's file replaced by another of another size: a new measure,
    // not ready and without error until it ends.
    tonoSilencioTono(f, "otro.mp4", true);
    std::filesystem::rename(pathJoin(f.media(), "otro.mp4"), pathJoin(f.media(), "tst.mp4"));
    EXPECT_NE(ondas.ondaClave(p), antes);
    auto ya = ondas.asegurarOnda(p, l);
    EXPECT_FALSE(ya->lista);
    EXPECT_EQ(ya->error, "");
    st = esperar(ondas, p, l);
    EXPECT_TRUE(st.lista) << st.error;
    // A silent project: values of 0 and one silence over all of it.
    c = leer(f, l);
    EXPECT_EQ(c.picos, std::vector<double>(200, 0));
    ASSERT_EQ(c.silencios.size(), 1u);
    EXPECT_EQ(c.silencios[0], (std::vector<double>{0, 2}));
    EXPECT_EQ(medidas(f), 2);
}

TEST(Onda, WithoutFFmpegTheErrorIsShownAndNotMeasuredAgain) {
    RenderFixture f;
    Ondas ondas(*f.app, *f.app->Projects, *f.app->Renderer);
    Project p = f.project("Sin ffmpeg", 160, 90, 30);
    p.clips.push_back(f.clip(tonoSilencioTono(f, "a.mp4"), 0, 3));
    f.save(p);
    FF antes = f.app->ff();
    f.app->setFF(FF{});
    Layer l = capaDe(f, "onda", 0, 3);
    OndaStatus st = esperar(ondas, p, l);
    EXPECT_FALSE(st.lista);
    EXPECT_EQ(st.error, kSinFFmpegOnda);
    // ffmpeg back: the failure is remembered for this content.
    f.app->setFF(antes);
    EXPECT_EQ(ondas.asegurarOnda(p, l)->error, kSinFFmpegOnda);
    EXPECT_EQ(medidas(f), 0);
}

}  // namespace
}  // namespace studio::testing
