// Person analyses, side by side with their floors:
//  - preparing a 60 s span of a 1080p project (1,800 samples) against a bare
//    ffmpeg decode and scale of the same span to 640×360 JPEG files (goal: at
//    most 1.3×), and the fingerprints and reuse alone against the same floor
//    (goal: at most 0.25×);
//  - the pending analyses of a state poll over 20 projects with 5 analysed
//    layers each against loading those project files alone (goal: at most 3×).
// A number on the command line sets the span's seconds (60 by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/png.h"
#include "project/layers.h"
#include "project/persona.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/tempapp.h"

#include "medida.h"

using namespace studio;

namespace {

using bench::best;
using bench::now;

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    studio::testing::TempApp app;
    Projects& ps = *app->Projects;
    Context ctx = Context::background();
    ps.hooks.instalarMediaPipe = [](const Context&) -> Result<void> { return {}; };
    std::string clip = makeTestVideo(app.ws + "/Videos importados", seconds, 1920, 1080, {.fps = 30, .name = "base.mp4"});
    if (clip.empty()) return 1;
    auto made = ps.Create(ctx, "Banco", {"Videos importados/base.mp4"}, "tú");
    if (!made) return 1;
    std::string layerDir = *NewLayerFolder(ps, "detras", seconds);
    auto put = [&](double end) {
        auto lock = ps.LockProject(made->id);
        Project p = *ps.Load(made->id);
        p.width = 1920;
        p.height = 1080;
        p.fps = 30;
        p.layers.clear();
        Layer l;
        l.id = "l1";
        l.name = "detras";
        l.dir = app->WS.Rel(layerDir).value_or("");
        l.start = 0;
        l.end = end;
        l.plano = "detras";
        p.layers.push_back(l);
        (void)ps.save(*lock, p, "tú");
        return personaKey(ps, p, "persona", p.layers[0]);
    };

    // The floor: ffmpeg alone, decoding and scaling to JPEG files.
    std::string floorDir = app.ws + "/.brenk/tmp/piso";
    double floor = best(1, [&] {
        removeTree(floorDir);
        (void)mkdirAll(floorDir);
        runTestFFmpeg({"-i", clip, "-t", Sprintf("%.3f", seconds), "-vf", "scale=640:360", "-q:v", "5",
                       floorDir + "/src_%05d.jpg"});
    });
    removeTree(floorDir);

    std::string key = put(seconds);
    double prep = best(1, [&] {
        auto r = PrepararPersona(ctx, ps, key);
        if (!r) std::printf("preparación: %s\n", r.error().text().c_str());
    });
    int64_t frames = framesPersona(*ps.Load(made->id), "persona", ps.Load(made->id)->layers[0]);
    // Complete it (every mask one grey), then shorten the layer: the new key
    // takes every sample over from the old analysis.
    std::vector<uint8_t> grey(640 * 360, 200);
    std::string mask = *encodePNG(grey.data(), 640, 360, 1, 1);
    for (int64_t i = 0; i < frames; i++) (void)GuardarMascara(ps, key, i, mask);
    if (auto t = TerminarPersona(ps, key, frames, "", {}); !t) std::printf("terminar: %s\n", t.error().text().c_str());
    std::string shorter = put(seconds - 1);
    (void)PrepararPersona(ctx, ps, shorter);
    int64_t shortFrames = framesPersona(*ps.Load(made->id), "persona", ps.Load(made->id)->layers[0]);
    double reuse = best(1, [&] { reusarCuadros(ps, shorter, 640, 360, shortFrames, "persona"); });
    size_t taken = PersonaHechos(ps, shorter).size();

    std::printf("Preparing %.0f s of a 1080p project (%lld samples)\n", seconds, (long long)frames);
    std::printf("  bare ffmpeg decode and scale:  %8.2f s\n", floor);
    std::printf("  PrepararPersona:               %8.2f s  (%.2f× the floor; goal: at most 1.3)\n", prep, prep / floor);
    std::printf("  fingerprints and reuse:        %8.2f s  (%.2f× the floor; goal: at most 0.25; %zu of %lld taken over)\n",
                reuse, reuse / floor, taken, (long long)shortFrames);

    // The state poll's pending analyses over 20 projects with 5 layers each.
    std::vector<std::string> ids;
    for (int i = 0; i < 20; i++) {
        auto p = ps.Create(ctx, "P" + std::to_string(i), {"Videos importados/base.mp4"}, "tú");
        if (!p) return 1;
        auto lock = ps.LockProject(p->id);
        Project q = *ps.Load(p->id);
        for (int j = 0; j < 5; j++) {
            Layer l;
            l.id = "l" + std::to_string(j);
            l.name = l.id;
            l.dir = app->WS.Rel(layerDir).value_or("");
            l.start = j;
            l.end = j + 2;
            l.plano = "detras";
            q.layers.push_back(l);
        }
        (void)ps.save(*lock, q, "tú");
        ids.push_back(p->id);
    }
    const int kRuns = 15;
    double reads = best(kRuns, [&] {
        for (const auto& s : ps.List()) (void)ps.Load(s.id);
    });
    double jobs = best(kRuns, [&] { (void)PersonaJobs(ps); });
    std::printf("State poll over 21 projects (20 with 5 analysed layers), best of %d\n", kRuns);
    std::printf("  loading the project files:     %8.2f ms\n", reads * 1e3);
    std::printf("  PersonaJobs:                   %8.2f ms  (%.2f× the loads; goal: at most 3)\n", jobs * 1e3,
                jobs / reads);
    return 0;
}
