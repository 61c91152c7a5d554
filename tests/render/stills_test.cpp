// Stills and base frames: the transition pair around a moment, a still that
// matches the exported frame (also inside a cross-fade), layer warnings, and
// the base frames' sizes and runs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/filepath.h"
#include "base/num.h"
#include "project/layers.h"
#include "render/fixture.h"
#include "render/renderer.h"
#include "render/workfolder.h"

namespace studio {
namespace {

using testing::RenderFixture;

Clip plain(const std::string& src, double in, double out) {
    Clip c;
    c.src = src;
    c.in = in;
    c.out = out;
    c.volume = 1;
    return c;
}

// Three 10 s video clips; a transition of length T after the first one.
Project trio(double T) {
    Project p;
    p.fps = 30;
    p.clips = {plain("a.mp4", 0, 10), plain("b.mp4", 0, 10), plain("c.mp4", 0, 10)};
    if (T > 0) p.clips[0].trans = Transition{"fade", T};
    return p;
}

TEST(ParDeTransicion, ChoosesThePairAroundTheMoment) {
    Project p = trio(1);
    p.clips[1].trans = Transition{"fade", 1};
    struct Case {
        int i;
        double x, c;
        bool found;
        std::string first;  // src of the pair's first clip
        double cutTime;     // where the cut lies on the project
    };
    const Case cases[] = {
        {0, 9.8, 0, true, "a.mp4", 10},    // 0.2 s before a 1 s transition
        {0, 9.4, 0, false, "", 0},         // 0.6 s before: outside
        {1, 10.4, 10, true, "a.mp4", 10},  // 0.4 s into a clip that began with one
        {1, 10.5, 10, false, "", 0},       // 0.5 s in: outside
        {1, 19.8, 10, true, "b.mp4", 20},  // the clip's own transition after it
        {0, 0.1, 0, false, "", 0},         // the first clip has nothing before it
        {2, 29.9, 20, false, "", 0},       // the last clip has nothing after it
    };
    for (const auto& c : cases) {
        auto r = parDeTransicion(p, c.i, c.x, c.c);
        EXPECT_EQ(r.found, c.found) << c.i << " at " << c.x;
        if (!c.found) {
            EXPECT_TRUE(r.clips.empty());
            EXPECT_EQ(r.u, 0);
            continue;
        }
        ASSERT_EQ(r.clips.size(), 2u);
        EXPECT_EQ(r.clips[0].src, c.first);
        ASSERT_TRUE(r.clips[0].trans);
        EXPECT_EQ(r.clips[0].trans->duration, 1);
        EXPECT_FALSE(r.clips[1].trans);
        EXPECT_NEAR(r.u, c.x - c.cutTime + r.clips[0].Dur(), 1e-9);
    }
    // The project itself is untouched.
    EXPECT_EQ(p.clips[0].in, 0);
    EXPECT_EQ(p.clips[0].out, 10);
}

TEST(ParDeTransicion, TrimsEachSideToKeepSeconds) {
    struct Case {
        double T;
        Clip a, b;
        double ain, aout, bin, bout;
    };
    Clip fast = plain("a.mp4", 0, 20);
    fast.speed = 2;  // 10 s on the timeline
    Clip fastRev = fast;
    fastRev.reverse = true;
    Clip rev = plain("b.mp4", 2, 12);
    rev.reverse = true;
    Clip img = plain("foto.png", 0, 10);
    Clip hold = plain("a.mp4", 0, 4);
    hold.hold = true;
    hold.holdAt = 3;
    Clip zoomed = plain("a.mp4", 0, 10);
    zoomed.zoom = Zoom{1, 1.5, 0.5, 0.5, "suave", {}};
    Clip ramp = plain("a.mp4", 0, 10);
    ramp.rampa = Rampa{1, 2, false, false};
    Clip layout = plain("a.mp4", 0, 10);
    layout.escena = Escena{"dividir", 0, 5, "izquierda", "", "", {}, {}};
    Clip shortClip = plain("b.mp4", 1, 1.8);
    const Case cases[] = {
        {0.5, plain("a.mp4", 0, 10), plain("b.mp4", 0, 10), 9, 10, 0, 1},  // keep is at least 1 s
        {2, plain("a.mp4", 0, 10), plain("b.mp4", 3, 13), 8, 10, 3, 5},    // keep 2 s
        {1, fast, plain("b.mp4", 0, 10), 18, 20, 0, 1},                    // the last 2 s of source
        {1, fastRev, plain("b.mp4", 0, 10), 0, 2, 0, 1},                   // reversed: the source start
        {1, plain("a.mp4", 0, 10), rev, 9, 10, 11, 12},                    // reversed after the cut
        {1, img, hold, 0, 1, 0, 1},                                        // images and holds: 0..keep
        {1, zoomed, ramp, 0, 10, 0, 10},                                   // whole
        {1, layout, shortClip, 0, 10, 1, 1.8},                             // whole
    };
    for (const auto& c : cases) {
        Project p;
        p.fps = 30;
        p.clips = {c.a, c.b};
        p.clips[0].trans = Transition{"fade", c.T};
        double x = c.a.Dur() - 0.1;
        auto r = parDeTransicion(p, 0, x, 0);
        ASSERT_TRUE(r.found) << c.T;
        EXPECT_NEAR(r.clips[0].in, c.ain, 1e-9) << c.a.src << " T " << c.T;
        EXPECT_NEAR(r.clips[0].out, c.aout, 1e-9) << c.a.src << " T " << c.T;
        EXPECT_NEAR(r.clips[1].in, c.bin, 1e-9) << c.b.src << " T " << c.T;
        EXPECT_NEAR(r.clips[1].out, c.bout, 1e-9) << c.b.src << " T " << c.T;
    }
    // With the first clip trimmed to 1 s, 0.2 s before the cut is 0.8 on the pair.
    auto r = parDeTransicion(trio(1), 0, 9.8, 0);
    EXPECT_NEAR(r.u, 0.8, 1e-9);
}

// ffmpeg's psnr filter over two pictures of one size: the luma's in dB (the
// export's ProRes carries its colour at another subsampling than the still's
// picture, which only blurs the colour edges).
double psnr(const std::string& a, const std::string& b) {
    ProcessSpec spec;
    spec.path = testFFmpeg();
    spec.args = {"-hide_banner", "-i",   a,  "-i", b, "-lavfi", "[0:v]format=gray[a];[1:v]format=gray[b];[a][b]psnr",
                 "-f",           "null", "-"};
    auto r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.err;
    auto at = r.err.find(" y:");
    if (at == std::string::npos) {
        ADD_FAILURE() << r.err;
        return 0;
    }
    std::string v = r.err.substr(at + 3, r.err.find(' ', at + 3) - at - 3);
    return v == "inf" ? 99 : std::stod(v);
}

// Frame number n of a video, as a PNG.
std::string frameOf(const std::string& video, int n, const std::string& out) {
    EXPECT_TRUE(runTestFFmpeg({"-i", video, "-vf", Sprintf("select=eq(n\\,%d)", n), "-frames:v", "1", out}));
    return out;
}

struct StillTest : ::testing::Test, RenderFixture {
    Renderer renderer{*app, *app->Projects, *app->Library};
};

// The picture of a still matches the export's frame at the same moment;
// a frame a quarter second away scores far lower, so the bar means something.
constexpr double kSameFrameDB = 35;

TEST_F(StillTest, MatchesTheExportInsideAndOutsideATransition) {
    std::string v = makeTestVideo(media(), 4, 320, 180, {.fps = 25, .audio = true});
    Project p = project("Fundido", 320, 180, 25);
    // Cut points and transition halves on the 25 fps grid of the source, so
    // that both renders take the very same source frames.
    p.clips = {clip(v, 0, 2), clip(v, 1.52, 3.52), clip(v, 0.2, 2.2)};
    p.clips[0].trans = Transition{"fade", 1.2};
    p.clips[1].trans = Transition{"wipeleft", 0.8};
    TextItem t;
    t.id = "t1";
    t.text = "Sobre todo";
    t.start = 0;
    t.end = 6;
    t.position = "top";
    t.size = 160;  // sizes are for 1080 lines: 26 pixels here
    t.color = "#ffff00";
    p.texts.push_back(t);
    save(p);
    p = load(p.id);

    ExportOpts o;
    o.Format = "prores";
    auto out = renderer.Render(Context::background(), p.id, "", "Claude", o);
    ASSERT_TRUE(out) << out.error().text();
    std::string video = app->WS.Root + "/" + *out;
    std::string dir = scratch("cuadros");

    struct Case {
        double t;
        const char* what;
    };
    const Case cases[] = {{1.8, "in the cross-fade"}, {4.2, "in the wipe"}, {0.6, "outside"}, {3.0, "outside"}};
    for (const auto& c : cases) {
        int n = int(std::lround(c.t * 25));
        std::string still = dir + Sprintf("/still-%d.png", n);
        auto [warnings, r] = renderer.Still(Context::background(), p, still, 0, c.t);
        ASSERT_TRUE(r) << c.what << ": " << r.error().text();
        EXPECT_TRUE(warnings.empty());
        std::string same = frameOf(video, n, dir + Sprintf("/export-%d.png", n));
        std::string other = frameOf(video, n - 6, dir + Sprintf("/otro-%d.png", n));
        double match = psnr(still, same), off = psnr(still, other);
        RecordProperty(Sprintf("psnr_%d", n), Sprintf("%.2f / %.2f", match, off));
        EXPECT_GT(match, kSameFrameDB) << c.what << " at " << c.t;
        EXPECT_LT(off, match - 5) << c.what << " at " << c.t;
    }

    // Past the end: the last frame; a width scales the picture.
    std::string last = dir + "/fin.jpg";
    auto [w2, r2] = renderer.Still(Context::background(), p, last, 160, 99);
    ASSERT_TRUE(r2) << r2.error().text();
    EXPECT_EQ(testing::probeValue(last, "stream=width"), "160");
    EXPECT_EQ(testing::probeValue(last, "stream=height"), "90");
    EXPECT_TRUE(std::filesystem::is_empty(app->WS.Hidden("tmp")));
}

TEST_F(StillTest, LayersThatCannotShowGiveWarnings) {
    std::string v = makeTestVideo(media(), 2, 160, 90, {.fps = 25});
    Project p = project("Capas", 160, 90, 25);
    p.clips = {clip(v, 0, 2)};
    Layer shown;
    shown.id = "l1";
    shown.name = "Título";
    shown.dir = app->WS.Rel(*NewLayerFolder(*app->Projects, "Título", 2)).value_or("");
    shown.start = 0;
    shown.end = 2;
    Layer hidden = shown;
    hidden.id = "l2";
    hidden.name = "Oculta";
    Layer later = shown;
    later.id = "l3";
    later.start = 1.5;
    p.layers = {shown, hidden, later};
    save(p);
    p = load(p.id);
    Track extra;
    extra.id = "N9";
    extra.kind = "anim";
    extra.name = "Escondida";
    extra.hidden = true;
    p.tracks.push_back(extra);
    p.layers[1].track = "N9";

    std::string out = scratch("capa.png");
    auto [warnings, r] = renderer.Still(Context::background(), p, out, 0, 1);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(warnings,
              std::vector<std::string>{"la animación «Título» (l1) no aparece: sus fotogramas aún no están listos"});
    EXPECT_TRUE(fileExists(out));

    // A layer the hook cannot show says why; one it can is drawn (here the
    // hook hands back a layer on the hidden track, so the graph skips it).
    renderer.hooks.stillLayer = [](const Project&, const Layer& l, double) -> std::variant<Layer, std::string> {
        if (l.id == "l1") return std::string("«Título» (l1) va detrás de la persona y no aparece");
        Layer k = l;
        k.track = "N9";
        return k;
    };
    auto [w2, r2] = renderer.Still(Context::background(), p, out, 0, 1.6);
    ASSERT_TRUE(r2) << r2.error().text();
    EXPECT_EQ(w2, std::vector<std::string>{"«Título» (l1) va detrás de la persona y no aparece"});
}

TEST_F(StillTest, Refusals) {
    Project p = project("Nada", 160, 90, 25);
    auto [w, r] = renderer.Still(Context::background(), p, scratch("x.png"), 0, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "el proyecto no tiene clips");
    p.clips = {clip(media() + "/falta.mp4", 0, 1)};
    app->setFF({"", app->ff().ffprobe});
    auto [w2, r2] = renderer.Still(Context::background(), p, scratch("x.png"), 0, 0);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().text(), "no se encontró ffmpeg: debería venir en la carpeta ffmpeg junto a Tolvane");
    auto r3 = renderer.cuadroBase(Context::background(), p, 0, 0);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().text(), "no se encontró ffmpeg: debería venir en la carpeta ffmpeg junto a Tolvane");
}

