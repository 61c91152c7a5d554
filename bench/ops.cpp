// The edit engine's own cost: one-operation batches on projects of 100, 1,000
// and 5,000 items, next to a bare read-parse-write of the same project file
// (the floor every batch pays at least). The history is full (40 steps), as
// it is after a while of editing.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/timeutil.h"
#include "project/projects.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

// A project with n items spread over texts, audio, zone effects and markers.
Project fill(Project p, int n) {
    for (int i = 0; i < n; i++) {
        double t = i * 0.5;
        switch (i % 4) {
            case 0: {
                TextItem x;
                x.id = p.nextID("t");
                x.text = Sprintf("Texto número %d con algo de contenido", i);
                x.start = t, x.end = t + 2;
                x.position = "bottom", x.size = 64, x.color = "#ffffff", x.box = true;
                p.texts.push_back(x);
                break;
            }
            case 1: {
                AudioItem a;
                a.id = p.nextID("a");
                a.src = "Audios/musica.mp3";
                a.start = t, a.in = 0, a.out = 12.5, a.volume = 0.6, a.fadeIn = 0.5;
                p.audio.push_back(a);
                break;
            }
            case 2: {
                Effect e;
                e.id = p.nextID("e");
                e.type = "blur";
                e.start = t, e.end = t + 1;
                e.rect = Rect{0.1, 0.2, 0.3, 0.25};
                e.color = "#000000";
                p.effects.push_back(e);
                break;
            }
            default: {
                Marker m;
                m.id = p.nextID("m");
                m.t = t;
                m.label = Sprintf("marca %d", i);
                p.markers.push_back(m);
            }
        }
    }
    return p;
}

Op setVolume(int i) {
    Op o;
    o.op = "set_track";
    o.id = "A2";
    o.volume = (i % 2) ? 0.5 : 0.8;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    // Sizes to measure may be given as arguments (default 100 1000 5000).
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100, 1000, 5000};
    studio::testing::TempApp app;
    Projects& store = *app->Projects;
    Context ctx = Context::background();
    std::printf("%-8s %12s %12s %12s %8s\n", "items", "file bytes", "batch ms", "floor ms", "ratio");
    for (int n : sizes) {
        auto made = store.Create(ctx, Sprintf("Banco %d", n), {}, "tú");
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().text().c_str());
            return 1;
        }
        {
            auto held = store.lockProject(made->id);
            Project p = fill(*made, n);
            if (!held || !store.save(*held, p, "tú")) return 1;
        }
        // A full history, as after a while of editing.
        for (int i = 0; i < int(kHistoryMax); i++) {
            if (!store.ApplyOps(ctx, made->id, {setVolume(i)}, 0, "tú")) return 1;
        }
        int rounds = n >= 5000 ? 5 : n >= 1000 ? 15 : 40;

        double t0 = monotonicSeconds();
        for (int i = 0; i < rounds; i++) {
            auto r = store.ApplyOps(ctx, made->id, {setVolume(i)}, 0, "tú");
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().text().c_str());
                return 1;
            }
        }
        double batch = (monotonicSeconds() - t0) / rounds;

        std::string path = store.path(made->id);
        size_t bytes = 0;
        t0 = monotonicSeconds();
        for (int i = 0; i < rounds; i++) {
            auto text = readFile(path);
            auto doc = parseJson(*text);
            auto out = encodeJsonFile(*doc);
            bytes = out->size();
            if (!writeFileAtomic(path, *out)) return 1;
        }
        double floor = (monotonicSeconds() - t0) / rounds;
        std::printf("%-8d %12zu %12.2f %12.2f %8.1f\n", n, bytes, batch * 1000, floor * 1000, batch / floor);
    }
    return 0;
}
