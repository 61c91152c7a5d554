// The export against the bare floor on the timelines people make: 10, 20
// and 40 clips of 6 s at 1080p30 from sources encoded as cameras and
// editors write them (libx264 veryfast CRF 20 with B-frames, AAC), each
// exported by the renderer (MP4 "alta") next to a bare decode and encode of
// the same stretches of the same files (ffmpeg's concat demuxer, libx264
// veryfast CRF 20, AAC 192k), the floor measured in the same round just
// before. Three timelines per clip count:
//   looks       a half-second "fade" after every clip but the last, a look on
//               every clip (contrast 0.05, saturation 0.2), a text from 1 s to
//               5 s, music that ducks under the clips' sound;
//   sin looks   the same without the looks;
//   cortes      cuts only, with the text and the music.
//
// Prints, per round, the machine's load and free memory at its start, the
// wall time, the processor time and the peak memory of the processes each
// run started, as ratios to the floor's, and the share of the usable cores
// each run kept busy (processor time over wall time and cores). The goals
// with looks: wall ≤ 0.8×, processor ≤ 1.5×; without: wall ≤ 0.6×,
// processor ≤ 1.15×; memory ≤ 2.5 GiB. A run whose processes pass 8 GiB
// together is stopped, and the round says so instead of giving a figure.
// BENCH_CLIPS and BENCH_LINEAS (looks, sinlooks, cortes, comma-separated)
// narrow the rounds; run it under `taskset -c 0-7` to see an 8-core machine.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/context.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/maquina.h"
#include "platform/process.h"
#include "project/looks.h"
#include "project/projects.h"
#include "project/tracks.h"
#include "render/renderer.h"
#include "support/tempapp.h"

#include "medida.h"

using namespace studio;
using namespace bench;

namespace {

constexpr double kClipLen = 6;   // seconds of each clip on the timeline
constexpr double kFade = 0.5;    // every cross-fade
constexpr double kSource = 6.8;  // each source file, with room for the fades
constexpr int kSources = 10;     // different files; longer projects use them again
// Processor seconds of drawing one source through the look's chain
// (without it when look is empty) as a clip's chain has it, the frames
// thrown away; the least of three runs. threads: the filters' threads, 0
// for ffmpeg's choice.
double lookCPU(const std::string& ff, const std::string& src, const std::string& look, int threads) {
    std::vector<std::string> args;
    if (threads > 0) args = {"-filter_complex_threads", Sprintf("%d", threads)};
    args.insert(args.end(), {"-threads", "1", "-i", src, "-filter_complex",
                             "[0:v]format=yuv420p" + look + ",format=yuv420p[o]", "-map", "[o]", "-f", "null", "-"});
    double best = 0;
    for (int i = 0; i < 3; i++) {
        double c0 = childCPU();
        if (!ffmpeg(ff, args)) return 0;
        double c = childCPU() - c0;
        if (i == 0 || c < best) best = c;
    }
    return best;
}

std::string ratio(const measure& a, const measure& floor, double measure::*field) {
    if (a.stopped) return "pasó 8 GiB, detenida";
    return Sprintf("%.2f×", a.*field / (floor.*field));
}

// The share of the usable cores a run kept busy.
std::string busy(const measure& m, int cores) {
    return Sprintf("%.0f%%", 100 * m.cpu / std::max(m.wall, 1e-9) / cores);
}


enum class linea { looks, sinLooks, cortes };
const char* nombre(linea l) {
    return l == linea::looks ? "looks" : l == linea::sinLooks ? "sin looks" : "cortes";
}

}  // namespace

