// The export of animated layers against the same export without them and a
// bare decode of their sequences: 60 s of 1080p30 (clips of 6 s joined by
// cuts) with a 10 s layer in front and a 10 s layer behind the person, their
// frames and masks drawn by ffmpeg into the caches as the window and the
// analysis leave them. Goal: the export with layers takes at most
// 1.2 × (plain export + decode), in wall and in processor time. Then the
// peak memory of the export with one 60 s layer against one of 10 s: within
// 10 % (an export in stretches reads only the frames of its stretch).
//
// BENCH_SEGUNDOS (default 60) sets the project's length; the short layers
// last a sixth of it.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "platform/maquina.h"
#include "project/layers.h"
#include "project/projects.h"
#include "render/renderer.h"
#include "support/tempapp.h"

#include "medida.h"

using namespace studio;
using namespace bench;

namespace {

constexpr int W = 1920, H = 1080, kFPS = 30;

// A layer from start to end whose frames (a moving test picture on a
// transparent frame) the cache holds complete.
bool drawn(App& app, const std::string& ff, const Project& p, Layer& l, const std::string& id, double start,
           double end, const std::string& plano) {
    auto dir = NewLayerFolder(*app.Projects, "banco " + id, end - start);
    if (!dir) return false;
    l.id = id;
    l.name = "Banco " + id;
    l.dir = app.WS.Rel(*dir).value_or("");
    l.start = start;
    l.end = end;
    l.plano = plano;
    l.track = "AN1";
    LayerStatus st = FrameStatus(*app.Projects, p, l);
    std::string cache = layerCache(*app.Projects, st.key);
    if (!mkdirAll(cache, 0755)) return false;
    std::string src = Sprintf("testsrc2=s=480x270:r=%d,format=rgba,pad=%d:%d:200:120:color=black@0", kFPS, W, H);
    if (!ffmpeg(ff, {"-f", "lavfi", "-i", src, "-frames:v", Sprintf("%d", st.frames), "-start_number", "0",
                     cache + "/f_%05d.png"}))
        return false;
    return bool(FinishLayer(*app.Projects, st.key, st.frames));
}

bool save(App& app, Project& p) {
    auto held = app.Projects->LockProject(p.id);
    return held && app.Projects->save(*held, p, "tú");
}

bool exportOf(App& app, Renderer& r, const std::string& id) {
    auto out = r.Render(Context::background(), id, "", "banco", ExportOpts{});
    if (!out) std::fprintf(stderr, "exportar: %s\n", out.error().text().c_str());
    return bool(out);
}

}  // namespace

