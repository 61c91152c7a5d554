// The waveform measure of a minute of camera-like 1080p30 video with its
// sound (six 10 s clips), beside the floor of that work: a bare ffmpeg
// decode of the same sound sources to 8 kHz mono, in one run with the
// picture left out and nothing mixed. Goal: at most 1.3×. Each side keeps its best of three
// rounds, taken in turn.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "render/onda.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

double seconds(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    studio::testing::TempApp app("gui");
    std::string media = app->WS.Folder("importados");
    Project p;
    p.id = "p-bench-onda";
    p.name = "Onda";
    p.width = 1920;
    p.height = 1080;
    p.fps = 30;
    std::vector<std::string> fuentes;
    for (int k = 0; k < 6; k++) {
        std::string f = makeTestVideo(media, 10, 1920, 1080, {30, true, Sprintf("toma%d.mp4", k)});
        fuentes.push_back(f);
        Clip c;
        c.id = Sprintf("c%d", k);
        c.src = app->WS.Rel(f).value_or(f);
        c.in = 0;
        c.out = 10;
        c.volume = 1;
        p.clips.push_back(c);
    }
    Ondas& ondas = *app->Ondas;
    std::string clave = ondas.ondaClave(p);
    std::string salida = app.sandbox.sub("suelo.raw");
    double mejorMedida = 1e9, mejorSuelo = 1e9;
    bool ok = true;
    for (int v = 0; v < 3; v++) {
        removeTree(ondas.ondaCache(clave));
        mejorMedida = std::min(mejorMedida, seconds([&] {
            auto r = ondas.medirOnda(Context::background(), p, clave);
            if (!r) {
                std::fprintf(stderr, "medirOnda: %s\n", r.error().text().c_str());
                ok = false;
            }
        }));
        mejorSuelo = std::min(mejorSuelo, seconds([&] {
            std::vector<std::string> args;
            for (const auto& f : fuentes) args.insert(args.end(), {"-vn", "-i", f});
            for (size_t k = 0; k < fuentes.size(); k++) {
                args.insert(args.end(), {"-map", Sprintf("%d:a", int(k)), "-ac", "1", "-ar", "8000", "-f", "s16le", "-y",
                                         salida + Sprintf(".%d", int(k))});
            }
            ok = runTestFFmpeg(args) && ok;
        }));
    }
    if (!ok) return 1;
    std::printf("waveform measure of a 60 s 1080p30 project (six 10 s clips with sound), best of 3\n");
    std::printf("  bare decode of its sound to 8 kHz mono: %7.2f s\n", mejorSuelo);
    std::printf("  medirOnda:                              %7.2f s\n", mejorMedida);
    std::printf("  measure vs bare decode:                 %.2f× the time (goal: at most 1.30)\n", mejorMedida / mejorSuelo);
    return 0;
}
