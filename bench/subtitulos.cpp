// Subtitles side by side in one run:
// - a subtitle job over a 3-minute project (the fake whisper-cli at RTF 0.3,
//   or the real one when BRENK_WHISPER and BRENK_WHISPER_MODEL name it)
//   against the recogniser's own run on the job's WAV: at most 1.10 times;
// - MixAudio against a bare ffmpeg decode of the same sources to 16 kHz mono:
//   at most 1.5 times;
// - keeping a dynamic layer's palabras.json current over 10 minutes of
//   unchanged subtitles against reading content.json and palabras.json
//   alone: at most 2 times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "project/componente_capas.h"
#include "project/layers.h"
#include "project/projects.h"
#include "project/subtitulos.h"
#include "render/renderer.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/tempapp.h"
#include "voices/subtitulos.h"
#include "voices/whisper.h"

using namespace studio;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
template <class F>
double timed(F&& fn) {
    double t0 = now();
    fn();
    return now() - t0;
}
void line(const char* what, double a, double b, double goal) {
    std::printf("%-44s %9.4f s  vs %9.4f s  = %5.2fx (meta %.2fx) %s\n", what, a, b, a / b, goal,
                a / b <= goal ? "ok" : "SOBRE LA META");
}

}  // namespace

int main() {
    testing::TempApp t("gui");
    Context ctx = Context::background();
    std::string model = t.dir + "/ggml-bench.bin";
    if (!std::getenv("BRENK_WHISPER") || !std::getenv("BRENK_WHISPER_MODEL")) {
        (void)writeFile(model, "modelo", 0644);
        t.sandbox.setEnv("BRENK_WHISPER", testing::fakesDir() + "/whisper-cli");
        t.sandbox.setEnv("BRENK_WHISPER_MODEL", model);
        t.sandbox.setEnv("FAKE_WHISPER_MODO", "lento");
        t.sandbox.setEnv("FAKE_WHISPER_RTF", "0.3");
        t.sandbox.setEnv("FAKE_WHISPER_TEXTO", "hola a todos esto es una prueba de subtítulos automáticos");
    }

    // 1 and 2: the job and the mix on 3 minutes.
    std::string v = makeTestVideo(t.ws + "/Videos importados", 180, 320, 180, {.fps = 10, .audio = true});
    auto p = t->Projects->Create(ctx, "Tres minutos", {*t->WS.Rel(v)}, "tú");
    if (!p) return std::fprintf(stderr, "%s\n", p.error().text().c_str()), 1;
    double job = timed([&] {
        (void)t->Subtitles->Start(p->id, "tú", {.source = "mezcla", .lang = "es", .highlight = true});
        SubJob j = t->Subtitles->Wait(ctx, p->id);
        if (j.status != "done") std::fprintf(stderr, "el trabajo terminó %s: %s\n", j.status.c_str(), j.error.c_str());
    });
    std::string dir = t.dir + "/mezcla";
    (void)mkdirAll(dir);
    std::string wav = dir + "/mezcla.wav";
    Project loaded = *t->Projects->Load(p->id);
    double mix = timed([&] { (void)t->Renderer->MixAudio(ctx, loaded, wav, nullptr); });
    double alone = timed([&] { (void)transcribe(ctx, wav, "es", nullptr); });
    double bare = timed([&] {
        (void)runTestFFmpeg({"-i", v, "-vn", "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", dir + "/bare.wav"});
    });
    line("trabajo de subtítulos / reconocedor solo", job, alone, 1.10);
    line("MixAudio / ffmpeg a 16 kHz mono", mix, bare, 1.5);

    // 3: a dynamic layer over 10 minutes of unchanged subtitles.
    std::string largo = makeTestVideo(t.ws + "/Videos importados", 600, 64, 36, {.fps = 1, .name = "diez.mp4"});
    auto q = t->Projects->Create(ctx, "Diez minutos", {*t->WS.Rel(largo)}, "tú");
    if (!q) return std::fprintf(stderr, "%s\n", q.error().text().c_str()), 1;
    std::vector<Op> ops;
    for (double s = 0; s + 2 <= 600; s += 2) {
        Op op;
        op.op = "add_text";
        op.text = "una frase de cuatro";
        op.start = s;
        op.end = s + 2;
        op.track = "Subtítulos";
        op.words = std::vector<Word>{{0, 0.4, "una"}, {0.4, 0.9, "frase"}, {0.9, 1.2, "de"}, {1.2, 1.8, "cuatro"}};
        op.highlight = true;
        ops.push_back(op);
    }
    if (auto r = t->Projects->ApplyOps(ctx, q->id, ops, 0, "tú"); !r) return 1;
    auto con = ModoSubtitulos(*t->Projects, *t->Estilos, ctx, q->id, "dinamicos", std::nullopt, "tú");
    if (!con) return std::fprintf(stderr, "%s\n", con.error().text().c_str()), 1;
    Layer capa = con->layers.front();
    std::string carpeta = *layerDir(*t->Projects, capa.dir);
    asegurarPalabras(*t->Projects, *con, capa);
    const int n = 200;
    Project diez = *t->Projects->Load(q->id);
    double guard = timed([&] {
        for (int i = 0; i < n; i++) asegurarPalabras(*t->Projects, diez, capa);
    });
    double floor = timed([&] {
        for (int i = 0; i < n; i++) {
            (void)readFile(carpeta + "/content.json");
            (void)readFile(carpeta + "/palabras.json");
        }
    });
    line("asegurarPalabras / leer los dos archivos", guard / n, floor / n, 2.0);
    return 0;
}
