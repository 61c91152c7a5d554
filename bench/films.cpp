// The films of the state poll and the render runner.
// - List over 200 films and 500 work requests must cost at most 1.5 times the
//   floor of reading those manifests and the request list once.
// - A render through the runner must take at most 1.05 times the same
//   renderer run by hand; one that prints 10^6 lines must keep the program's
//   memory within 8 MiB of a quiet one.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "core/jsonfile.h"
#include "film/films.h"
#include "platform/process.h"
#include "support/procs.h"
#include "support/tempapp.h"
#include "medida.h"

using namespace studio;
using bench::best;
using bench::now;

namespace {

double maxRSSMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// A render of an older film with the script, through the runner; seconds.
double viaRunner(Films& films, const std::string& id) {
    double t0 = now();
    if (!films.Render(id)) return -1;
    waitUntil([&] { return !films.renderState(id)->running; }, 600);
    return now() - t0;
}

}  // namespace

int main() {
    studio::testing::TempApp app{"gui"};
    Films& films = *app->Films;
    std::string agents = app->WS.Folder("claude");
    const std::string manifest =
        R"({"engine":"explainer-video","title":"Película","duration":24,"size":"1080x1920","fps":30,"style":"s",)"
        R"("build":"build.sh","output":"out/pelicula.mp4","previewAudio":"out/mix.wav",)"
        R"("editable":[{"label":"Rótulos","file":"rotulos.json","kind":"texts"}],"notes":""})";
    for (int i = 0; i < 200; i++) {
        std::string dir = agents + "/AI-Film-" + std::to_string(1000000000000000 + i);
        (void)mkdirAll(dir + "/out", 0755);
        (void)writeFile(dir + "/brenk.json", manifest);
        (void)writeFile(dir + "/index.html", "<html></html>");
        (void)writeFile(dir + "/rotulos.json", "[\"a\",\"b\"]");
        (void)writeFile(dir + "/out/mix.wav", "RIFF");
    }
    for (int i = 0; i < 500; i++) {
        WorkRequest r;
        r.id = "r260101-000000-" + std::to_string(100000 + i);
        r.kind = "pelicula";
        r.title = "Pedido";
        r.status = "hecho";
        r.filmId = i < 200 ? "AI-Film-" + std::to_string(1000000000000000 + i) : "";
        (void)mkdirAll(app->Requests->dir(r.id), 0755);
        (void)writeJSONAtomic(app->Requests->dir(r.id) + "/pedido.json", r);
    }
    double floor = best(5, [&] {
        size_t n = 0;
        auto entries = readDir(agents);
        for (const auto& e : entries.value_or(std::vector<DirEntry>{})) {
            BrenkManifest m;
            if (readJSON(agents + "/" + e.name + "/brenk.json", m)) n++;
        }
        n += app->Requests->List().size();
        if (n == 0) std::printf("?");
    });
    double list = best(5, [&] {
        if (films.List().size() != 200) std::printf("lista incompleta\n");
    });
    std::printf("films: List %.1f ms, suelo %.1f ms, razón %.2f (meta <= 1.5)\n", list * 1e3, floor * 1e3,
                list / floor);

    // The runner against the same script by hand: an older film whose build
    // script makes a short video with ffmpeg.
    std::string dir = agents + "/vieja";
    (void)mkdirAll(dir, 0755);
    (void)writeFile(dir + "/brenk.json", R"({"title":"Vieja","output":"v.mp4"})");
    (void)writeFile(dir + "/build.sh",
                    "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=4 -c:v libx264 "
                    "-preset veryfast -pix_fmt yuv420p v.mp4\n"
                    "if [ -n \"$RUIDO\" ]; then seq 1 \"$RUIDO\"; fi\n");
    ProcessSpec hand;
    hand.path = "bash";
    hand.args = {"build.sh"};
    hand.dir = dir;
    hand.out = Output::discard();
    hand.err = Output::discard();
    double byHand = best(3, [&] { (void)runProcess(Context::background(), hand); });
    double runner = 1e9;
    for (int i = 0; i < 3; i++) runner = std::min(runner, viaRunner(films, "vieja"));
    std::printf("render: por el ejecutor %.2f s, a mano %.2f s, razón %.3f (meta <= 1.05)\n", runner, byHand,
                runner / byHand);

    double quiet = maxRSSMiB();
    ::setenv("RUIDO", "1000000", 1);
    (void)viaRunner(films, "vieja");
    ::unsetenv("RUIDO");
    double noisy = maxRSSMiB();
    std::printf("memoria: pico %.1f MiB tras un render callado, %.1f MiB tras 10^6 líneas, +%.1f MiB (meta <= 8)\n",
                quiet, noisy, noisy - quiet);
    return 0;
}
