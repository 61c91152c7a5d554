// Audio-only exports take a sound build: the picture's chains and inputs
// are left out of the graph, and the file comes out byte for byte as with
// the whole graph.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/gofmt.h"
#include "base/strings.h"
#include "render/fixture.h"
#include "render/renderer.h"
#include "render/workfolder.h"

namespace studio {
namespace {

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
    FF ff = app->ff();
    env.info = [ff](const Context& ctx, const std::string& path) { return ff.Probe(ctx, path); };
    auto whole = buildArgs(Context::background(), env, p, dir);
    ASSERT_TRUE(whole) << whole.error().text();
    auto sound = buildArgs(Context::background(), env, p, dir, GraphScope{GraphScope::sound, {}, 0});
    ASSERT_TRUE(sound) << sound.error().text();
    EXPECT_EQ(sound->vout, "");
    EXPECT_EQ(sound->aout, whole->aout);
    EXPECT_DOUBLE_EQ(sound->total, whole->total);
    // The picture's inputs are not read: the image is not an input, every
    // input number the chains name exists.
    std::string in = join(sound->in, " "), fc = join(sound->fc, ";");
    EXPECT_FALSE(contains(in, ".png")) << in;
    EXPECT_FALSE(contains(fc, ":v]")) << fc;
    EXPECT_FALSE(contains(fc, "scale=")) << fc;
    EXPECT_EQ(std::count(sound->in.begin(), sound->in.end(), "-i"), 4) << in;  // three clips with sound, the voice
    EXPECT_TRUE(contains(fc, "[3:a]")) << fc;
    EXPECT_FALSE(contains(fc, "[4:a]")) << fc;

    for (std::string format : {"wav", "mp3"}) {
        ExportOpts o;
        o.Format = format;
        ASSERT_TRUE(o.Norm());
        auto codec = codecArgs(o, 0);
        ASSERT_TRUE(codec);
        exportArgs fast = buildExportArgs(*sound, o, 0, 25, *codec, "");
        // The whole graph with its picture sunk, as the same file more slowly.
        std::vector<std::string> slow = whole->in;
        std::vector<std::string> sunk = whole->fc;
        sunk.push_back("[" + whole->vout + "]nullsink");
        slow.insert(slow.end(), {"-filter_complex", join(sunk, ";"), "-map", "[" + whole->aout + "]", "-vn"});
        slow.insert(slow.end(), codec->begin(), codec->end());
        slow.insert(slow.end(), {"-t", Sprintf("%.3f", whole->total)});

        std::string a1 = dir + "/rapido." + format, a2 = dir + "/entero." + format;
        fast.main.push_back(a1);
        slow.push_back(a2);
        auto r1 = app->ff().RunProgressEspera(Context::background(), dir, {}, sound->total, fast.main, 0);
        ASSERT_TRUE(r1) << r1.error().text();
        auto r2 = app->ff().RunProgressEspera(Context::background(), dir, {}, whole->total, slow, 0);
        ASSERT_TRUE(r2) << r2.error().text();
        auto b1 = readFile(a1), b2 = readFile(a2);
        ASSERT_TRUE(b1 && b2);
        EXPECT_GT(b1->size(), 10000u);
        EXPECT_TRUE(*b1 == *b2) << format << ": the files differ";
    }
}

}  // namespace
}  // namespace studio
