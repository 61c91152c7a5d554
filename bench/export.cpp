// The export's own cost: a fixed one-minute 1080p project (ten clips joined
// by cross-fades, a look, a text, music that ducks under a voice) exported by
// the renderer, next to a hand-written minimal ffmpeg command that draws and
// mixes the same things with the same encoder settings. Both run in the same
// process, one after the other, twice each; the best time of each counts.
//
// Prints the two times and their ratio (renderer ÷ hand-written); the goal is
// at most 1.10.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app.h"
#include "base/context.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/process.h"
#include "project/looks.h"
#include "project/projects.h"
#include "project/tracks.h"
#include "render/render.h"
#include "render/workfolder.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

constexpr int kClips = 10;
constexpr double kClipLen = 6;   // seconds of each clip on the timeline
constexpr double kFade = 0.6;    // every cross-fade
constexpr double kSource = 6.8;  // each source file, with room for the fades

bool ffmpeg(const std::string& ff, const std::vector<std::string>& args, std::string* err = nullptr) {
    ProcessSpec spec;
    spec.path = ff;
    spec.args = {"-hide_banner", "-v", "error", "-y"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    auto r = runProcess(Context::background(), spec);
    if (!r.ok()) {
        std::fprintf(stderr, "ffmpeg falló: %s\n%s\n", r.status.error().text().c_str(), tail(r.err, 8).c_str());
        if (err) *err = r.err;
    }
    return r.ok();
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor seconds used so far by this process and its finished children:
// unlike the wall clock, they hardly move when other work shares the machine.
double cpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

}  // namespace

int main() {
    testing::TempApp app("cli");
    const std::string ff = app->FF.ffmpeg;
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

    // Ten different 1080p30 sources with sound, a voice and a piece of music.
    std::vector<std::string> clips;
    const char* sources[] = {"testsrc2", "smptehdbars", "rgbtestsrc", "testsrc", "pal100bars"};
    for (int i = 0; i < kClips; i++) {
        std::string out = media + Sprintf("/toma%02d.mp4", i + 1);
        if (!ffmpeg(ff, {"-f",        "lavfi",
                         "-i",        Sprintf("%s=s=1920x1080:r=30:d=%s", sources[i % 5], f3(kSource)),
                         "-f",        "lavfi",
                         "-i",        Sprintf("sine=f=%d:d=%s", 300 + 40 * i, f3(kSource)),
                         "-vf",       Sprintf("hue=h=%d", 36 * i),
                         "-c:v",      "libx264",
                         "-preset",   "ultrafast",
                         "-pix_fmt",  "yuv420p",
                         "-c:a",      "aac",
                         "-shortest", out}))
            return 1;
        clips.push_back(out);
    }
    std::string voz = audios + "/voz.wav", musica = audios + "/musica.wav";
    if (!ffmpeg(ff, {"-f", "lavfi", "-i", "sine=f=660:d=20", "-af", "tremolo=f=3:d=0.8", voz}) ||
        !ffmpeg(ff, {"-f", "lavfi", "-i", "sine=f=220:d=60", musica}))
        return 1;

    // The project.
    Project p;
    p.id = newID("p");
    p.name = "Banco";
    p.width = 1920;
    p.height = 1080;
    p.fps = 30;
    p.createdAt = Time::now().utc();
    double lead = kFade / 2;
    for (int i = 0; i < kClips; i++) {
        Clip c;
        c.id = Sprintf("c%d", i + 1);
        c.src = *app->WS.Rel(clips[size_t(i)]);
        c.in = lead;
        c.out = lead + kClipLen;
        c.volume = 1;
        if (i + 1 < kClips) c.trans = Transition{"fade", kFade};
        p.clips.push_back(c);
    }
    p.clips[3].look = Look{.preset = "calido", .exposure = 0.05, .saturation = 0.1, .temp = 0.5};
    TextItem t;
    t.id = "t1";
    t.text = "Un minuto de prueba";
    t.start = 2;
    t.end = 50;
    t.position = "bottom";
    t.size = 64;
    t.color = "#ffffff";
    p.texts.push_back(t);
    p.normalize();
    // A voice track and a music track that ducks under it.
    Track vozT = newTrack(p, "audio", "Voz");
    insertTrack(p, vozT);
    Track musT = newTrack(p, "audio", "Música");
    musT.duck = vozT.id;
    musT.duckDB = 12;
    insertTrack(p, musT);
    AudioItem a1;
    a1.id = "a1";
    a1.src = *app->WS.Rel(voz);
    a1.start = 10;
    a1.out = 20;
    a1.volume = 1;
    a1.track = vozT.id;
    AudioItem a2;
    a2.id = "a2";
    a2.src = *app->WS.Rel(musica);
    a2.start = 0;
    a2.out = 60;
    a2.volume = 0.5;
    a2.fadeIn = 1;
    a2.fadeOut = 2;
    a2.track = musT.id;
    p.audio = {a1, a2};
    {
        auto held = app->Projects->lockProject(p.id);
        if (!held || !app->Projects->save(*held, p, "tú")) {
            std::fprintf(stderr, "no pude guardar el proyecto\n");
            return 1;
        }
    }

    ExportOpts opts;  // MP4, quality alta
    if (auto r = opts.Norm(); !r) {
        std::fprintf(stderr, "%s\n", r.error().text().c_str());
        return 1;
    }
    Renderer renderer(*app, *app->Projects, *app->Library);

    // The hand-written command: the sources cut at the same points, the same
    // cross-fades, look, text, mix with ducking and limiter, the same encoder.
    std::string work = app->WS.Hidden("tmp") + "/a-mano";
    auto prepared = [&]() -> Result<void> {
        TRY(mkdirAll(work));
        TRY(writeRenderFont(work));
        return writeFile(work + "/texto.txt", t.text);
    }();
    if (!prepared) {
        std::fprintf(stderr, "no pude preparar la carpeta de la orden a mano: %s\n", prepared.error().text().c_str());
        return 1;
    }
    std::vector<std::string> hand;
    std::vector<std::string> fc;
    double D = 0;
    for (int i = 0; i < kClips; i++) {
        double start = i == 0 ? lead : 0, len = kClipLen + (i == 0 || i + 1 == kClips ? lead : 2 * lead);
        hand.insert(hand.end(), {"-ss", f3(start), "-t", f3(len), "-i", clips[size_t(i)]});
        std::string look = i == 3 ? lookChain(p.clips[3].look) : "";
        fc.push_back(Sprintf("[%d:v]setpts=PTS-STARTPTS%s[v%d];[%d:a]asetpts=PTS-STARTPTS[a%d]", i, look, i, i, i));
        if (i == 0) {
            D = len;
            continue;
        }
        std::string pv = i == 1 ? "v0" : Sprintf("x%d", i - 1), pa = i == 1 ? "a0" : Sprintf("y%d", i - 1);
        fc.push_back(
            Sprintf("[%s][v%d]xfade=transition=fade:duration=%s:offset=%s[x%d];[%s][a%d]acrossfade=d=%s:c1=tri:"
                    "c2=tri[y%d]",
                    pv, i, f3(kFade), f3(D - kFade), i, pa, i, f3(kFade), i));
        D += len - kFade;
    }
    int last = kClips - 1;
    fc.push_back(
        Sprintf("[x%d]drawtext=fontfile=font.ttf:textfile=texto.txt:expansion=none:fontsize=64:"
                "fontcolor=0xffffff:x=(w-text_w)/2:y=h-text_h-80:enable='between(t,2,50)'[vt]",
                last));
    hand.insert(hand.end(), {"-i", voz, "-i", musica});
    fc.push_back(
        Sprintf("[%d:a]atrim=0:10,adelay=10000|10000[voz];[%d:a]atrim=0:60,volume=0.5,afade=t=in:d=1,"
                "afade=t=out:st=58:d=2[mus];[voz]asplit=2[vm][vk];[mus][vk]sidechaincompress=threshold=0.015:"
                "ratio=3:attack=15:release=400:knee=4:makeup=1[musd];[y%d][vm][musd]amix=inputs=3:"
                "duration=first:normalize=0,alimiter=limit=0.95[amix]",
                kClips, kClips + 1, last));
    auto codec = codecArgs(opts, 0);
    hand.insert(hand.end(), {"-filter_complex", join(fc, ";"), "-map", "[vt]", "-map", "[amix]", "-r", "30"});
    hand.insert(hand.end(), codec->begin(), codec->end());
    hand.insert(hand.end(), {"-t", "60.000", work + "/a-mano.mp4"});

    if (std::getenv("BENCH_GRAFO")) {
        // Shows the renderer's graph next to the hand-written one, and stops.
        GraphEnv env;
        env.ws = app->WS;
        FF tools = app->FF;
        env.info = [tools](const Context& ctx, const std::string& path) { return tools.Probe(ctx, path); };
        auto g = buildGraph(Context::background(), env, app->Projects->Load(p.id).value(), work);
        if (!g) return 1;
        std::printf("%s\n\n%s\n", join(g->fc, ";\n").c_str(), join(fc, ";\n").c_str());
        return 0;
    }

    double best = 1e9, bestHand = 1e9, cpu = 1e9, cpuHand = 1e9;
    for (int round = 0; round < 3; round++) {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpuSeconds();
        auto out = renderer.Render(Context::background(), p.id, "", "Claude", opts);
        double took = seconds(t0), tookCPU = cpuSeconds() - c0;
        if (!out) {
            std::fprintf(stderr, "la exportación falló: %s\n", out.error().text().c_str());
            return 1;
        }
        best = std::min(best, took);
        cpu = std::min(cpu, tookCPU);

        t0 = std::chrono::steady_clock::now();
        c0 = cpuSeconds();
        auto r = app->FF.RunProgressEspera(Context::background(), work, {}, 60, hand, 0);
        double tookHand = seconds(t0), tookHandCPU = cpuSeconds() - c0;
        if (!r) {
            std::fprintf(stderr, "el comando a mano falló: %s\n", r.error().text().c_str());
            return 1;
        }
        bestHand = std::min(bestHand, tookHand);
        cpuHand = std::min(cpuHand, tookHandCPU);
        std::printf("vuelta %d: Tolvane %.2f s (%.2f s de CPU), a mano %.2f s (%.2f s de CPU)\n", round + 1, took,
                    tookCPU, tookHand, tookHandCPU);
    }
    std::printf("export 1080p de 60 s: Tolvane %.2f s, a mano %.2f s, razón %.3f (meta ≤ 1.10)\n", best, bestHand,
                best / bestHand);
    std::printf("en CPU: Tolvane %.2f s, a mano %.2f s, razón %.3f\n", cpu, cpuHand, cpu / cpuHand);

    // An audio-only export leaves the picture out of its graph; the same
    // file made with the whole graph and the picture sunk, for comparison.
    ExportOpts wav;
    wav.Format = "wav";
    if (auto r = wav.Norm(); !r) {
        std::fprintf(stderr, "%s\n", r.error().text().c_str());
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    auto sound = renderer.Render(Context::background(), p.id, "", "Claude", wav);
    double soundTook = seconds(t0);
    if (!sound) {
        std::fprintf(stderr, "la exportación de sonido falló: %s\n", sound.error().text().c_str());
        return 1;
    }
    auto g = renderer.buildGraph(Context::background(), app->Projects->Load(p.id).value(), work);
    if (!g) return 1;
    auto wavCodec = codecArgs(wav, 0);
    exportArgs whole = buildExportArgs(*g, wav, 0, 30, *wavCodec, "", false);
    whole.main.push_back(work + "/entero.wav");
    t0 = std::chrono::steady_clock::now();
    if (!app->FF.RunProgressEspera(Context::background(), work, {}, 60, whole.main, 0)) return 1;
    double wholeTook = seconds(t0);
    std::printf("solo sonido (WAV): sin la imagen %.2f s, con la imagen al sumidero %.2f s\n", soundTook, wholeTook);
    removeTree(work);
    return 0;
}