TEST_F(StillTest, BaseFrames) {
    std::string v = makeTestVideo(media(), 3, 180, 320, {.fps = 25});
    Project p = project("Vertical", 1080, 1920, 25);
    p.clips = {clip(v, 0, 3)};
    TextItem t;
    t.id = "t1";
    t.text = "sin texto";
    t.end = 3;
    p.texts.push_back(t);
    struct Case {
        int width;
        std::string w, h;
    };
    const Case cases[] = {
        {960, "540", "960"}, {0, "540", "960"}, {2000, "540", "960"}, {-4, "540", "960"}, {301, "170", "301"}};
    for (const auto& c : cases) {
        auto frame = renderer.cuadroBase(Context::background(), p, c.width, 1.0);
        ASSERT_TRUE(frame) << frame.error().text();
        EXPECT_EQ(pathBase(*frame), "src_00000.jpg");
        EXPECT_EQ(testing::probeValue(*frame, "stream=width"), c.w) << c.width;
        EXPECT_EQ(testing::probeValue(*frame, "stream=height"), c.h) << c.width;
        EXPECT_TRUE(hasPrefix(pathBase(pathDir(*frame)), "base-"));
        removeTree(pathDir(*frame));
    }
    // A landscape project: the wanted width is the long side.
    Project wide = p;
    wide.width = 1920;
    wide.height = 1080;
    auto frame = renderer.cuadroBase(Context::background(), wide, 640, 99);
    ASSERT_TRUE(frame) << frame.error().text();
    EXPECT_EQ(testing::probeValue(*frame, "stream=height"), "360");
    removeTree(pathDir(*frame));

    // A run: every second frame from 0.4 s, five of them.
    std::string dir = scratch("persona");
    ASSERT_TRUE(mkdirAll(dir));
    auto r = renderer.cuadrosBase(Context::background(), p, 5, 2, 90, 160, 0.4, 1.6, dir);
    ASSERT_TRUE(r) << r.error().text();
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"src_00000.jpg", "src_00001.jpg", "src_00002.jpg", "src_00003.jpg",
                                               "src_00004.jpg"}));
    EXPECT_EQ(testing::probeValue(dir + "/src_00004.jpg", "stream=width"), "90");
    EXPECT_TRUE(std::filesystem::is_empty(app->WS.Hidden("tmp")));
}

}  // namespace
}  // namespace studio
