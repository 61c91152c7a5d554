// Audio-only exports leave the picture's chains and inputs out of the graph,
// and the file comes out byte for byte as with the whole graph.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "render/fixture.h"
#include "render/renderer.h"
#include "render/workfolder.h"

namespace studio {
namespace {

TEST(AudioOnlyGraph, DropsThePictureAndRenumbersInputs) {
    std::vector<std::string> in{"-ss", "0.000", "-t",    "2.000", "-i",    "a.mp4", "-loop",
                                "1",   "-t",    "2.000", "-i",    "b.png", "-i",    "c.wav"};
    std::vector<std::string> fc{
        "[0:v]scale=320:180,fps=25[v0]",
        "[0:a]aresample=48000,atrim=0:1.330[a0]",
        "[1:v]scale=320:180[v1]",
        "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:2.000[a1]",
        "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vc][ac]",
        "[vc]drawtext=text='a\\,b [x];c':fontfile=font.ttf,overlay=enable='between(t\\,1\\,2)'[vt]",
        "[2:a]volume=0.500[s0];[s0]asplit=2[k1][k2]",
        "[ac][k1][k2]amix=inputs=3:duration=first:normalize=0,alimiter=limit=0.95[amix]",
    };
    auto g = audioOnlyGraph(in, fc, "amix");
    ASSERT_TRUE(g);
    EXPECT_EQ(join(g->in, " "), "-ss 0.000 -t 2.000 -i a.mp4 -i c.wav");
    EXPECT_EQ(join(g->fc, ";"),
              "[0:a]aresample=48000,atrim=0:1.330[a0];"
              "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:2.000[a1];"
              "[a0][a1]concat=n=2:v=0:a=1[ac];"
              "[1:a]volume=0.500[s0];[s0]asplit=2[k1][k2];"
              "[ac][k1][k2]amix=inputs=3:duration=first:normalize=0,alimiter=limit=0.95[amix]");

    // A kept chain whose other output only the picture reads cannot be cut
    // apart: the whole graph stays.
    EXPECT_FALSE(audioOnlyGraph({"-i", "a.mp4"}, {"[0:a]asplit=2[x][y]", "[x]showwaves[v]", "[y]anull[amix]"}, "amix"));
    // Nor can a chain with an output that goes to the file by itself.
    EXPECT_FALSE(audioOnlyGraph({"-i", "a.mp4"}, {"[0:a]anull[amix]", "[0:v]scale=2:2"}, "amix"));
    // Nor a graph text that does not close.
    EXPECT_FALSE(audioOnlyGraph({"-i", "a.mp4"}, {"[0:a]anull[amix", "x"}, "amix"));
    EXPECT_FALSE(audioOnlyGraph({"-i"}, {"[0:a]anull[amix]"}, "amix"));
}

struct AudioOnlyExport : ::testing::Test, testing::RenderFixture {};

TEST_F(AudioOnlyExport, SameFileWithoutThePicture) {
    std::string v = makeTestVideo(media(), 3, 640, 360, {.fps = 25, .audio = true});
    std::string img = makeTestPNG(media(), 640, 360);
    std::string tone = makeTestTone(media(), 4, 660, "voz.wav");
    Project p = project("Sonido", 640, 360, 25);
    // Lengths off the frame grid, cuts and a cross-fade, an image, a sound.
    p.clips = {clip(v, 0, 1.33), clip(v, 0.7, 2.27), clip(img, 0, 1.1), clip(v, 1.1, 2.9)};
    p.clips[1].trans = Transition{"fade", 0.6};
    p.clips[3].volume = 0.5;
    AudioItem a;
    a.id = "a1";
    a.src = app->WS.Rel(tone).value_or("");
    a.start = 0.4;
    a.out = 3;
    a.volume = 0.8;
    p.audio.push_back(a);
    save(p);
    p = load(p.id);

    std::string dir = app->WS.Hidden("tmp") + "/prueba";
    ASSERT_TRUE(mkdirAll(dir));
    workFolderGuard guard(dir);
    GraphEnv env;
    env.ws = app->WS;
    FF ff = app->FF;
    env.info = [ff](const Context& ctx, const std::string& path) { return ff.Probe(ctx, path); };
    auto g = buildGraph(Context::background(), env, p, dir);
    ASSERT_TRUE(g) << g.error().text();

    for (std::string format : {"wav", "mp3"}) {
        ExportOpts o;
        o.Format = format;
        ASSERT_TRUE(o.Norm());
        auto codec = codecArgs(o, 0);
        ASSERT_TRUE(codec);
        exportArgs pruned = buildExportArgs(*g, o, 0, 25, *codec, "", true);
        exportArgs whole = buildExportArgs(*g, o, 0, 25, *codec, "", false);
        std::string fast = join(pruned.main, " ");
        EXPECT_FALSE(contains(fast, ":v]")) << fast;
        EXPECT_FALSE(contains(fast, "nullsink")) << fast;
        EXPECT_FALSE(contains(fast, ".png")) << fast;
        EXPECT_TRUE(contains(join(whole.main, " "), "nullsink"));

        std::string a1 = dir + "/rapido." + format, a2 = dir + "/entero." + format;
        pruned.main.push_back(a1);
        whole.main.push_back(a2);
        auto r1 = app->FF.RunProgressEspera(Context::background(), dir, {}, g->total, pruned.main, 0);
        ASSERT_TRUE(r1) << r1.error().text();
        auto r2 = app->FF.RunProgressEspera(Context::background(), dir, {}, g->total, whole.main, 0);
        ASSERT_TRUE(r2) << r2.error().text();
        auto b1 = readFile(a1), b2 = readFile(a2);
        ASSERT_TRUE(b1 && b2);
        EXPECT_GT(b1->size(), 10000u);
        EXPECT_TRUE(*b1 == *b2) << format << ": the files differ";
    }
}

}  // namespace
}  // namespace studio