int main() {
    testing::TempApp app("cli");
    const std::string ff = app->ff().ffmpeg;
    if (ff.empty()) {
        std::fprintf(stderr, "ffmpeg no está en el camino de búsqueda\n");
        return 1;
    }
    const char* env = std::getenv("BENCH_SEGUNDOS");
    double secs = env && std::atof(env) >= 12 ? std::atof(env) : 60;
    double corto = secs / 6;
    std::string media = app->WS.Folder("importados");
    std::string fuente = media + "/fuente.mp4";
    if (!ffmpeg(ff, {"-f", "lavfi", "-i", Sprintf("testsrc2=s=%dx%d:r=%d", W, H, kFPS), "-f", "lavfi", "-i",
                     "sine=frequency=440", "-t", f3(secs), "-c:v", "libx264", "-preset", "veryfast", "-crf", "20",
                     "-pix_fmt", "yuv420p", "-c:a", "aac", fuente}))
        return 1;

    Project p;
    p.id = newID("p");
    p.name = "Banco de capas";
    p.width = W;
    p.height = H;
    p.fps = kFPS;
    p.createdAt = Time::now().utc();
    for (int i = 0; i * 6 < int(secs); i++) {
        Clip c;
        c.id = Sprintf("c%d", i + 1);
        c.src = *app->WS.Rel(fuente);
        c.in = i * 6;
        c.out = std::min(secs, i * 6 + 6.0);
        c.volume = 1;
        p.clips.push_back(c);
    }
    p.normalize();
    Track anim;
    anim.id = "AN1";
    anim.kind = "anim";
    anim.name = "Animaciones";
    p.tracks.push_back(anim);
    if (!save(*app, p)) return 1;
    p = *app->Projects->Load(p.id);

    // The masks of the layer behind: a white box where the person stands.
    std::string masks = app.sandbox.sub("mascaras");
    (void)mkdirAll(masks, 0755);
    if (!ffmpeg(ff, {"-f", "lavfi", "-i", Sprintf("color=c=black:s=%dx%d:r=%d", W, H, kFPS), "-vf",
                     "format=gray,drawbox=x=760:y=200:w=400:h=880:color=white:t=fill", "-frames:v",
                     Sprintf("%d", int(corto * kFPS) + 1), "-start_number", "0", masks + "/m_%05d.png"}))
        return 1;
    Renderer r(*app, *app->Projects, *app->Library);
    r.hooks.personaStatus = [](const Project&, const Layer&) -> std::optional<PersonaStatus> {
        PersonaStatus ps;
        ps.ready = true;
        ps.key = "0123456789abcdef01234567";
        return ps;
    };
    r.hooks.personaCache = [masks](const std::string&) { return masks; };

    Layer front, behind;
    if (!drawn(*app, ff, p, front, "delante", secs / 4, secs / 4 + corto, "") ||
        !drawn(*app, ff, p, behind, "detras", secs / 2, secs / 2 + corto, "detras"))
        return 1;
    std::string frontCache = layerCache(*app->Projects, FrameStatus(*app->Projects, p, front).key);
    std::string behindCache = layerCache(*app->Projects, FrameStatus(*app->Projects, p, behind).key);

    std::printf("%.0f s de %dx%d a %d fps, capas de %.0f s; carga %s, %.1f GiB libres\n", secs, W, H, kFPS, corto,
                loadNow().c_str(), double(memAvailable()) / kGiB);
    measure plain = measured([&] { return exportOf(*app, r, p.id); });
    measure decode = measured([&] {
        return ffmpeg(ff, {"-framerate", "30", "-i", frontCache + "/f_%05d.png", "-f", "null", "-"}) &&
               ffmpeg(ff, {"-framerate", "30", "-i", behindCache + "/f_%05d.png", "-f", "null", "-"}) &&
               ffmpeg(ff, {"-framerate", "30", "-i", masks + "/m_%05d.png", "-f", "null", "-"});
    });
    Project withLayers = p;
    withLayers.layers = {front, behind};
    if (!save(*app, withLayers)) return 1;
    measure layered = measured([&] { return exportOf(*app, r, p.id); });
    if (!plain.ok || !decode.ok || !layered.ok) return 1;
    std::printf("sin capas %.1f s (%.1f s de procesador), decodificar las secuencias %.1f s (%.1f s), con capas %.1f s "
                "(%.1f s)\n",
                plain.wall, plain.cpu, decode.wall, decode.cpu, layered.wall, layered.cpu);
    std::printf("con capas ÷ (sin capas + decodificar): tiempo %.2f×, procesador %.2f× (meta ≤ 1.20×)\n",
                layered.wall / (plain.wall + decode.wall), layered.cpu / (plain.cpu + decode.cpu));

    // Memory: one front layer as long as the project against a short one.
    Layer largo;
    if (!drawn(*app, ff, p, largo, "larga", 0, secs, "")) return 1;
    Project shortOne = p, longOne = p;
    shortOne.layers = {front};
    longOne.layers = {largo};
    if (!save(*app, shortOne)) return 1;
    measure m10 = measured([&] { return exportOf(*app, r, p.id); });
    if (!save(*app, longOne)) return 1;
    measure m60 = measured([&] { return exportOf(*app, r, p.id); });
    std::printf("memoria pico: capa de %.0f s %.2f GiB, capa de %.0f s %.2f GiB: %.2f× (meta ≤ 1.10×)\n", corto,
                m10.peak / kGiB, secs, m60.peak / kGiB, m60.peak / std::max(m10.peak, 1.0));
    return 0;
}