int main() {
    testing::TempApp app("cli");
    const std::string ff = app->ff().ffmpeg;
    if (ff.empty()) {
        std::fprintf(stderr, "ffmpeg no está en el camino de búsqueda\n");
        return 1;
    }
    const std::string media = app->WS.Folder("importados");
    const std::string audios = app->WS.Folder("audios");
    for (const auto& d : {media, audios}) {
        if (auto r = mkdirAll(d); !r) {
            std::fprintf(stderr, "%s\n", r.error().text().c_str());
            return 1;
        }
    }

    // Ten different 1080p30 sources with sound, and a piece of music.
    std::vector<std::string> files;
    const char* sources[] = {"testsrc2", "smptehdbars", "rgbtestsrc", "testsrc", "pal100bars"};
    for (int i = 0; i < kSources; i++) {
        std::string out = media + Sprintf("/toma%02d.mp4", i + 1);
        if (!ffmpeg(ff, {"-f",        "lavfi",
                         "-i",        Sprintf("%s=s=1920x1080:r=30:d=%s", sources[i % 5], f3(kSource)),
                         "-f",        "lavfi",
                         "-i",        Sprintf("sine=f=%d:d=%s", 300 + 40 * i, f3(kSource)),
                         "-vf",       Sprintf("hue=h=%d", 36 * i),
                         "-c:v",      "libx264",
                         "-preset",   "veryfast",
                         "-crf",      "20",
                         "-pix_fmt",  "yuv420p",
                         "-c:a",      "aac",
                         "-shortest", out}))
            return 1;
        files.push_back(out);
    }
    std::string musica = audios + "/musica.wav";
    if (!ffmpeg(ff, {"-f", "lavfi", "-i", "sine=f=220:d=250", musica})) return 1;

    Renderer renderer(*app, *app->Projects, *app->Library);
    ExportOpts opts;  // MP4, quality alta: libx264 veryfast CRF 20, AAC 192k
    if (auto r = opts.Norm(); !r) {
        std::fprintf(stderr, "%s\n", r.error().text().c_str());
        return 1;
    }
    std::string work = app->WS.Hidden("tmp") + "/base";
    if (auto r = mkdirAll(work); !r) {
        std::fprintf(stderr, "%s\n", r.error().text().c_str());
        return 1;
    }

    const int cores = usableCores();
    const stretchShare share = shareFor(cores, memAvailable(), 1920, 1080, 0);
    std::printf(
        "export 1080p30 contra la base (concat + libx264 veryfast crf 20 + AAC 192k); metas con looks: tiempo ≤ "
        "0.8, CPU ≤ 1.5; sin looks: tiempo ≤ 0.6, CPU ≤ 1.15; memoria ≤ 2.5 GiB\n"
        "%d núcleos usables, carga %s, %.1f GiB libres: %d tramos a la vez, %d hilos cada uno (%d de filtros)\n",
        cores, loadNow().c_str(), double(memAvailable()) / kGiB, share.lanes, share.threads, share.filterThreads);
    const Look look{.contrast = 0.05, .saturation = 0.2};
    // The look alone: what it adds to a clip's drawing, per minute of
    // picture, with the filters threaded as ffmpeg chooses (the one-run
    // export), in the three threads the stretches had and in those they
    // have now, and in one thread: what the look's own filters cost at
    // the least.
    {
        std::string chain = lookChain(look);
        double perMinute = 60 / kSource;
        double plain = lookCPU(ff, files[3], "", 0), looked = lookCPU(ff, files[3], chain, 0);
        double plain3 = lookCPU(ff, files[3], "", 3), looked3 = lookCPU(ff, files[3], chain, 3);
        double plain1 = lookCPU(ff, files[3], "", 1), looked1 = lookCPU(ff, files[3], chain, 1);
        std::printf(
            "look: +%.1f s de CPU por minuto de 1080p30 con los hilos de ffmpeg, +%.1f s con tres hilos, +%.1f s con "
            "uno",
            (looked - plain) * perMinute, (looked3 - plain3) * perMinute, (looked1 - plain1) * perMinute);
        if (share.filterThreads > 0 && share.filterThreads != 3) {
            double plainN = lookCPU(ff, files[3], "", share.filterThreads);
            double lookedN = lookCPU(ff, files[3], chain, share.filterThreads);
            std::printf(", +%.1f s con los %d de los tramos", (lookedN - plainN) * perMinute, share.filterThreads);
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    std::vector<linea> lineas{linea::looks, linea::sinLooks, linea::cortes};
    if (const char* only = std::getenv("BENCH_LINEAS")) {
        lineas.clear();
        for (const auto& w : split(only, ",")) {
            if (w == "looks") lineas.push_back(linea::looks);
            if (w == "sinlooks") lineas.push_back(linea::sinLooks);
            if (w == "cortes") lineas.push_back(linea::cortes);
        }
    }

    std::vector<int> counts{10, 20, 40};
    if (const char* only = std::getenv("BENCH_CLIPS")) counts = {std::atoi(only)};
    for (int n : counts) {
        for (linea kind : lineas) {
            // The project: n clips (with cross-fades and looks as the timeline
            // has them), a text, music that ducks under the clips' sound.
            Project p;
            p.id = newID("p");
            p.name = Sprintf("Banco %d %s", n, nombre(kind));
            p.width = 1920;
            p.height = 1080;
            p.fps = 30;
            p.createdAt = Time::now().utc();
            double lead = kFade / 2 + 0.05;
            std::string list;
            for (int i = 0; i < n; i++) {
                Clip c;
                c.id = Sprintf("c%d", i + 1);
                c.src = *app->WS.Rel(files[size_t(i % kSources)]);
                c.in = lead;
                c.out = lead + kClipLen;
                c.volume = 1;
                if (i + 1 < n && kind != linea::cortes) c.trans = Transition{"fade", kFade};
                if (kind == linea::looks) c.look = look;
                p.clips.push_back(c);
                list +=
                    Sprintf("file '%s'\ninpoint %s\noutpoint %s\n", files[size_t(i % kSources)], f3(c.in), f3(c.out));
            }
            TextItem t;
            t.id = "t1";
            t.text = "Un banco de prueba";
            t.start = 1;
            t.end = 5;
            t.position = "bottom";
            t.size = 64;
            t.color = "#ffffff";
            p.texts.push_back(t);
            p.normalize();
            Track musT = newTrack(p, "audio", "Música");
            for (const auto& tr : p.tracks) {
                if (tr.role == "clips") musT.duck = tr.id;
            }
            musT.duckDB = 12;
            insertTrack(p, musT);
            AudioItem a;
            a.id = "a1";
            a.src = *app->WS.Rel(musica);
            a.out = kClipLen * n;
            a.volume = 0.5;
            a.fadeIn = 1;
            a.fadeOut = 2;
            a.track = musT.id;
            p.audio = {a};
            {
                auto held = app->Projects->LockProject(p.id);
                if (!held || !app->Projects->save(*held, p, "tú")) {
                    std::fprintf(stderr, "no pude guardar el proyecto\n");
                    return 1;
                }
            }
            std::string listFile = work + Sprintf("/lista%d.txt", n);
            if (auto r = writeFile(listFile, list); !r) {
                std::fprintf(stderr, "%s\n", r.error().text().c_str());
                return 1;
            }

            std::string load = loadNow();
            double freeGiB = double(memAvailable()) / kGiB;
            measure floor = measured([&] {
                return ffmpeg(ff, {"-f",        "concat",     "-safe",
                                   "0",         "-i",         listFile,
                                   "-c:v",      "libx264",    "-preset",
                                   "veryfast",  "-crf",       "20",
                                   "-pix_fmt",  "yuv420p",    "-c:a",
                                   "aac",       "-b:a",       "192k",
                                   "-movflags", "+faststart", work + Sprintf("/base%d.mp4", n)});
            });
            measure ours = measured([&] {
                auto out = renderer.Render(Context::background(), p.id, "", "Claude", opts);
                if (!out) std::fprintf(stderr, "la exportación falló: %s\n", out.error().text().c_str());
                return bool(out);
            });
            if (!floor.ok || (!ours.ok && !ours.stopped)) return 1;
            std::printf(
                "%2d clips, %-9s (carga %s, %.1f GiB libres): tiempo %s (%.1f s / %.1f s), CPU %s (%.1f s / %.1f s), "
                "núcleos ocupados %s / %s, memoria %s (%.2f GiB / %.2f GiB)\n",
                n, nombre(kind), load.c_str(), freeGiB, ratio(ours, floor, &measure::wall).c_str(), ours.wall,
                floor.wall, ratio(ours, floor, &measure::cpu).c_str(), ours.cpu, floor.cpu, busy(ours, cores).c_str(),
                busy(floor, cores).c_str(), ratio(ours, floor, &measure::peak).c_str(), ours.peak / kGiB,
                floor.peak / kGiB);
            std::fflush(stdout);
        }
    }
    return 0;
}
